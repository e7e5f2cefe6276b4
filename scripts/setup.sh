#!/usr/bin/env bash
# Installs what the build needs on a fresh Debian 12 machine (idempotent), then configures and
# builds quillbrook. Usage: scripts/setup.sh [build-dir]   (default: build)
#                          scripts/setup.sh --packages-only
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
packages_only=0
if [ "${1:-}" = "--packages-only" ]; then
  packages_only=1
  shift
fi
build_dir=${1:-"$here/build"}

packages=(
  build-essential cmake ninja-build ccache
  # The check of the library graph (scripts/check-library-graph.py).
  python3
  googletest libgtest-dev libgmock-dev
  libblitz0-dev libeigen3-dev
  # The Boost libraries the system is built on: chrono for the timers now; serialization (mesh
  # archives), filesystem/system and math for the areas that follow.
  libboost-chrono-dev libboost-serialization-dev libboost-filesystem-dev libboost-system-dev
  libboost-math-dev
  # The fuzzing of the readers (scripts/fuzz.sh): AFL++ and the clang it brings.
  afl++
  # The plot of the standing-wave example's convergence study.
  gnuplot-nox
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "$packages_only" -eq 1 ] && exit 0

build_type=${QB_BUILD_TYPE:-RelWithDebInfo}
# QB_CMAKE_ARGS holds extra configure arguments separated by blanks.
read -r -a extra_args <<< "${QB_CMAKE_ARGS:-}"
cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${extra_args[@]}"
cmake --build "$build_dir"
