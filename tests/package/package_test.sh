#!/usr/bin/env bash
# package_test.sh BUILD-DIR: builds the .deb from the build folder with cpack,
# checks what it holds, has lintian find neither error nor warning in it,
# validates its desktop entry and metainfo, unpacks it into a temporary root,
# asks both commands their version there and starts the program twice with
# HOME in a temporary folder.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "$build/package-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb="$work/out/pellmark_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$work/out"; fail "no pellmark_${version}_amd64.deb"; }

# What it must hold.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
app=example.quarn.Pellmark
must=(
  /usr/lib/pellmark/Pellmark /usr/bin/pellmark-gui
  /usr/share/pellmark/Pellmark.db /usr/share/pellmark/QR.dfb /usr/share/pellmark/QF-7.dfb
  /usr/share/pellmark/QF-7v2.dfb /usr/share/pellmark/ReadMe.txt /usr/share/pellmark/help/index.html
  /usr/share/applications/$app.desktop /usr/share/metainfo/$app.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/$app.svg /usr/share/icons/hicolor/48x48/apps/$app.png
  /usr/share/icons/hicolor/256x256/apps/$app.png
  /usr/share/doc/pellmark/changelog.gz /usr/share/doc/pellmark/copyright /usr/share/man/man1/pellmark-gui.1.gz
)
commands=(pellmark-gui)
if [ -x "$build/bin/pellmark" ]; then
  must+=(/usr/lib/pellmark/pellmark /usr/bin/pellmark /usr/share/man/man1/pellmark.1.gz)
  commands+=(pellmark)
fi
for f in "${must[@]}"; do grep -qx "$f" "$work/files" || fail "the package lacks $f"; done
# Nothing of the build or the tests.
if grep -E '_tests$|_bench$|Pellmark\.ini|\.db-(wal|shm)$|/screenshots/' "$work/files"; then fail "build leftovers in the package"; fi
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libsqlite3-0 qt6-qpa-plugins fonts-liberation; do
  grep -q "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done

# Debian's own verdict: no error and no warning (the package carries no
# overrides).
command -v lintian >/dev/null || fail "lintian is missing: scripts/deps.sh installs it"
lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian finds errors or warnings in the package"; }

# The desktop entry and the metainfo, as the package holds them.
root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/$app.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app.metainfo.xml" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log"; fail "metainfo"; }
[ "$(readlink -f "$root/usr/bin/pellmark-gui")" = "$(readlink -f "$root/usr/lib/pellmark/Pellmark")" ] ||
  fail "pellmark-gui does not lead to the program"

# The changelog's latest entry, both commands and their manual pages are of
# the package's version. Asked for it, the desktop program answers without a
# display and without touching the user's folders.
latest=$(zcat "$root/usr/share/doc/pellmark/changelog.gz" | head -n 1)
[[ "$latest" == "pellmark ($version) "* ]] ||
  fail "the changelog's latest entry is not for $version: $latest (add an entry at the top of package/changelog)"
mkdir -p "$work/asked/home" "$work/asked/runtime"
chmod 700 "$work/asked/runtime"
for command in "${commands[@]}"; do
  env -i PATH="$PATH" HOME="$work/asked/home" XDG_RUNTIME_DIR="$work/asked/runtime" \
    timeout 30 "$root/usr/bin/$command" --version >"$work/version.log" 2>&1 ||
    { cat "$work/version.log"; fail "$command --version"; }
  [ "$(head -n 1 "$work/version.log")" = "$command $version" ] || { cat "$work/version.log"; fail "$command --version"; }
  zcat "$root/usr/share/man/man1/$command.1.gz" | grep -q "^\.TH .*\"$command $version\"" ||
    fail "the manual page of $command is not that of $version"
done
[ -z "$(find "$work/asked/home" "$work/asked/runtime" -mindepth 1)" ] || fail "--version touched the user's folders"

# Started from the unpacked package: the first start copies the empty
# database into the data folder, the second finds the user's records there.
home="$work/home"
mkdir -p "$home" "$work/runtime"
# Qt ignores a runtime folder others may read, and the single-copy lock would
# then be looked for in the shared temporary folder.
chmod 700 "$work/runtime"
start() {
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" XDG_RUNTIME_DIR="$work/runtime" \
    QT_QPA_PLATFORM=offscreen PM_EXIT_WHEN_SHOWN=1 timeout 60 "$root/usr/bin/pellmark-gui" >"$work/start.log" 2>&1 ||
    { cat "$work/start.log"; fail "the program did not start"; }
  grep -q shown "$work/start.log" || { cat "$work/start.log"; fail "the program did not show its window"; }
}
start
db="$home/.local/share/pellmark/Pellmark.db"
[ -f "$db" ] || fail "no database in the data folder"
[ -d "$home/.config/pellmark" ] || fail "no settings folder"
python3 - "$db" <<'PY' || fail "the copied database is not the empty one"
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
assert c.execute("SELECT COUNT(*) FROM Organizations").fetchone()[0] == 0
c.execute("INSERT INTO Organizations (FileNumber, FullName) VALUES ('7001', 'Kept Bingo Club')")
c.commit()
PY
start
python3 - "$db" <<'PY' || fail "the second start did not keep the user's database"
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
rows = c.execute("SELECT FullName FROM Organizations").fetchall()
sys.exit(0 if rows == [("Kept Bingo Club",)] else 1)
PY
if [ -e "$root/usr/lib/pellmark/Pellmark.ini" ] || [ -e "$root/usr/lib/pellmark/Pellmark.db" ]; then
  fail "the program wrote beside itself"
fi
# The command line answers from the same folders.
if [ -x "$root/usr/bin/pellmark" ]; then
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" "$root/usr/bin/pellmark" orgs >"$work/cli.log" 2>&1 ||
    { cat "$work/cli.log"; fail "pellmark orgs"; }
  grep -q "Kept Bingo Club" "$work/cli.log" || { cat "$work/cli.log"; fail "pellmark does not read the user's database"; }
fi
echo "package ok: $(basename "$deb"), $(wc -l <"$work/files") entries"
