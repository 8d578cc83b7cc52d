#!/usr/bin/python3
"""Reads the live view's /state stream of a short vostrel-sim run the way the README shows,
with Python's own library, and checks that it ends without an exception: the run's last
cycle, then the end event, then the end of the body.

Usage: python_reader.py VOSTREL_SIM SOURCE_DIR
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import urllib.request

CYCLES = 20


def main():
    if len(sys.argv) != 3 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) == 2 else 2
    simulator, source = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as scratch:
        log_path = os.path.join(scratch, "sim.log")
        with open(log_path, "w") as log:
            sim = subprocess.Popen(
                [simulator, "--field", os.path.join(source, "examples", "station.txt"),
                 "--no-images", "--realtime", "--cycles", str(CYCLES), "--seed", "7",
                 "--set", "simulate_skip=1", "--serve", "127.0.0.1:0"],
                stdout=subprocess.DEVNULL, stderr=log, cwd=scratch)
        try:
            return read_stream(sim, log_path)
        finally:
            if sim.poll() is None:
                sim.kill()
                sim.wait()


def read_stream(sim, log_path):
    url = None
    deadline = time.monotonic() + 30
    while url is None and time.monotonic() < deadline:
        with open(log_path) as log:
            found = re.search(r"live view at (http://127\.0\.0\.1:\d+/)", log.read())
        url = found.group(1) if found else None
        time.sleep(0.05)
    if url is None:
        print("python_reader: vostrel-sim printed no address:\n" + open(log_path).read())
        return 1
    events = []
    with urllib.request.urlopen(url + "state", timeout=30) as stream:
        for line in stream:
            if line.startswith(b"data: "):
                events.append(json.loads(line[len(b"data: "):]))
    failures = []
    if len(events) < 2:
        failures.append("fewer than two events: %r" % events)
    else:
        if not events[-1].get("ended"):
            failures.append("the last event is not the end: %r" % events[-1])
        if events[-2].get("step") != CYCLES:
            failures.append("the state before the end is step %r, not %d"
                            % (events[-2].get("step"), CYCLES))
        if events[-1].get("reason") != "all %d cycles were run" % CYCLES:
            failures.append("unexpected reason %r" % events[-1].get("reason"))
    code = sim.wait(timeout=30)
    if code != 0:
        failures.append("vostrel-sim exited with %d" % code)
    for failure in failures:
        print("python_reader: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
