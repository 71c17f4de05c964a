#!/usr/bin/env bash
# Draws every native screen (journey, sheets, loan details) into PNGs (needs a display; xvfb-run
# provides one).  usage: preview_screens.sh [OVJOURNEY_BINARY] [OUT_DIR]
set -euo pipefail
bin=${1:-build/default/tools/ovjourney/ovjourney}
out=${2:-screens}
mkdir -p "$out"
run() { xvfb-run -a "$bin" preview "$@"; }
run launch --progress 0 --out "$out/launch.png"
run launch --progress 0.35 --partner "ßeta Securities" --out "$out/launch-35.png"
run reconnecting --out "$out/reconnecting.png"
run load-failed --out "$out/load-failed.png"
run header --out "$out/header.png"
run header --not-secured --out "$out/header-not-secured.png"
run exit-sheet --out "$out/exit-sheet.png"
run exit-sheet --nothing-pledged --out "$out/exit-sheet-nothing-pledged.png"
run camera-denied --out "$out/camera-denied.png"
for state in loading error live live-stale live-refreshing not-live not-live-no-step; do
  run loan --state "$state" --out "$out/loan-$state.png"
done
run loan --state live --size 390x1060 --out "$out/loan-live-full.png"
for style in light dark; do
  for state in initial checking eligible not-eligible error; do
    run card --state "$state" --style "$style" --out "$out/card-$state-$style.png"
  done
  run card --state eligible --journey --style "$style" --out "$out/card-journey-$style.png"
done
run card --state eligible --font "DejaVu Serif" --out "$out/card-eligible-font.png"
