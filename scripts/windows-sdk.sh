#!/usr/bin/env bash
# Builds, once, the Windows x86-64 libraries the Windows build links against, from Debian's own
# source packages and with Debian's MinGW-w64 compiler:
#   Qt (base: Core, Gui, Widgets, OpenGL, Network, Sql, Test and the windows platform plugin;
#   Serial Port; Charts) at the version of the build machine's Qt 6, whose tools (moc, rcc, uic)
#   it uses; OpenSSL's libcrypto; GoogleTest; CLI11 (headers).
#   scripts/windows-sdk.sh           build what is missing, then print the SDK's folder
#   scripts/windows-sdk.sh --check   exit 0 when the SDK is complete, 1 otherwise; build nothing
#   scripts/windows-sdk.sh --path    print the SDK's folder
# The SDK lives outside the tree: $ZOVIZ_WINDOWS_SDK, or ~/.cache/zoviz/windows-sdk-<Qt version>.
# Qt is taken at the host's version; the others at the newest in Debian's archive (security fixes).
# Where Debian's source archive cannot serve Qt Serial Port or Qt Charts, their source tarball is
# taken from the folder named by ZOVIZ_QT_SOURCES: <module>-everywhere-src-<Qt version>.tar.xz,
# unpacked only when its SHA-256 is one that cmake/windows-qt-sources.sha256 pins.
# Each part is built once and stamped with its configuration; a run that finds every stamp as it
# would write it does nothing, and a part whose configuration changed is built again. Sources come
# through `apt-get source` with an apt configuration of this script's own (its source list and
# state folders under the SDK): the machine's apt configuration is never touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
case "$mode" in
  "" | --check | --path) ;;
  *) echo "usage: $0 [--check|--path]" >&2; exit 2 ;;
esac

# The host's Qt decides the version: Qt's cross build runs the host's moc, rcc and uic, which
# must be of the same version as the libraries they generate code for.
qt_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null || true)
if [[ -z "$qt_version" ]]; then
  echo "windows-sdk: Debian's qt6-base-dev is not installed (scripts/install-deps.sh windows)" >&2
  exit 1
fi
qt_upstream=${qt_version%%+*}
qt_upstream=${qt_upstream%%-*}
sdk=${ZOVIZ_WINDOWS_SDK:-${XDG_CACHE_HOME:-$HOME/.cache}/zoviz/windows-sdk-$qt_upstream}
prefix="$sdk/prefix"
stamps="$sdk/stamps"
parts=(cli11 openssl googletest qtbase qtserialport qtcharts)
# Built where its source is at hand, and passed over with a line where not, as the programs run
# without it: Qt's own Chinese texts (its file dialogs and message boxes), made with the host's
# lrelease. Its source comes as Qt Serial Port's does, Debian's or Qt's tarball.
optional_parts=(qttranslations)

# Qt's own copies of zlib, PCRE2, libpng, libjpeg, FreeType and HarfBuzz; Debian's source lacks
# the Wintab header the tablet events need. Modules the programs do not use are left out; the
# network module carries tcp:// lines. Qt SQL is built without drivers (its drivers are plugins).
qtbase_options=(-DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_network=ON -DFEATURE_ssl=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=OFF
  -DFEATURE_sql=ON -DFEATURE_sql_sqlite=OFF -DFEATURE_sql_psql=OFF -DFEATURE_sql_odbc=OFF
  -DFEATURE_sql_mysql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF)
# What a part's stamp holds: what it was built from and with. A Qt module is built against qtbase,
# so it is built again with it.
configuration() {
  case "$1" in
    qtbase) echo "qtbase $qt_version ${qtbase_options[*]}" ;;
    qtserialport | qtcharts) echo "$1 $qt_upstream; $(configuration qtbase)" ;;
    openssl) echo "openssl libcrypto static no-engine no-dso" ;;
    qttranslations) echo "qttranslations $qt_upstream qtbase_zh_CN" ;;
    *) echo "$1" ;;
  esac
}
built() { [[ -f "$stamps/$1" && "$(cat "$stamps/$1")" == "$(configuration "$1")" ]]; }
complete() {
  local part
  for part in "${parts[@]}"; do built "$part" || return 1; done
}
case "$mode" in
  --path) echo "$sdk"; exit 0 ;;
  --check)
    complete && exit 0
    for part in "${parts[@]}"; do
      if [[ ! -f "$stamps/$part" ]]; then
        echo "windows-sdk: $part is not built" >&2
      elif ! built "$part"; then
        echo "windows-sdk: $part was built with another configuration" >&2
      fi
    done
    exit 1
    ;;
