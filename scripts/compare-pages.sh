#!/usr/bin/env bash
# Lays pages out with the suite's page engine (pagerender) and with a headless Chromium at
# the same width, and puts the tops of both side by side (ours left), to look at where
# the page engine draws a page otherwise than a browser does.
#   scripts/compare-pages.sh BUILD_DIR OUT_DIR WIDTH HEIGHT ROOT PAGE.html...
# ROOT is the documentation set's folder, whose sheets and pictures the pages use.
# Needs chromium and imagemagick (not installed by install-deps.sh: nothing else uses them).
set -euo pipefail
build=$1 out=$2 width=$3 height=$4 root=$5
shift 5
mkdir -p "$out"
for page in "$@"; do
  name=$(basename "$(dirname "$page")")-$(basename "$page" .html)
  "$build/bin/pagerender" "$page" --width "$width" --root "$root" --png "$out/$name-ours.png" --height "$height"
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size="$width,$height" \
    --screenshot="$out/$name-chromium.png" "file://$(realpath "$page")" >/dev/null 2>&1
  convert "$out/$name-ours.png" -background white -extent "${width}x${height}" "$out/$name-ours-top.png"
  convert "$out/$name-ours-top.png" "$out/$name-chromium.png" +append "$out/$name-side.png"
  echo "$out/$name-side.png"
done
