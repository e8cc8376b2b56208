#!/usr/bin/env bash
# The Debian package made from this build tree, checked as a user would get it:
#   package_test.sh BUILD_DIR SOURCE_DIR window|no-window
# It makes the package with CPack into a temporary folder, unpacks it, checks its files, their
# owner and modes and that nothing of the build or source folder is inside, runs the programs from the
# unpacked tree (the window offscreen), validates the desktop entries and the metainfo, renders
# the manual pages, runs the bash completion, and checks that every subcommand and long flag
# that --help prints is in the manual page and in the completion.
set -uo pipefail

build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
window=$3
tmp=$(mktemp -d)
window_pid=""
cleanup() {
  [[ -z "$window_pid" ]] || kill "$window_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# shellcheck source=checks.sh
source "$(dirname "$0")/checks.sh"

# --- The package -------------------------------------------------------------------------
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  fail "cpack made no package"
  finish
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb="$tmp/cpack/zoviz_${version}_${arch}.deb"
check "the package is named zoviz_${version}_${arch}.deb" test -f "$deb"
[[ -f "$deb" ]] || finish
check "the package's name, version and architecture" test \
  "$(dpkg-deb --showformat='${Package} ${Version} ${Architecture}' --show "$deb")" = "zoviz $version $arch"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libqt6core6 libqt6serialport6 libssl3 libudev1; do
  check "Depends names $library (dpkg-shlibdeps): $depends" grep -q "\b$library\b" <<<"$depends"
done

root="$tmp/root"
dpkg-deb -x "$deb" "$root"
app_id=org.zovizodazododezor.Zoviz
expected=(usr/bin/zoviz-cli usr/bin/zoviz-sim
  usr/share/man/man1/zoviz-cli.1.gz usr/share/man/man1/zoviz-sim.1.gz
  usr/share/bash-completion/completions/zoviz-cli usr/share/bash-completion/completions/zoviz-sim
  usr/share/doc/zoviz/copyright usr/share/doc/zoviz/changelog.gz)
window_files=(usr/bin/zoviz usr/share/man/man1/zoviz.1.gz usr/share/bash-completion/completions/zoviz
  "usr/share/applications/$app_id.desktop" "usr/share/applications/$app_id.Station.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg")
for size in 16 24 32 48 64 128 256; do
  window_files+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
if [[ "$window" == window ]]; then
  expected+=("${window_files[@]}")
else
  for path in "${window_files[@]}"; do
    check "no window, no $path" test ! -e "$root/$path"
  done
fi
for path in "${expected[@]}"; do
  check "$path is in the package" test -f "$root/$path"
done
for size in 16 24 32 48 64 128 256; do
  [[ "$window" == window ]] || break
  check "the ${size}x${size} icon is a PNG of that size" \
    grep -q "PNG image data, $size x $size" <(file "$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done

# Owner root, folders and programs 0755, other files 0644; everything below usr/.
bad=""
while read -r mode owner _ _ _ path; do
  case "$mode" in
    d*) want=drwxr-xr-x ;;
    *) [[ "$path" == ./usr/bin/* ]] && want=-rwxr-xr-x || want=-rw-r--r-- ;;
  esac
  [[ "$owner" == root/root && "$mode" == "$want" && "$path" == ./usr/* ]] || bad+="$mode $owner $path; "
done < <(dpkg-deb -c "$deb")
check "owner root/root, modes 0755 and 0644, all below ./usr/: $bad" test -z "$bad"

# Nothing of the build folder: no path of it or of the sources in any file, no RPATH.
leaks=$(grep -rlF -e "$build" -e "$source" "$root")
check "no file holds the build or source folder's path: $leaks" test -z "$leaks"
for program in "$root"/usr/bin/*; do
  check "$program has no RPATH or RUNPATH" test -z "$(readelf -d "$program" | grep -E 'RPATH|RUNPATH')"
  check "$program is stripped" grep -q ", stripped" <(file "$program")
done
check "the copyright file is machine-readable" \
  grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$root/usr/share/doc/zoviz/copyright"
check "the changelog names this version" grep -q "^zoviz ($version)" <(zcat "$root/usr/share/doc/zoviz/changelog.gz")

# --- The programs, run from the unpacked tree ----------------------------------------------
bin="$root/usr/bin"
export PATH="$bin:$PATH"
unset ZOVIZ_EXTRA_PORTS ZOVIZ_CONFIG_DIR
for program in zoviz-cli zoviz-sim; do
  out=$("$bin/$program" --help 2>&1)
  check "$program --help exits with 0" test $? -eq 0
  check "$program --help prints its usage" grep -q "^Usage: $program" <<<"$out"
done

# The window, offscreen with the console switch: its first two console lines on standard
# output. Installed, it reads app.cfg from the user's folder (XDG_CONFIG_HOME here), not from
# beside itself, though it could write there: the stored firmware path exists, so the first
# line says so.
if [[ "$window" == window ]]; then
  home="$tmp/home"
  mkdir -p "$home/config/ZovizOdazododezor"
  touch "$tmp/motor.bin"
  printf '[upgrade]\nlast_firmware_path=%s\n' "$tmp/motor.bin" >"$home/config/ZovizOdazododezor/app.cfg"
  printf '[upgrade]\nlast_firmware_path=%s\n' "$tmp/missing.bin" >"$bin/app.cfg"
  want=$'[BIN      @    0] bin file exist.\n[INIT     @    1] All widgets init ok!'
  run_window() {
    : >"$tmp/window.out"
    # The background shell drops this script's exit trap before it becomes the program.
    (
      trap - EXIT
      exec env QT_QPA_PLATFORM=offscreen NO_COLOR=1 HOME="$home" XDG_CONFIG_HOME="$home/config" "$@" \
        timeout 60 "$bin/zoviz" -zeq >"$tmp/window.out" 2>"$tmp/window.err"
    ) &
    window_pid=$!
    local tries=200
    while ((tries-- > 0)) && (($(wc -l <"$tmp/window.out") < 2)) && kill -0 "$window_pid" 2>/dev/null; do
      sleep 0.1
    done
    kill "$window_pid" 2>/dev/null
    wait "$window_pid" 2>/dev/null
    window_pid=""
  }
  run_window
  check "the installed window's first lines, from the user's app.cfg: $(cat "$tmp/window.out" "$tmp/window.err")" \
    test "$(head -n 2 "$tmp/window.out")" = "$want"
  # ZOVIZ_CONFIG_DIR names the folder instead; a new one is empty.
  run_window ZOVIZ_CONFIG_DIR="$tmp/config"
  check "the window's first lines with ZOVIZ_CONFIG_DIR: $(cat "$tmp/window.out" "$tmp/window.err")" \
    test "$(head -n 2 "$tmp/window.out")" = "${want/bin file exist./bin file not exist.}"
  rm -f "$bin/app.cfg"

  for entry in "$app_id" "$app_id.Station"; do
    check "desktop-file-validate $entry.desktop" \
      test -z "$(desktop-file-validate "$root/usr/share/applications/$entry.desktop" 2>&1)"
  done
  check "the station window's menu entry starts it alone" \
    grep -qx "Exec=zoviz --station" "$root/usr/share/applications/$app_id.Station.desktop"
  appstream=$(appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" 2>&1)
  check "appstreamcli validate: $appstream" test $? -eq 0
  check "the metainfo's release is this version" \
    grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\"" \
    "$root/usr/share/metainfo/$app_id.metainfo.xml"
fi

# --- Manual pages ----------------------------------------------------------------------------
pages=(zoviz-cli zoviz-sim)
[[ "$window" == window ]] && pages+=(zoviz)
for page in "${pages[@]}"; do
  file="$root/usr/share/man/man1/$page.1.gz"
  warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >"$tmp/$page.txt")
  check "man --warnings -l $page.1.gz: $warnings" test -z "$warnings"
  check "$page.1 renders with its name" grep -q "^NAME" "$tmp/$page.txt"
  check "$page.1 is gzip -9n (no name, no time)" test "$(od -An -tx1 -j3 -N5 "$file" | tr -d ' ')" = 0000000000
done

# --- The bash completion, run as bash runs it ----------------------------------------------------
# complete_line WORD...: what the completion of the program WORD offers for the last word, one
# a line, in a folder with a few files.
completions="$root/usr/share/bash-completion/completions"
mkdir -p "$tmp/work"
touch "$tmp/work/motor.bin" "$tmp/work/motor.bin.enc" "$tmp/work/notes.txt" "$tmp/work/bench.csv"
ln -s /dev/null "$tmp/work/line"
complete_line() {
  (cd "$tmp/work" && ZOVIZ_EXTRA_PORTS="$tmp/work/line" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    "_${1//-/_}"
    printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$completions/$1" "$@" 2>/dev/null)
}
# offers "WANTED ..." WORD...: the completion offers each of the wanted words and nothing else.
offers() {
  local wanted=$1 got
  shift
  got=$(complete_line "$@" | tr '\n' ' ')
  check "completing '$*' offers '$wanted', not '$got'" test "$got" = "$(tr ' ' '\n' <<<"$wanted" | sort | tr '\n' ' ')"
}

# --- Documentation in step with --help -------------------------------------------------------
# Every subcommand and every long flag --help prints is in the manual page, and the completion
# offers it where it belongs.
# The long flags an option list of --help names (first column only).
help_flags() { grep -oE '^  +(-[a-z],)?--[a-z][a-z-]*' | grep -oE -- '--[a-z][a-z-]*'; }
# The subcommands below "Subcommands:", up to the next empty line.
help_subcommands() { awk '/^Subcommands:/ { on = 1; next } on && /^$/ { on = 0 } on { print $1 }'; }
word_in() { grep -qE -- "(^|[^a-z-])$1([^a-z-]|\$)" "$2"; }

commands=("")
for ((i = 0; i < ${#commands[@]}; i++)); do
  command=${commands[i]}
  # shellcheck disable=SC2086 # the command's words
  help=$("$bin/zoviz-cli" $command --help)
  # shellcheck disable=SC2086
  offered_subcommands=$(complete_line zoviz-cli $command "")
  # shellcheck disable=SC2086
  offered_flags=$(complete_line zoviz-cli $command --)
  while read -r sub; do
    [[ -n "$sub" ]] || continue
    commands+=("${command:+$command }$sub")
    check "zoviz-cli.1 describes the subcommand $sub" word_in "$sub" "$tmp/zoviz-cli.txt"
    check "completing 'zoviz-cli $command' offers $sub" grep -qxF -- "$sub" <<<"$offered_subcommands"
  done < <(help_subcommands <<<"$help")
  while read -r flag; do
    check "zoviz-cli.1 names $flag of 'zoviz-cli $command'" word_in "$flag" "$tmp/zoviz-cli.txt"
    check "completing 'zoviz-cli $command --' offers $flag" grep -qxF -- "$flag" <<<"$offered_flags"
  done < <(help_flags <<<"$help")
done
check "zoviz-cli has its subcommands and theirs (${#commands[@]})" test ${#commands[@]} -ge 13
offered_flags=$(complete_line zoviz-sim --)
while read -r flag; do
  check "zoviz-sim.1 names $flag" word_in "$flag" "$tmp/zoviz-sim.txt"
  check "completing 'zoviz-sim --' offers $flag" grep -qxF -- "$flag" <<<"$offered_flags"
done < <("$bin/zoviz-sim" --help | help_flags)
if [[ "$window" == window ]]; then
  offered_flags=$(complete_line zoviz --)
  while read -r flag; do
    check "zoviz.1 names $flag" word_in "$flag" "$tmp/zoviz.txt"
    check "completing 'zoviz --' offers $flag" grep -qxF -- "$flag" <<<"$offered_flags"
  done < <("$bin/zoviz" --help | help_flags)
fi

# --- The completion's own cases ---------------------------------------------------------------
offers "enc exchange params ports upgrade version" zoviz-cli ""
offers "set" zoviz-cli params s
offers "--help --verbose --version" zoviz-cli --
offers "--help --json --verbose" zoviz-cli ports --
offers "decrypt" zoviz-cli --verbose enc de
offers "ccw cw" zoviz-cli params set --port ttyUSB0 --id 1 --direction ""
offers "4816" zoviz-cli params set --motor-code 48
offers "--plan --port --port-wait" zoviz-cli upgrade --p
offers "--report --resends" zoviz-cli upgrade --port ttyUSB0 --id 1 --re
offers "--selectors" zoviz-cli enc encrypt --s
offers "motor.bin motor.bin.enc" zoviz-cli upgrade --port ttyUSB0 --id 1 ""
offers "bench.csv" zoviz-cli upgrade --plan ""
offers "motor.bin" zoviz-cli enc encrypt ""
offers "motor.bin.enc" zoviz-cli enc decrypt ""
offers "$tmp/work/line" zoviz-cli version --port "$tmp/work/l"
offers "" zoviz-cli version --wait ""
if [[ "$window" == window ]]; then
  offers "en zh" zoviz --lang ""
  offers "--help --lang --station --version" zoviz --
  offers "--station" zoviz --lang en --s
  # The station window or the debug console, not both; and a word given is not offered again.
  offers "--help --lang --version" zoviz --station ""
  offers "--help --version" zoviz -zeq --lang en ""
fi
got=$(complete_line zoviz-cli version --port "")
check "--port offers the ports zoviz-cli lists, ZOVIZ_EXTRA_PORTS too: $got" grep -qxF "$tmp/work/line" <<<"$got"

finish
