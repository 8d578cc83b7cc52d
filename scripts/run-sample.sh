#!/usr/bin/env bash
# Sets up the machine, builds, and runs the headless simulator on the station sample for one
# simulated minute, writing a display frame per cycle. Extra arguments go to vostrel-sim.
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'USAGE'
Usage: scripts/run-sample.sh [VOSTREL_SIM_OPTIONS...]
Sets the machine up (scripts/setup.sh), builds into build/, and runs the headless simulator
on the station sample for 600 cycles (one simulated minute) in run/, writing a PNG per cycle
to run/frames/ (000001.png shows step 1) and the spatial network's images to run/Images/.
Extra options go to vostrel-sim (see build/app/vostrel-sim --help), e.g. --seed 7.
USAGE
  exit 0
fi
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
mkdir -p run
cd run
../build/app/vostrel-sim --field ../examples/station.txt --cycles 600 --frames frames \
  --set display_range_data=1 --set robot_init_x=20 --set robot_init_y=5 "$@"
echo "Frames: $(pwd)/frames/*.png (one per cycle); spatial network images: $(pwd)/Images/"
