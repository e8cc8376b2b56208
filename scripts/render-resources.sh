#!/usr/bin/env bash
# Regenerates the window's images from their hand-drawn sources in src/window/resources/svg/:
# one PNG per SVG in src/window/resources/Resources/ at the SVG's own pixel size, the
# multi-size application icon src/window/resources/Configurator.ico from Configurator.svg,
# and the same icon as one PNG per size for the desktop's icon theme in packaging/icons/.
# The build never runs this: it bundles the committed PNGs and the .ico and installs the
# committed theme icons. Run it after editing an SVG, look at the result, and commit both.
# Needs rsvg-convert (Debian: librsvg2-bin) and ImageMagick's convert (Debian: imagemagick),
# installed through scripts/install-deps.sh render when missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
res="$root/src/window/resources"
svg="$res/svg"
theme="$root/packaging/icons"

"$root/scripts/install-deps.sh" render

for src in "$svg"/*.svg; do
  name=$(basename "$src" .svg)
  [[ "$name" == Configurator ]] && continue
  # No size given: rsvg-convert renders at the width and height the SVG declares.
  rsvg-convert --format=png -o "$res/Resources/$name.png" "$src"
  echo "Resources/$name.png"
done

# Each icon size is rendered from the vector source rather than scaled down from 256,
# so the small ones stay sharp.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sizes=(16 24 32 48 64 128 256)
frames=()
for size in "${sizes[@]}"; do
  rsvg-convert --format=png -w "$size" -h "$size" -o "$tmp/$size.png" "$svg/Configurator.svg"
  frames+=("$tmp/$size.png")
done
convert "${frames[@]}" "$res/Configurator.ico"
echo "Configurator.ico (${sizes[*]})"

# The icon theme takes one file per size: packaging/icons/NxN.png, installed as
# share/icons/hicolor/NxN/apps/<application ID>.png. The scalable size is the SVG itself.
mkdir -p "$theme"
for size in "${sizes[@]}"; do
  cp "$tmp/$size.png" "$theme/${size}x${size}.png"
done
echo "packaging/icons/ (${sizes[*]})"
