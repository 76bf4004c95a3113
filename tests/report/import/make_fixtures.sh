#!/usr/bin/env bash
# Rewrites the import tests' workbooks: make_fixtures.py with xlwt, openpyxl
# and odfpy, then LibreOffice Calc converts block.xlsx into each kind, so that
# what a real office suite writes is read too. Needs python3-xlwt,
# python3-openpyxl, python3-odf and libreoffice-calc-nogui (the tests only
# read the files committed here).
set -euo pipefail
cd "$(dirname "$0")"
/usr/bin/python3 make_fixtures.py .
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for kind in xls xlsx ods; do
  soffice --headless -env:UserInstallation=file://"$tmp"/profile --convert-to "$kind" --outdir "$tmp/$kind" block.xlsx >/dev/null
  cp "$tmp/$kind/block.$kind" "lo-block.$kind"
done
# The text export writes the first sheet: comma separated, UTF-8.
soffice --headless -env:UserInstallation=file://"$tmp"/profile \
  --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir "$tmp/csv" block.xlsx >/dev/null
cp "$tmp/csv/block.csv" lo-block.csv
