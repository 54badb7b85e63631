#!/usr/bin/env bash
# Installs the Debian packages that one job needs:
#
#   scripts/install-deps.sh run    building and running the client (and its screenshot fallback)
#   scripts/install-deps.sh test   everything: the above, plus the test suites, the sanitizer
#                                  build and its fuzzers, the Windows cross build and Wine, the
#                                  page tests' browser and Node.js, and the packaging tools
#
# Idempotent: packages already present are left alone; the package index is refreshed once, and
# only when something is missing.
set -euo pipefail

usage() { echo "usage: scripts/install-deps.sh run|test" >&2; exit 2; }
[[ $# -eq 1 ]] || usage

run_packages=(
  # toolchain and build
  build-essential cmake ninja-build pkg-config python3
  # core libraries and the build-time asset tool (Brotli encoder, SHA-256)
  libicu-dev nlohmann-json3-dev libbrotli-dev libssl-dev
  # the Linux window backend, with what the web view needs for a person's daily use: a dictionary
  # for spell checking, and the GStreamer plugins that decode the common media formats
  libgtk-3-dev libwebkit2gtk-4.1-dev hunspell-en-us
  gstreamer1.0-libav gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  # running without a display: an X server, and the screenshot of the window
  xvfb xauth x11-utils imagemagick
)
test_packages=(
  "${run_packages[@]}"
  # tests, fuzzers and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format
  # the end-to-end tests' X tools, a second program's clipboard, and a headless Wayland compositor
  x11-apps libx11-dev libxtst-dev dbus-x11 xclip weston
  # Windows cross build and its tests
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 python3-pefile
  # page-side tests in a real browser
  chromium
  # the Windows installer, its signing and the signature checks
  nsis osslsigncode openssl
  # the Debian package and its checks
  dpkg-dev file lintian desktop-file-utils appstream
  # the reproducibility check clones the commit it builds
  git
)

case $1 in
  run) packages=("${run_packages[@]}") ;;
  test)
    packages=("${test_packages[@]}")
    # Node.js and npm drive the page tests; a machine that already has them (from any source)
    # keeps its own, since Debian's npm conflicts with other Node.js builds.
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
      packages+=(nodejs npm)
    fi
    ;;
  *) usage ;;
esac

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
