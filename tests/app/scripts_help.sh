#!/usr/bin/env bash
# Every script in scripts/ answers --help with exit 0, says how it is used, and starts
# nothing: the tools a script would run are stand-ins here that note any call.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
for tool in cmake ninja ctest apt-get sudo dpkg-query clang-format-14 clang-format omniNames \
            git make; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/called"\n' "$tool" "$fake" > "$fake/$tool"
  chmod +x "$fake/$tool"
done
failed=0
for script in "$root"/scripts/*.sh; do
  out=$(cd "$fake" && PATH="$fake:$PATH" bash "$script" --help 2>&1)
  rc=$?
  if [ "$rc" -ne 0 ] || ! grep -q "Usage" <<<"$out"; then
    echo "$(basename "$script") --help: exit $rc, output: $out"
    failed=1
  fi
done
if [ -s "$fake/called" ]; then
  echo "--help ran tools:"
  cat "$fake/called"
  failed=1
fi
exit $failed
