#!/bin/sh
# Sets up, builds and runs every test under Wine in a virtual X display of its own.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/setup.sh"
"$here/build.sh"
build=${VANTREL_BUILD:-$here/build}
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$here/cmake/wine-session.sh" ctest --test-dir "$build" --output-on-failure "$@"
