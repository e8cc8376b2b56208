#!/usr/bin/env bash
# Installs the Debian packages one purpose needs, asking dpkg first: apt-get runs only when
# something is missing.
#   scripts/install-deps.sh PURPOSE...
#     core        the core, zoviz-cli and zoviz-sim (a build with -DZOVIZ_BUILD_WINDOW=OFF)
#     run         the window, the simulator and the CLI: what ./run.sh builds and starts
#     test        everything ./test.sh builds (tests, benchmarks) and the format check
#     bench       test, plus what scripts/bench.sh measures with (openssl, jq, GNU time)
#     fuzz        core, plus clang and its sanitizer and libFuzzer runtime (scripts/fuzz.sh)
#     screenshot  a virtual display, a CJK font, ImageMagick and xdotool (scripts/screenshot.sh)
#     render      rsvg-convert and ImageMagick (scripts/render-resources.sh)
#     package     a Release build, the Debian package and its checks (scripts/package.sh)
#     windows     the Windows cross-build, its SDK, installer and tests under Wine (scripts/windows.sh)
#     all         every purpose above
# Package names carry no version number, so the same list serves the next Debian release.
set -euo pipefail

# libudev-dev serves the default build (ZOVIZ_UDEV on); a build with -DZOVIZ_UDEV=OFF does without.
# build-essential brings binutils, whose readelf and nm ./test.sh --core checks the programs with.
core_packages=(build-essential cmake pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
  libudev-dev libssl-dev libcli11-dev)
# Qt's GUI module needs the OpenGL headers to configure; the window's texts are Chinese; the
# live-data window draws with Qt Charts, whose CMake package wants Qt's OpenGL module (its
# development files are a package of their own, which qt6-charts-dev does not pull in). Its English
# translation is made with Qt Linguist's tools (lupdate, lrelease; their CMake package is in
# qt6-tools-dev). Qt's own dialogs (file dialogs, message boxes) speak Chinese with Qt's translations.
window_packages=(libgl-dev fonts-wqy-microhei qt6-charts-dev libqt6opengl6-dev qt6-l10n-tools qt6-tools-dev
  qt6-translations-l10n)
run_packages=("${core_packages[@]}" "${window_packages[@]}" xvfb xauth)
# What the package and the installed files are checked with: the package is made and unpacked
# (dpkg-dev; file for CPack's dpkg-shlibdeps step), the desktop entry and the metainfo validated,
# the manual pages rendered and the completion run.
package_check_packages=(dpkg-dev file desktop-file-utils appstream man-db bash-completion)
# The Windows installer is made with NSIS from stand-in programs built with MinGW-w64, and checked
# under Wine.
installer_check_packages=(nsis wine64 g++-mingw-w64-x86-64-posix file)
# A network line's test of a server gone silent takes the loopback of a network namespace of
# its own down (ip, from iproute2; unshare is util-linux's, always there).
test_packages=("${core_packages[@]}" "${window_packages[@]}" libgtest-dev libbenchmark-dev clang-format
  iproute2 "${package_check_packages[@]}" "${installer_check_packages[@]}")
bench_packages=("${test_packages[@]}" openssl jq time)
fuzz_packages=("${core_packages[@]}" clang libclang-rt-dev)
screenshot_packages=(xvfb xauth x11-utils imagemagick fonts-wqy-microhei xdotool)
render_packages=(librsvg2-bin imagemagick)
# The Windows SDK is built from Debian's source packages (dpkg-dev unpacks them) with the host's Qt
# tools; the installer is made with NSIS and everything runs under Wine, without a display.
windows_packages=("${core_packages[@]}" "${window_packages[@]}" libgtest-dev g++-mingw-w64-x86-64-posix
  debian-archive-keyring dpkg-dev ninja-build perl python3 nsis wine64 zip unzip xvfb xauth file iproute2)
package_packages=("${core_packages[@]}" "${window_packages[@]}" "${package_check_packages[@]}" lintian)

usage() {
  echo "usage: $0 PURPOSE...   (core, run, test, bench, fuzz, screenshot, render, package, windows or all)" >&2
  exit 2
}
(($#)) || usage
wanted=()
for purpose in "$@"; do
  case "$purpose" in
    core) wanted+=("${core_packages[@]}") ;;
    run) wanted+=("${run_packages[@]}") ;;
    test) wanted+=("${test_packages[@]}") ;;
    bench) wanted+=("${bench_packages[@]}") ;;
    fuzz) wanted+=("${fuzz_packages[@]}") ;;
    screenshot) wanted+=("${screenshot_packages[@]}") ;;
    render) wanted+=("${render_packages[@]}") ;;
    package) wanted+=("${package_packages[@]}") ;;
    windows) wanted+=("${windows_packages[@]}") ;;
    all) wanted+=("${run_packages[@]}" "${bench_packages[@]}" "${fuzz_packages[@]}" "${screenshot_packages[@]}"
      "${render_packages[@]}" "${package_packages[@]}" "${windows_packages[@]}") ;;
    *) usage ;;
  esac
done

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
# A package may be wanted by two purposes; keep each once.
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk 'NF && !seen[$0]++')

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Run as root or install sudo to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
