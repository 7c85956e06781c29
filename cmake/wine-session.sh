#!/bin/sh
# Runs a command with a Wine prefix of its own, made for this run and removed after it.
# VANTREL_WINEPREFIX names a prefix to keep and reuse instead.
# Expects DISPLAY to be set (xvfb-run -a gives each run a display of its own).
set -eu
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -n "${VANTREL_WINEPREFIX:-}" ]; then
  export WINEPREFIX="$VANTREL_WINEPREFIX"
  keep=1
else
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-wine.XXXXXX")
  export WINEPREFIX
  keep=
fi
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$keep" ] || rm -rf "$WINEPREFIX"
}
trap cleanup EXIT INT TERM
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  # Chinese captions need a CJK font linked behind the UI fonts.
  font='wqy-microhei.ttc,WenQuanYi Micro Hei'
  for ui in Tahoma 'MS Shell Dlg' 'MS Shell Dlg 2' 'Microsoft Sans Serif' 'Segoe UI'; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v "$ui" /t REG_MULTI_SZ /d "$font" /f >/dev/null 2>&1
  done
  wineserver -w  # the server writes the registry out as it ends: copies of the prefix get it
fi
wineserver -p 2>/dev/null || true  # keep one server for the whole run
# Wine's own services start with the first program and inherit its output; start them here
# with none, or they hold the output pipe of whatever runs first (ctest waits on it).
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
"$@"
