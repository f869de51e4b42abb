#!/usr/bin/env bash
# Installs, only when missing, every Debian package needed to build and test.
set -euo pipefail

PACKAGES=(
  cmake ninja-build ccache g++ lld make pkg-config git clang-format python3 clang libclang-rt-dev
  qt6-base-dev libgl-dev
  libdwarf-dev libiberty-dev librapidxml-dev zlib1g-dev libzstd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  liblzma-dev xz-utils sqlite3
  gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi
  gcc-riscv64-unknown-elf picolibc-riscv64-unknown-elf
  gdb-multiarch llvm
  libcapstone-dev libunicorn-dev
  xvfb xauth xclip nodejs node-acorn duktape openbox xdotool x11-apps x11-utils
  qemu-system-arm qemu-system-misc
  breeze-icon-theme librsvg2-bin fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
