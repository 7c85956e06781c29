#!/bin/sh
# Builds, then runs the end-to-end benchmark in a virtual X display with a Wine prefix of its
# own and prints its table. Takes a few minutes; nothing else should use the machine meanwhile.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
"$here/setup.sh"
"$here/build.sh"
build=${VANTREL_BUILD:-$here/build}
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$here/cmake/wine-session.sh" python3 "$here/bench/e2e/bench.py" --build "$build" "$@"
