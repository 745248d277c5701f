#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the fuzzers and the benchmarks need.
# Does nothing when they are all there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  zlib1g-dev libminizip-dev libexpat1-dev
  libcairo2-dev libpng-dev libjpeg62-turbo-dev libgif-dev libtiff-dev poppler-utils
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2 fonts-vlgothic
  lilypond-fonts python3-fonttools fonts-freefont-ttf
  libasound2-dev
  libxml2-dev libmujs-dev
  libogg-dev libvorbis-dev libmpg123-dev
  libmp3lame-dev
  timgm6mb-soundfont
  # The CMU pronouncing dictionary (BSD-style licence), read only by zv-measure-english, which
  # measures the English letter-to-sound rules against it; nothing of it is built or shipped.
  festlex-cmu
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
