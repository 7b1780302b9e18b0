#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian packages. Run as root (or with
# sudo available) on a fresh Debian 12 machine; running it again is harmless.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    g++ clang clang-format clang-tidy
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    libcli11-dev nlohmann-json3-dev libsqlite3-dev libxml2-dev python3-jsonschema
    qt6-base-dev qt6-base-dev-tools libgl-dev
    xvfb xauth fonts-dejavu-core fonts-dejavu-extra fonts-liberation2
    g++-mingw-w64-x86-64-posix wine wine64
    dpkg-dev desktop-file-utils lintian help2man man-db
    postgresql libpq-dev
    libftdi1-dev libusb-1.0-0-dev umockdev libumockdev-dev
    chromium
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
