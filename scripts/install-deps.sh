#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the client needs.
# Idempotent: packages already present are left alone; the package index is refreshed once.
set -euo pipefail

packages=(
  # toolchain and build
  build-essential cmake ninja-build pkg-config python3
  # core libraries
  libicu-dev nlohmann-json3-dev libbrotli-dev libssl-dev
  # tests, fuzzers and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # Linux backend and its end-to-end tests
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth x11-apps x11-utils libx11-dev libxtst-dev imagemagick dbus-x11
  # Windows cross build and its tests
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 python3-pefile
  # page-side tests in a real browser
  chromium
)
# Node.js and npm drive the page tests; a machine that already has them (from any source) keeps
# its own, since Debian's npm conflicts with other Node.js builds.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
