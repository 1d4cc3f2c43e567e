#!/bin/sh
# A signed installer end to end under Wine: the installer signed as an
# author signs one (osslsigncode, with a certificate that openssl makes for
# this run), verified by osslsigncode and by formtool info, which names the
# signer, and then installing (the
# "yes" case of installer_test.sh, in a fresh prefix).
#   signed_test.sh FORMTOOL INSTALLER BOX_TEXT CODE_TABLE
set -u
. "$(dirname "$0")/../support/preamble.sh"
scratch_start signed 4 "FORMTOOL INSTALLER BOX_TEXT CODE_TABLE" "$@"
formtool=$1 installer=$2 box_text=$3 code_table=$4
die() { echo "signed_test: FAIL: $*" >&2; exit 1; }
for tool in osslsigncode openssl; do
  command -v "$tool" >/dev/null || die "$tool is not installed"
done

signer="Quorvex Test Signer"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$signer" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>"$work/log" || die "openssl: $(cat "$work/log")"
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Quorvex setup" \
  -in "$installer" -out "$work/quorvex-setup.exe" >"$work/log" 2>&1 ||
  die "osslsigncode sign: $(cat "$work/log")"
osslsigncode verify -in "$work/quorvex-setup.exe" -CAfile "$work/cert.pem" >"$work/log" 2>&1 &&
  grep -qx 'Signature verification: ok' "$work/log" || die "osslsigncode verify: $(cat "$work/log")"
# A formtool built without libcrypto compares the digest only, and says so.
case $("$formtool" --version) in
  *"signatures: verified with libcrypto"*) intact="signed: yes" ;;
  *) intact="signed: unverified" ;;
esac
"$formtool" info "$work/quorvex-setup.exe" >"$work/info" || die "formtool info"
for line in "$intact" "signer: $signer" "digest: matches the signed one (sha256)"; do
  grep -qxF "$line" "$work/info" || die "info lacks '$line': $(cat "$work/info")"
done
echo "signed_test: signed and checked; info says '$intact', 'signer: $signer'"
sh "$(dirname "$0")/installer_test.sh" yes "$work/quorvex-setup.exe" "$box_text" "$code_table"
