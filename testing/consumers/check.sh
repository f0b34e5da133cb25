#!/usr/bin/env bash
# Builds the two outside projects against the framework at $1, in $2: the first adds it with
# add_subdirectory (tests off, GoogleTest unfindable, cpp-httplib never looked up) and links
# Ostrel::Assets; that build tree is installed into a temporary
# prefix, where the second finds the package with find_package(Ostrel). Each program runs.
# $3: a compiler launcher to use (may be empty).
set -euo pipefail
source=$1
work=$2
launcher=${3:-}
jobs=${OSTREL_CONSUMER_JOBS:-$(nproc)}
common=(-G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DCMAKE_C_COMPILER_LAUNCHER="$launcher")

rm -rf "$work"
cmake -S "$source/testing/consumers/subdirectory" -B "$work/subdirectory" "${common[@]}" \
  -DOSTREL_SOURCE_DIR="$source" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
# cpp-httplib is looked up through pkg-config, which other packages need too: it must not
# have been looked up at all.
if grep -q "HTTPLIB" "$work/subdirectory/CMakeCache.txt"; then
  echo "a build with tests off looked for cpp-httplib" >&2
  exit 1
fi
cmake --build "$work/subdirectory" --parallel "$jobs"
"$work/subdirectory/consumer"

cmake --install "$work/subdirectory" --prefix "$work/prefix" >/dev/null
cmake -S "$source/testing/consumers/package" -B "$work/package" "${common[@]}" -DCMAKE_PREFIX_PATH="$work/prefix"
cmake --build "$work/package" --parallel "$jobs"
"$work/package/consumer"
echo "1 passed, 0 failed"
