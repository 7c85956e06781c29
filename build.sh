#!/bin/sh
# Configures and builds the program and its tests with the MinGW-w64 i686 toolchain.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${VANTREL_BUILD:-$here/build}
cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)"
