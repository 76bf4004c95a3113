#!/usr/bin/env bash
# Makes sure the desktop printing system runs with a PDF printer queue
# "PellmarkPDF" (cups-pdf), for the end-to-end print test. Prints the folder
# the queue writes its PDF files to. Exits non-zero, with the reason on
# stderr, when the printing system cannot be started or the queue not set up.
set -euo pipefail
QUEUE=${1:-PellmarkPDF}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then SUDO="sudo -n"; else echo "not root and no sudo: cannot start cupsd" >&2; exit 1; fi
fi
command -v cupsd >/dev/null || { echo "cupsd is not installed (package cups)" >&2; exit 1; }
[ -x /usr/lib/cups/backend/cups-pdf ] || { echo "the cups-pdf backend is not installed (package printer-driver-cups-pdf)" >&2; exit 1; }

if ! lpstat -r 2>/dev/null | grep -q "is running"; then
  $SUDO cupsd || { echo "cupsd did not start" >&2; exit 1; }
  for _ in $(seq 1 50); do
    lpstat -r 2>/dev/null | grep -q "is running" && break
    sleep 0.2
  done
  lpstat -r 2>/dev/null | grep -q "is running" || { echo "cupsd did not come up" >&2; exit 1; }
fi

if ! lpstat -p "$QUEUE" >/dev/null 2>&1; then
  ppd=$(ls /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd /usr/share/ppd/cups-pdf/*.ppd 2>/dev/null | head -n1 || true)
  [ -n "$ppd" ] || { echo "no cups-pdf PPD found" >&2; exit 1; }
  $SUDO lpadmin -p "$QUEUE" -E -v cups-pdf:/ -P "$ppd" 2>/dev/null || { echo "lpadmin could not add $QUEUE" >&2; exit 1; }
fi
$SUDO cupsenable "$QUEUE" 2>/dev/null || true
$SUDO cupsaccept "$QUEUE" 2>/dev/null || true

# cups-pdf writes to "Out" of its configuration, ${HOME} being the home of
# the user who printed (from the password database, not the environment).
home=$(getent passwd "$(id -un)" | cut -d: -f6)
out=$(sed -n 's/^Out[[:space:]]\+//p' /etc/cups/cups-pdf.conf 2>/dev/null | tail -n1)
out=${out:-'${HOME}/PDF'}
echo "${out//\$\{HOME\}/$home}"
