#!/bin/sh
# formtool.exe's info on a signed installer under Wine (osslsigncode, with a
# certificate that openssl makes for the run): it compares the image's
# digest with the signed one, verifies no signature and says so; and finds
# one code byte changed after signing.
#   formtool_signed_test.sh WINE_EXEC FORMTOOL_EXE INSTALLER
set -u
. "$(dirname "$0")/../support/preamble.sh"
scratch_start formtool-signed 3 "WINE_EXEC FORMTOOL_EXE INSTALLER" "$@"
wine_exec=$1 formtool=$2 installer=$3
cd "$work" || exit 1
fail() { echo "formtool_signed_test: FAIL: $*" >&2; exit 1; }
# Relative names: Wine maps the Unix working directory to a drive of its own.
windows() { sh "$wine_exec" "$formtool" "$@" </dev/null; }
cp "$installer" stamped.exe

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quorvex Test Signer" \
  -keyout key.pem -out cert.pem 2>log || fail "openssl: $(cat log)"
osslsigncode sign -certs cert.pem -key key.pem -in stamped.exe -out signed.exe >log 2>&1 ||
  fail "osslsigncode sign: $(cat log)"
/usr/bin/python3 - signed.exe <<'PY'
import sys, pefile
pe = pefile.PE(sys.argv[1])
text = next(s for s in pe.sections if s.Name.rstrip(b"\0") == b".text")
changed = bytearray(pe.__data__)
changed[text.PointerToRawData + 16] ^= 0x01
open("changed.exe", "wb").write(changed)
PY
# check_info EXE LINE...: formtool.exe info EXE prints each LINE (ending in
# CR LF, as a Windows program's text does).
check_info() {
  exe=$1
  shift
  windows info "$exe" >info.crlf || fail "info $exe"
  tr -d '\r' <info.crlf >info.txt
  for line in "$@"; do
    grep -qxF "$line" info.txt || fail "info $exe lacks '$line': $(cat info.txt)"
  done
}
unverified="signature: not verified: formtool was built without libcrypto"
check_info signed.exe "signed: unverified" "signer: Quorvex Test Signer" \
  "digest: matches the signed one (sha256)" "$unverified"
check_info changed.exe "signed: INVALID" \
  "digest: DOES NOT MATCH the signed one (sha256): this is not the file that was signed" \
  "$unverified"
echo "formtool_signed_test: a signed installer's digest checked, a changed one found"
