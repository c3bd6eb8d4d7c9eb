#!/usr/bin/env bash
# Writes the pictures of the window into docs/: idle, waiting for GO,
# converting a file, and the overwrite question. They are taken from a virtual
# X display (Xvfb, 1024x768) with a window manager (openbox), so the title
# bars and captions show as a person sees them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh window test
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target window_screenshots
mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  # The window manager is ready once it has announced itself on the root window.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  status=0
  build/tests/window_screenshots docs || status=$?
  kill "$wm" 2>/dev/null || true
  exit "$status"
'
