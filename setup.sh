#!/bin/sh
# Installs, idempotently, everything the build and the tests need on Debian 12.
set -eu
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
pkgs="cmake make g++-mingw-w64-i686 googletest wine wine32:i386 wine64 xvfb xauth xdotool x11-apps x11-utils imagemagick python3 fonts-wqy-microhei fonts-wine"
missing=
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
