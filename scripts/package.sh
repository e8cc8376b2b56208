#!/usr/bin/env bash
# Builds the Debian package and checks it:
#   scripts/package.sh
# installs what is missing (scripts/install-deps.sh package), configures a Release build in
# build-package/ without tests and benchmarks, with Debian's compiler and linker flags, builds
# it, makes the package with CPack, puts build/zoviz_<version>_<arch>.deb beside nothing older,
# and runs lintian on it: any error fails the script; warnings and notes are printed.
# Install it with: apt install ./build/zoviz_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/install-deps.sh" package

dir="$root/build-package"
out="$root/build"

# Debian's flags for packages: fortified libc calls, stack protector, read-only relocations
# bound at start (hardening=+all), and source paths mapped to "." so none of this folder is
# written into the programs.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DZOVIZ_BUILD_WINDOW=ON -DZOVIZ_BUILD_TESTS=OFF -DZOVIZ_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"

rm -f "$dir"/zoviz_*.deb
cpack -G DEB --config "$dir/CPackConfig.cmake" -B "$dir"
debs=("$dir"/zoviz_*.deb)
((${#debs[@]} == 1)) || { echo "package: expected one zoviz_*.deb in $dir, found ${#debs[@]}" >&2; exit 1; }
deb=${debs[0]}

# Only this package in build/, so that apt install ./build/zoviz_*.deb names one file.
mkdir -p "$out"
rm -f "$out"/zoviz_*.deb
cp "$deb" "$out/"
deb="$out/$(basename "$deb")"
echo "package: $deb ($(du -h "$deb" | cut -f1))"
dpkg-deb --field "$deb" Package Version Architecture Depends

echo "lintian:"
if ! lintian --display-info --fail-on error "$deb"; then
  echo "package: lintian reports errors" >&2
  exit 1
fi
echo "package: lintian reports no errors"
