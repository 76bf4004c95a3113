#!/usr/bin/env bash
# Builds the Debian package pellmark_VERSION_amd64.deb into the repository
# root: a Release build without the self-update (the package manager brings
# new versions) in build-package/, then CPack, then lintian.
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir=build-package
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPM_SELF_UPDATE=OFF -DPM_TESTS=OFF -DPM_BENCH=OFF >/dev/null
scripts/build.sh "$dir"
(cd "$dir" && cpack -G DEB -B "$PWD/deb" >/dev/null)
deb=$(ls -t "$dir"/deb/pellmark_*_amd64.deb | head -n 1)
# What Debian expects of a package: no error and no warning from lintian.
lintian --fail-on error,warning "$deb" 2>/dev/null || { echo "lintian finds errors or warnings in $deb" >&2; exit 1; }
cp "$deb" .
echo "$(basename "$deb")"
