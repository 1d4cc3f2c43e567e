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

# expect_info WHAT EXE LINE...: formtool info EXE prints each LINE, and
# "signed: yes" only when it is among them.
expect_info() {
  what=$1 exe=$2
  shift 2
  info=$("$formtool" info "$exe") || fail "$what: info"
  for line in "$@"; do
    printf '%s\n' "$info" | grep -qxF "$line" || fail "$what: info lacks '$line': $info"
  done
  case " $* " in *" signed: yes "*) return ;; esac
  printf '%s\n' "$info" | grep -q '^signed: yes' && fail "$what: info vouches for it: $info"
}
digest_matches="digest: matches the signed one (sha256)"
# What info says of the signer's signature depends on the build: with
# libcrypto it is verified; without, only the digest is compared, info says
# so, and "signed: yes" is never printed.
case $("$formtool" --version) in
  *"signatures: verified with libcrypto"*)
    intact="signed: yes"
    valid="signature: valid, made with the key of the signer's certificate; that certificate's chain and trust were not verified"
    forged="signed: INVALID"
    invalid="signature: INVALID: it does not verify with the key of the signer's certificate"
    # What verify says against an intact file (nothing: it is sound) and a
    # forged signature, and the state info --json gives them.
    intact_reason="" forged_reason="signature INVALID: it does not verify with the key of the signer's certificate"
    intact_state=valid forged_state=invalid
    ;;
  *"signatures: not verified, formtool was built without libcrypto; digests are compared"*)
    intact="signed: unverified"
    valid="signature: not verified: formtool was built without libcrypto"
    forged=$intact invalid=$valid
    # verify vouches for no signature it cannot verify.
    intact_reason="signature not verified: formtool was built without libcrypto"
    forged_reason=$intact_reason intact_state=unverified forged_state=unverified
    ;;
  *) fail "formtool --version does not say what info checks: $("$formtool" --version)"; exit 1 ;;
esac

# expect_verdict EXE REASON [OPTION]: formtool verify exits 0 when REASON is
# empty, else 1 saying REASON of EXE.
expect_verdict() {
  "$formtool" verify ${3:+"$3"} "$1" >verdict 2>err
  status=$?
  if [ -z "$2" ]; then
    [ "$status" -eq 0 ] && [ ! -s err ] && grep -qF "signed by $signer, the digest (sha256) matches" verdict ||
      fail "verify $1: exit $status, '$(cat verdict)' '$(cat err)'"
  else
    [ "$status" -eq 1 ] && [ "$(cat err)" = "formtool verify: $1: $2" ] ||
      fail "verify $1: exit $status, '$(cat err)', wanted 1 and '$2'"
  fi
}

# expect_json EXE STATE DIGEST SIGNATURE: info --json EXE, read by python,
# gives the signature's state, the digest's and the signer's verdicts, the
# signer, and the digests that osslsigncode reads and computes.
expect_json() {
  "$formtool" info --json "$1" >json || fail "info --json $1"
  osslsigncode verify -in "$1" >ossl.log 2>&1
  /usr/bin/python3 - "$2" "$3" "$4" "$signer" <<'PY' >problems 2>&1 || [ -s problems ] || echo "python failed" >problems
import json, re, sys
state, digest, signature, signer = sys.argv[1:]
s = json.load(open("json"))["executable"]["signature"]
ossl = open("ossl.log").read()
current = re.search(r"Current message digest *: *([0-9A-F]+)", ossl).group(1).lower()
calculated = re.search(r"Calculated message digest *: *([0-9A-F]+)", ossl).group(1).lower()
want = {"state": state, "signer": signer, "digest_algorithm": "sha256", "signed_digest": current,
        "computed_digest": calculated, "digest": digest, "signer_signature": signature,
        "chain_verified": False}
for key, value in want.items():
    if s[key] != value: print(key, repr(s[key]), "wanted", repr(value))
if list(s) != list(want)[:-1] + ["reason", "chain_verified"]: print("keys", list(s))
if (s["reason"] is None) != (signature == "valid"): print("reason", s["reason"])
PY
  [ -s problems ] && fail "info --json $1: $(cat problems)"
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
    expect_info "$kind" signed.exe "$intact" "signer: $signer" "$digest_matches" "$valid"
    expect_verdict signed.exe "$intact_reason"
    expect_verdict signed.exe "$intact_reason" --require-signature
    expect_verdict stamped.exe "not signed, and --require-signature was given" --require-signature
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

# A file changed after it was signed, or a signature changed, is not vouched
# for: one byte of code, of the signature value, of the image digest that
# was signed. (signed.exe is the PE32+ seed's, signed by osslsigncode.)
osslsigncode verify -in signed.exe -CAfile cert.pem >/dev/null 2>&1 || fail "osslsigncode verify"
/usr/bin/python3 - signed.exe <<'PY'
import struct, sys, pefile
pe = pefile.PE(sys.argv[1])
b = bytes(pe.__data__)
text = next(s for s in pe.sections if s.Name.rstrip(b"\0") == b".text")
table = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].VirtualAddress
der = table + 8
end = der + 4 + struct.unpack_from(">H", b, der + 2)[0]  # 30 82 LL LL
sha256 = bytes.fromhex("0609608648016503040201050004" "20")
digest = b.index(sha256, der) + len(sha256)
for name, at in (("code.exe", text.PointerToRawData + 16), ("signature.exe", end - 16),
                 ("digest.exe", digest)):
    changed = bytearray(b)
    changed[at] ^= 0x01
    open(name, "wb").write(changed)
