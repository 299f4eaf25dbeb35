#!/usr/bin/env bash
# Installs every Debian package Vantrel needs to build, test and run. Safe to run again:
# packages already present are skipped, so a second run costs a dpkg query only.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev qt6-datavisualization-dev qt6-declarative-dev
  qt6-serialport-dev qt6-svg-dev qt6-image-formats-plugins libqt6opengl6-dev libxkbcommon-dev libgl-dev
  libaravis-dev libusb-1.0-0-dev libudev-dev aravis-tools libdc1394-dev
  libtiff-dev libgif-dev libavformat-dev libavcodec-dev libavutil-dev ffmpeg
  libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format libclang-rt-14-dev llvm ccache
  xvfb xauth xdotool libgl1-mesa-dri dbus dbus-x11 fonts-dejavu-core fonts-liberation
  desktop-file-utils shared-mime-info xdg-utils libglib2.0-bin dpkg-dev
  systemd python3-dbus python3-gi
  appstream lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
