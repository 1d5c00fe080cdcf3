#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the bar need.
# Only packages that are not installed yet are fetched. Run as root.
set -euo pipefail

packages=(
    # toolchain and build
    build-essential cmake pkg-config git
    # libraries
    libgtk-4-dev nlohmann-json3-dev uuid-dev libcli11-dev libspdlog-dev libfmt-dev
    # tests, benchmarks and the fuzzer
    libgtest-dev libgmock-dev googletest libbenchmark-dev clang-19 libclang-rt-19-dev
    # layer-shell glue and the headless compositor harness
    libwayland-dev libwayland-bin wayland-protocols librust-wayland-protocols-dev
    sway grim weston dbus-daemon util-linux procps
    adwaita-icon-theme hicolor-icon-theme fonts-dejavu-core
    # pixel checks of screenshots
    imagemagick
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "install-deps: installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "install-deps: every package is installed"
fi
