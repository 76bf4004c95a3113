#!/bin/sh
# Signs the update site's manifest for a release: writes the SHA-256 and the
# size limit of the update file into its [Update] section, then signs the
# manifest's bytes (without the Signature line) with the release's Ed25519
# private key and adds the Signature line. The private key stays with the
# person making the release: never put it into the repository.
#
#   scripts/sign-update-manifest.sh RELEASE-KEY.pem pellmark.upd UPDATE-FILE
#
# A new release key:   openssl genpkey -algorithm ed25519 -out release-key.pem
# Its public half, as the build wants it (-DPM_RELEASE_PUBLIC_KEY=...):
#   openssl pkey -in release-key.pem -pubout -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \n'
set -eu

if [ $# -ne 3 ]; then
    echo "usage: $0 RELEASE-KEY.pem MANIFEST UPDATE-FILE" >&2
    exit 2
fi
key=$1
manifest=$2
update=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sum=$(sha256sum "$update" | cut -d' ' -f1)
size=$(wc -c < "$update")
# Room for a rebuilt archive of the same release, not for anything larger.
limit=$((size + size / 10 + 4096))

# The manifest without its old checksum, size and signature lines; the new
# ones go right after the [Update] heading.
awk -v sum="$sum" -v limit="$limit" '
    { line = tolower($0) }
    line ~ /^[ \t]*(sha256|maxsize|signature)[ \t]*=/ { next }
    { print }
    line ~ /^[ \t]*\[update\][ \t\r]*$/ { print "SHA256=" sum; print "MaxSize=" limit }
' "$manifest" > "$work/body"
grep -qi '^SHA256=' "$work/body" || { echo "$manifest has no [Update] section" >&2; exit 1; }

openssl pkeyutl -sign -rawin -inkey "$key" -in "$work/body" -out "$work/signature"
{
    cat "$work/body"
    printf 'Signature=%s\n' "$(base64 -w0 "$work/signature")"
} > "$work/signed"
cp "$work/signed" "$manifest"
echo "signed $manifest for $update ($size bytes, SHA-256 $sum)"
