#!/bin/sh
# An installer signed as an author signs one, with tools nobody here wrote:
# formtool stamps, osslsigncode signs with a certificate that openssl makes
# for this run and verifies; formtool info names the signer, stamping the
# signed file with --strip-signature gives back the unsigned file byte for
# byte, and a certificate table that does not read is refused with the
# reason. The stubs are the PE reader's two small seed executables, once as
# they are and once with a byte after their last section (which a signer
# pads before its table).
#   formtool_signing_test.sh FORMTOOL SEED_DIR
. "$(dirname "$0")/support/preamble.sh"
formtool_start "$@"
seeds=$2
# make test installs them; make check, which installs nothing of its own,
# skips the test without them.
for tool in osslsigncode openssl; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (make test installs it)"; exit 77; }
done

head -c 3000 /dev/urandom >table.mb
printf 'an input-method module' >module.ime
"$formtool" build --ime module.ime --mb table.mb -o description.bin || fail "build"
# A subject in UTF-8, so that the name is read as the certificate spells it.
signer=$(printf 'Quorvex Test Signer \347\240\201\350\241\250')
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -utf8 -subj "/O=Nobody/CN=$signer" \
  -keyout key.pem -out cert.pem 2>openssl.log || { fail "openssl: $(cat openssl.log)"; exit 1; }

# checksum_agrees EXE: osslsigncode computes the header's checksum too.
checksum_agrees() {
  report=$(osslsigncode verify -in "$1" 2>&1)
  printf '%s\n' "$report" | grep -q '^PE checksum *: ' &&
    ! printf '%s\n' "$report" | grep -qi 'invalid PE checksum'
}

for seed in "$seeds"/pe32-gui-tform1-manifest "$seeds"/pe32plus-gui-tform1-manifest; do
  cp "$seed" plain.exe
  { cat "$seed"; printf 'x'; } >tail.exe
  for stub in plain.exe tail.exe; do
    kind="$(basename "$seed") ($stub)"
    "$formtool" stamp --stub "$stub" --description description.bin -o stamped.exe >/dev/null ||
      fail "$kind: stamp"
    checksum_agrees stamped.exe || fail "$kind: osslsigncode disagrees on the checksum"
    rm -f signed.exe signed-stub.exe
    osslsigncode sign -certs cert.pem -key key.pem -in stamped.exe -out signed.exe \
      >sign.log 2>&1 || fail "$kind: osslsigncode sign: $(cat sign.log)"
    osslsigncode verify -in signed.exe -CAfile cert.pem >verify.log 2>&1 &&
      grep -qx 'Signature verification: ok' verify.log ||
      fail "$kind: osslsigncode verify: $(cat verify.log)"
    info=$("$formtool" info signed.exe) || fail "$kind: info"
    for line in "signed: yes" "signer: $signer"; do
      printf '%s\n' "$info" | grep -qxF "$line" || fail "$kind: info lacks '$line': $info"
    done
    "$formtool" info stamped.exe | grep -q '^signer:' && fail "$kind: a signer for an unsigned file"
    "$formtool" stamp --stub signed.exe --description description.bin --strip-signature \
      -o stripped.exe >/dev/null && cmp -s stripped.exe stamped.exe ||
      fail "$kind: the stripped signed file differs from the unsigned one"
    # The signer's padding goes with the signature: the stub signed as it is.
    osslsigncode sign -certs cert.pem -key key.pem -in "$stub" -out signed-stub.exe \
      >sign.log 2>&1 || fail "$kind: osslsigncode sign: $(cat sign.log)"
    "$formtool" stamp --stub signed-stub.exe --description description.bin --strip-signature \
      -o stripped.exe >/dev/null && cmp -s stripped.exe stamped.exe ||
      fail "$kind: stamping the signed stub differs from stamping the unsigned one"
  done
done

# damaged WHAT OFFSET VALUE MESSAGE: the signed file with VALUE (hex bytes)
# written OFFSET bytes into its certificate table is refused by info with
# MESSAGE.
damaged() {
  rm -f damaged.exe
  /usr/bin/python3 - signed.exe damaged.exe "$2" "$3" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", b, 0x3C)[0]
magic = struct.unpack_from("<H", b, pe + 24)[0]
table = struct.unpack_from("<I", b, pe + 24 + (96 if magic == 0x10B else 112) + 4 * 8)[0]
at = table + int(sys.argv[3])
value = bytes.fromhex(sys.argv[4])
b[at:at + len(value)] = value
open(sys.argv[2], "wb").write(b)
PY
  actual=$("$formtool" info damaged.exe 2>&1 >/dev/null) && fail "info accepted $1"
  [ "$actual" = "damaged.exe: Malformed executable: signature $4" ] ||
    fail "$1: '$actual', expected 'damaged.exe: Malformed executable: signature $4'"
}
damaged "a certificate longer than its table" 0 ffffff00 "certificate leaves its table"
damaged "another revision" 4 0001 "is not a PKCS#7 SignedData of certificate revision 2"
damaged "a set for the content info" 8 31 "content info is not where it belongs"
damaged "an indefinite length" 9 80 "content info has an indefinite length"
damaged "a length past the table" 9 84ffffffff "content info leaves its enclosing element"
damaged "a length of five bytes" 9 85 "content info has a length of more than 32 bits"
damaged "a tag of several bytes" 8 1f "content info has a tag of several bytes"

exit $((failures > 0))
