#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds, and then runs the recording station or the tests.
#   bash tools/bootstrap.sh run    install, build, start Cravelo
#   bash tools/bootstrap.sh test   install, build, run the whole test suite, then
#                                  build it again with ASan and UBSan (build-san)
#                                  and run it once more there
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-private-dev qt6-base-dev-tools qt6-multimedia-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libcurl4-openssl-dev libzip-dev libgtest-dev ca-certificates
  openssl libssl-dev
  ffmpeg clang libclang-rt-14-dev xvfb xauth imagemagick
  qt6-svg-dev qt6-translations-l10n trayer xdotool
  pulseaudio pulseaudio-utils strace
)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# build [folder [cmake options...]]
build() {
  local dir="${1:-build}"
  shift || true
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" -j "$(nproc)"
}

run_tests() {
  (cd "$1" && ctest --output-on-failure -j "$(nproc)")
}

case "${1:-}" in
  run)
    install_packages
    build
    exec build/bin/Cravelo
    ;;
  test)
    install_packages
    build
    run_tests build
    build build-san -DSANITIZE=address,undefined
    run_tests build-san
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