esac
# An optional part is tried again once its source is at hand without the network (a tarball in
# ZOVIZ_QT_SOURCES); an SDK that is complete otherwise is left as it is.
optional_at_hand() {
  [[ -n "${ZOVIZ_QT_SOURCES:-}" && -f "$ZOVIZ_QT_SOURCES/qttranslations-everywhere-src-$qt_upstream.tar.xz" ]] &&
    ! built qttranslations
}
if complete && ! optional_at_hand; then
  echo "$sdk"
  exit 0
fi

"$root/scripts/install-deps.sh" windows
mkdir -p "$sdk/sources" "$sdk/build" "$prefix" "$stamps"
jobs=$(nproc)
# The toolchain is copied into the SDK: Qt's own CMake files remember the toolchain they were
# built with, and the SDK outlives any one clone of the tree.
toolchain="$sdk/windows-x86_64.cmake"
cp "$root/cmake/windows-x86_64.cmake" "$toolchain"
cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZOVIZ_WINDOWS_PREFIX="$prefix"
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release)
qt_host=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)

# A private apt: Debian's source archive, signed as the machine's own lists are.
apt_dir="$sdk/apt"
mirror=${ZOVIZ_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security_mirror=${ZOVIZ_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" \
  "$apt_dir/preferences.d"
cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] $mirror $codename main
deb-src [signed-by=$keyring] $mirror $codename-updates main
deb-src [signed-by=$keyring] $security_mirror $codename-security main
EOF
apt_options=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
  -o Dir::Etc::Preferences="$apt_dir/preferences" -o Dir::Etc::PreferencesParts="$apt_dir/preferences.d"
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o Debug::NoLocking=1)
# As root, apt fetches as its own unprivileged user, which cannot write into this folder.
[[ $(id -u) -ne 0 ]] || apt_options+=(-o APT::Sandbox::User=root)
fetch_source() { # package [version] -> prints the unpacked folder; without a version, the newest
  local package=$1 version=${2:-} dir
  dir=$(find "$sdk/sources" -maxdepth 1 -type d -name "$package-*" -print -quit)
  if [[ -n "$dir" && -f "$sdk/sources/.$package-unpacked" ]]; then
    echo "$dir"
    return
  fi
  local versions=("$version")
  if [[ -z "$version" ]]; then
    # Newest first; an archive that lists a version it cannot serve is passed over.
    mapfile -t versions < <(apt-cache "${apt_options[@]}" showsrc "$package" | sed -n 's/^Version: //p' |
      sort -u | sort -r -V)
  fi
  local candidate fetched= left=${#versions[@]}
  for candidate in "${versions[@]}"; do
    rm -rf "$sdk/sources/$package"-* "$sdk/sources/$package"_*
    left=$((left - 1))
    if (cd "$sdk/sources" && apt-get "${apt_options[@]}" source -qq "$package=$candidate" >&2); then
      fetched=1
      break
    fi
    echo "windows-sdk: the source of $package $candidate could not be fetched$( ((left)) && echo '; trying an older one')" >&2
  done
  [[ -n "$fetched" ]] || return 1
  touch "$sdk/sources/.$package-unpacked"
  find "$sdk/sources" -maxdepth 1 -type d -name "$package-*" -print -quit
}
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }

started=$SECONDS
log() { printf 'windows-sdk: [%dm%02ds] %s\n' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)) "$*"; }

build_cli11() {
  local src
  src=$(fetch_source cli11) || return 1
  cmake -S "$src" -B "$sdk/build/cli11" "${cross[@]}" -DCLI11_BUILD_TESTS=OFF -DCLI11_BUILD_EXAMPLES=OFF \
    -DCLI11_BUILD_DOCS=OFF >/dev/null
  cmake --build "$sdk/build/cli11" --target install >/dev/null
}

