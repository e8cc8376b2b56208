# A Wine prefix of a run's own, for the scripts and tests that run the Windows programs; sourced,
# not run:
#   wine_prefix_make FOLDER   makes FOLDER/prefix Wine's prefix (WINEPREFIX, exported, with Wine's
#                             debug output off) and waits until Wine has set it up
#   wine_prefix_end           ends Wine's processes in the prefix wine_prefix_make made, and only
#                             there (nothing before it made one); the caller removes the folder
wine_prefix_made=
wine_prefix_make() {
  export WINEPREFIX="$1/prefix" WINEDEBUG=-all
  wine_prefix_made=$WINEPREFIX
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
}
wine_prefix_end() {
  [[ -z "$wine_prefix_made" ]] || WINEPREFIX="$wine_prefix_made" /usr/lib/wine/wineserver -k 2>/dev/null || true
}
