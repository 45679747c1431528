#!/usr/bin/env bash
# setup-deps.sh: install the Debian 12 packages the build and the tests need on this machine.
#   scripts/setup-deps.sh          install what is missing (root), or print the apt-get line
#   scripts/setup-deps.sh --print  only print the apt-get line
# Idempotent and quiet when everything is already there. Where the machine runs 32-bit
# programs natively (scripts/run32-probe.sh) it adds Wine, for the Windows tests; where it
# refuses them, qemu-user-static, which runs the 32-bit Linux tests. Nothing is registered
# system-wide.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")

packages=(
  cmake ninja-build make gcc g++
  gcc-multilib g++-multilib                       # linux32 target
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev  # windows target
  libunicorn-dev                                  # the native host's emulated CPU
  clang libclang-rt-14-dev                        # the sanitized native build and its fuzz targets (libFuzzer)
  googletest                                      # test framework sources, built per target
  libstb-dev                                      # PNG writing and font rasterising (header only)
  libcli11-dev nlohmann-json3-dev                 # command lines and JSON of the tools (header only)
  libboost-dev                                    # Boost.Beast: HTTP of gaugehost serve (header only)
  fonts-dseg fonts-dejavu-core                    # seven-segment face and the plain fallback
  chromium                                        # the live panel's end-to-end test (never a downloaded browser)
  libbenchmark-dev imagemagick                    # make bench: Google Benchmark, and the composition it is measured against
  binutils file
  libxml2-utils                                   # xmllint: the validator's JUnit report is checked well-formed
  clang-format                                    # make format
)
run32=$("$here/run32-probe.sh")
need_i386=no
if [ "$run32" = native ]; then
  packages+=(wine wine32:i386)                    # runs the windows target's tests
  packages+=(libbenchmark-dev:i386)               # make bench: the 32-bit floor and in-process host
  need_i386=yes
else
  packages+=(qemu-user-static)                    # runs the linux32 target's tests
fi

# The real flight simulator for the feed's test, where the disk has room for it (about 1.8 GB
# to fetch and 3 GB installed); the test says it is skipped where it is not installed.
free_gb=$(df --output=avail -B1G / 2>/dev/null | tail -1 | tr -d ' ')
if [ "${free_gb:-0}" -ge 6 ] || dpkg-query -W -f='${Status}' flightgear 2>/dev/null | grep -q 'install ok installed'; then
  packages+=(flightgear xvfb dbus-daemon xauth)
fi

# Node.js for the end-to-end test's driver, from Debian where the machine has none.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
i386=yes
if [ $need_i386 = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then i386=no; fi

line="apt-get update && apt-get install -y --no-install-recommends ${packages[*]}"
[ $need_i386 = yes ] && line="dpkg --add-architecture i386 && $line"
if [ "${1:-}" = "--print" ]; then echo "$line"; exit 0; fi
# playwright-core, pinned by tests/e2e/package-lock.json; it never downloads a browser.
e2e_modules() {
  local e2e="$here/../tests/e2e"
  [ -d "$e2e/node_modules/playwright-core" ] && return 0
  command -v npm >/dev/null 2>&1 || return 0
  echo "setup: npm ci in tests/e2e (playwright-core)" >&2
  (cd "$e2e" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error) ||
    echo "setup: npm ci failed; the end-to-end test will say it is skipped" >&2
}
if [ ${#missing[@]} -eq 0 ] && [ $i386 = yes ]; then e2e_modules; exit 0; fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: run as root:" >&2
  echo "  $line" >&2
  exit 1
fi

echo "setup: this machine runs 32-bit programs: $run32; installing ${missing[*]}" >&2
[ $i386 = yes ] || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${packages[@]}"
e2e_modules
