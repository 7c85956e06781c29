#!/bin/sh
# Sets up, builds and starts the program under Wine on the current X display.
# With no display it starts it in a virtual one, saves a screenshot of the window and ends it
# there (the session's end stops it; nothing was changed that it would have to save).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/setup.sh"
"$here/build.sh"
build=${VANTREL_BUILD:-$here/build}
exe="$build/app/VantrelVer1.0.exe"
export VANTREL_WINEPREFIX="${VANTREL_WINEPREFIX:-$build/wineprefix}"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$here/cmake/wine-session.sh" wine "$exe"
fi

shot="$build/window.png"
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$here/cmake/wine-session.sh" sh -c '
  wine "$1" &
  win=$(timeout 60 xdotool search --sync --name "^Vantrel Ver1.0$" | head -n 1)
  sleep 2
  import -window "$win" "$2"
' sh "$exe" "$shot"
echo "No X display: the program ran in a virtual one. Screenshot of its window: $shot"