build_openssl() {
  local src build="$sdk/build/openssl"
  src=$(fetch_source openssl) || return 1
  rm -rf "$build"
  cp -a "$src" "$build"
  # libcrypto alone, static: the programs carry the cipher and nothing loads it at run time.
  (cd "$build" &&
    ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- --prefix="$prefix" --libdir=lib \
      no-shared no-tests no-engine no-dso >/dev/null &&
    make -j"$jobs" build_libs >/dev/null &&
    make install_dev >/dev/null)
}

build_googletest() {
  local src
  src=$(fetch_source googletest) || return 1
  cmake -S "$src" -B "$sdk/build/googletest" "${cross[@]}" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$sdk/build/googletest" --parallel "$jobs" --target install >/dev/null
}

build_qtbase() {
  local src
  src=$(fetch_source qt6-base "$qt_version") || return 1
  rm -rf "$sdk/build/qtbase"
  cmake -S "$src" -B "$sdk/build/qtbase" "${cross[@]}" "${qt_host[@]}" "${qtbase_options[@]}" \
    >"$sdk/build/qtbase.configure.log" 2>&1 ||
    { tail -30 "$sdk/build/qtbase.configure.log" >&2; return 1; }
  cmake --build "$sdk/build/qtbase" --parallel "$jobs" >"$sdk/build/qtbase.build.log" 2>&1 ||
    { tail -30 "$sdk/build/qtbase.build.log" >&2; return 1; }
  cmake --install "$sdk/build/qtbase" >/dev/null
}

build_qt_module() { # part, Debian source package, a Debian binary package built from it
  local part=$1 package=$2 binary=$3 src
  if ! src=$(fetch_source "$package" "$(source_version "$binary")"); then
    # Qt's own source tarball, from ZOVIZ_QT_SOURCES, checked against the sums the tree pins.
    src=$("$root/scripts/qt-source-tarball.sh" "$part" "$qt_upstream" "$sdk/sources") || return 1
  fi
  rm -rf "$sdk/build/$part"
  "$prefix/bin/qt-cmake" -S "$src" -B "$sdk/build/$part" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF >"$sdk/build/$part.configure.log" 2>&1 ||
    { tail -30 "$sdk/build/$part.configure.log" >&2; return 1; }
  cmake --build "$sdk/build/$part" --parallel "$jobs" >"$sdk/build/$part.build.log" 2>&1 ||
    { tail -30 "$sdk/build/$part.build.log" >&2; return 1; }
  cmake --install "$sdk/build/$part" >/dev/null
}
build_qtserialport() { build_qt_module qtserialport qt6-serialport qt6-serialport-dev; }
build_qtcharts() { build_qt_module qtcharts qt6-charts qt6-charts-dev; }

build_qttranslations() {
  local src
  if ! src=$(fetch_source qt6-translations "$(source_version qt6-translations-l10n)"); then
    src=$("$root/scripts/qt-source-tarball.sh" qttranslations "$qt_upstream" "$sdk/sources") || return 1
  fi
  mkdir -p "$prefix/translations"
  /usr/lib/qt6/bin/lrelease -silent "$src/translations/qtbase_zh_CN.ts" -qm "$prefix/translations/qtbase_zh_CN.qm"
}

# The source lists once per run (fetch_source runs in a subshell of its caller, which would forget
# that it had fetched them).
apt-get "${apt_options[@]}" update -qq
for part in "${parts[@]}"; do
  built "$part" && continue
  rm -f "$stamps/$part"
  log "building $part"
  if ! "build_$part"; then
    done_parts=$(for done_part in "${parts[@]}"; do built "$done_part" && printf '%s ' "$done_part"; done)
    echo "windows-sdk: $part could not be built; the SDK in $sdk is incomplete (built: ${done_parts:-nothing})" >&2
    exit 1
  fi
  configuration "$part" >"$stamps/$part"
  log "$part built ($(du -sh "$prefix" | cut -f1) installed so far)"
done
for part in "${optional_parts[@]}"; do
  built "$part" && continue
  rm -f "$stamps/$part"
  log "building $part"
  if "build_$part"; then
    configuration "$part" >"$stamps/$part"
    log "$part built"
  else
    log "$part is passed over: the Windows programs show Qt's own dialogs in English"
  fi
done
rm -rf "$sdk/build" "$sdk/sources"
log "complete: $sdk ($(du -sh "$prefix" | cut -f1) installed)"
echo "$sdk"