PY
osslsigncode verify -in code.exe -CAfile cert.pem >verify.log 2>&1 && fail "osslsigncode took code.exe"
grep -q MISMATCH verify.log || fail "osslsigncode finds no mismatch in code.exe: $(cat verify.log)"
mismatch="digest: DOES NOT MATCH the signed one (sha256): this is not the file that was signed"
expect_info "a code byte" code.exe "signed: INVALID" "signer: $signer" "$mismatch" "$valid"
expect_info "a signature byte" signature.exe "$forged" "$digest_matches" "$invalid"
expect_info "a byte of the signed digest" digest.exe "signed: INVALID" "$mismatch" \
  "signature: INVALID: its signed attributes are not those of the image digest it holds"
# verify's verdict on each, and what info --json says of it.
mismatched="signature INVALID: the digest (sha256) does not match the signed one: this is not the file that was signed"
expect_verdict code.exe "$mismatched"
expect_verdict signature.exe "$forged_reason"
expect_verdict digest.exe "$mismatched"
case $intact_state in valid) verified=valid forged_signature=invalid ;; *) verified="not verified" forged_signature=$verified ;; esac
expect_json signed.exe "$intact_state" matches "$verified"
expect_json code.exe invalid differs "$verified"
expect_json signature.exe "$forged_state" matches "$forged_signature"

# A signer's name that would read as another's: its right-to-left override
# is shown escaped.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -utf8 \
  -subj "/CN=$(printf 'Quorvex \342\200\256rengiS')" -keyout rlo-key.pem -out rlo-cert.pem \
  2>openssl.log || fail "openssl: $(cat openssl.log)"
osslsigncode sign -certs rlo-cert.pem -key rlo-key.pem -in stamped.exe -out rlo.exe \
  >sign.log 2>&1 || fail "osslsigncode sign: $(cat sign.log)"
expect_info "a name with an override" rlo.exe "$intact" 'signer: Quorvex \u202ErengiS'
# JSON gives the name as it is, and verify says it escaped.
signer=$(printf 'Quorvex \342\200\256rengiS')
expect_json rlo.exe "$intact_state" matches "$verified"
"$formtool" verify rlo.exe >verdict 2>&1
case $intact_state in valid) grep -qF 'signed by Quorvex \u202ErengiS,' verdict || fail "verify rlo.exe: $(cat verdict)" ;; esac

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
  [ "$actual" = "formtool info: damaged.exe: Malformed executable: signature $4" ] ||
    fail "$1: '$actual', expected 'formtool info: damaged.exe: Malformed executable: signature $4'"
}
damaged "a certificate longer than its table" 0 ffffff00 "certificate leaves its table"
damaged "another revision" 4 0001 "is not a PKCS#7 SignedData of certificate revision 2"
damaged "a set for the content info" 8 31 "content info is not where it belongs"
damaged "an indefinite length" 9 80 "content info has an indefinite length"
damaged "a length past the table" 9 84ffffffff "content info leaves its enclosing element"
damaged "a length of five bytes" 9 85 "content info has a length of more than 32 bits"
damaged "a tag of several bytes" 8 1f "content info has a tag of several bytes"

echo "formtool_signing_test: info says '$intact' of a signed installer"
exit $((failures > 0))
