#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every test through CTest.
#   ./test.sh              the test suite
#   ./test.sh --sanitize   the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#   ./test.sh --core       builds the variant without the window and without udev (the core,
#                          zoviz-cli and zoviz-sim), checks that its configuration never asked for
#                          Qt's GUI modules and that neither program needs libudev itself
#   ./test.sh --windows    the Windows programs: builds the Windows SDK when it is not built yet
#                          (scripts/windows-sdk.sh; about half an hour on two cores), cross-builds
#                          the programs, the portable folder, its .zip and the installer, and runs
#                          the tests under Wine (scripts/windows.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
mode=${1:-}
case "$mode" in
  "" | --sanitize | --core | --windows) ;;
  *) echo "usage: $0 [--sanitize|--core|--windows]" >&2; exit 2 ;;
esac

if [[ "$mode" == --windows ]]; then
  # The Linux simulator and zoviz-cli are built as the suite builds them (the other side of the
  # lines, and the figures the Windows programs are compared with).
  "$root/scripts/install-deps.sh" windows test
  # Qt's source tarballs of the modules Debian's source archive may not serve, where they are kept
  # beside the tree.
  if [[ -z "${ZOVIZ_QT_SOURCES:-}" && -d "$root/../shared/qt-sources" ]]; then
    export ZOVIZ_QT_SOURCES="$root/../shared/qt-sources"
  fi
  "$root/scripts/windows-sdk.sh" >/dev/null
  "$root/scripts/windows.sh" build
  "$root/scripts/windows.sh" test
  exit 0
fi

if [[ "$mode" == --core ]]; then
  "$root/scripts/install-deps.sh" core
  dir="$root/build-core"
  # Qt's GUI, widget and test modules are made unfindable: if anything in this configuration
  # asked for one, configuring fails here, as it would on a machine without them.
  # Without udev too: the port list falls back to the periodic scan, and nothing of ours may
  # link libudev.
  "$root/scripts/build.sh" "$dir" -DZOVIZ_BUILD_WINDOW=OFF -DZOVIZ_BUILD_TESTS=OFF -DZOVIZ_BUILD_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DZOVIZ_UDEV=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Gui=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Widgets=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON
  # What our option controls: the programs' own needs (NEEDED entries) and their own calls into
  # libudev. Qt's serial port module may still load libudev for its port list (Debian's links
  # it), which ldd shows and which is not ours to switch off.
  for program in "$dir/tools/cli/zoviz-cli" "$dir/tools/sim/zoviz-sim"; do
    if readelf -d "$program" | grep -q 'NEEDED.*libudev'; then
      echo "test: $program needs libudev although it was built with ZOVIZ_UDEV=OFF" >&2
      exit 1
    fi
    if nm -D --undefined-only "$program" | grep -q ' udev_'; then
      echo "test: $program calls libudev although it was built with ZOVIZ_UDEV=OFF" >&2
      exit 1
    fi
  done
  if ldd "$dir/tools/cli/zoviz-cli" | grep -q libudev; then
    echo "test: (libudev still comes in through Qt's serial port module, not through our code)"
  fi
  echo "test: the core, zoviz-cli and zoviz-sim build without the window and without udev"
  exit 0
fi

"$root/scripts/install-deps.sh" test
"$root/scripts/format.sh" --check
"$root/scripts/translations.sh"

# Stated in full: build/ is shared with ./run.sh, which switches tests and benchmarks off. Line
# tables only (-g1): a failure's stack still names files and lines, and the many test programs
# compile and link in about two thirds of the time full debug information takes.
dir="$root/build"
options=(-DZOVIZ_BUILD_WINDOW=ON -DZOVIZ_BUILD_TESTS=ON -DZOVIZ_BUILD_BENCH=ON
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
if [[ "$mode" == --sanitize ]]; then
  dir="$root/build-sanitize"
  options+=(-DZOVIZ_BUILD_BENCH=OFF -DZOVIZ_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp"
fi
"$root/scripts/build.sh" "$dir" "${options[@]}"
cd "$dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
