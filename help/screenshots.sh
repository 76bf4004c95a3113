#!/usr/bin/env bash
# Draws the user guide's pictures of the windows into help/images, from the
# program built in build/ (run scripts/build.sh first).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target guide_screenshots >/dev/null
QT_QPA_PLATFORM=offscreen build/help/guide_screenshots help/images
ls help/images
