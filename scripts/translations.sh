#!/usr/bin/env bash
# The window's English translation, src/window/translations/zoviz_en.ts, against the code:
#   scripts/translations.sh            checks that every translatable text of the window (the code
#                                      and the form) has a finished English entry and that the
#                                      file holds no entry for a text the code no longer has
#   scripts/translations.sh --update   brings the file up to date with the code: new texts come
#                                      in unfinished (translate them with Qt Linguist or by hand),
#                                      texts gone from the code are dropped
# Both use Qt Linguist's lupdate (qt6-l10n-tools).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
case "$mode" in
  "" | --update) ;;
  *) echo "usage: $0 [--update]" >&2; exit 2 ;;
esac
ts="$root/src/window/translations/zoviz_en.ts"
lupdate=/usr/lib/qt6/bin/lupdate
[[ -x "$lupdate" ]] || { echo "translations: $lupdate is missing (scripts/install-deps.sh test)" >&2; exit 1; }

if [[ "$mode" == --update ]]; then
  "$lupdate" -silent -locations none -no-obsolete -I "$root/src" "$root/src/window" -ts "$ts"
  echo "translations: $ts updated"
  exit 0
fi

# lupdate on a copy: entries the code no longer has are kept there, marked vanished or obsolete.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$ts" "$work/check.ts"
"$lupdate" -silent -locations none -I "$root/src" "$root/src/window" -ts "$work/check.ts" 2>"$work/lupdate.log" || {
  cat "$work/lupdate.log" >&2
  exit 1
}
# Each message's source text and the kind of its translation ("" when finished).
python3 - "$work/check.ts" <<'PY'
import sys
import xml.etree.ElementTree as ET

unfinished, gone = [], []
for context in ET.parse(sys.argv[1]).getroot().iter("context"):
    for message in context.iter("message"):
        source = message.findtext("source", "")
        translation = message.find("translation")
        kind = translation.get("type", "") if translation is not None else "unfinished"
        text = (translation.text or "") if translation is not None else ""
        if kind in ("vanished", "obsolete"):
            gone.append(source)
        elif kind == "unfinished" or not text:
            unfinished.append(source)
for source in unfinished:
    print(f"translations: no finished English for \"{source}\"", file=sys.stderr)
for source in gone:
    print(f"translations: an entry for \"{source}\", which the code no longer has", file=sys.stderr)
if unfinished or gone:
    print("translations: run scripts/translations.sh --update, then translate what is unfinished",
          file=sys.stderr)
    sys.exit(1)
PY
echo "translations: every text of the window has its English"
