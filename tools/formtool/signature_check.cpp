#include "tools/formtool/signature_check.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "tools/formtool/crypto.h"

namespace formtool {
namespace {

using crypto::Bytes;

bool Same(Bytes a, Bytes b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// The name of a digest algorithm by the DER content of its OID.
std::optional<std::string> DigestName(Bytes oid) {
  static const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> known = {
      {{0x2B, 0x0E, 0x03, 0x02, 0x1A}, "sha1"},  // 1.3.14.3.2.26
      // 2.16.840.1.101.3.4.2.1 to .3
      {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}, "sha256"},
      {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02}, "sha384"},
      {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03}, "sha512"},
  };
  for (const auto& [der, name] : known)
    if (Same(der, oid)) return name;
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> DigestOf(Bytes oid, const std::vector<Bytes>& parts) {
  const std::optional<std::string> name = DigestName(oid);
  return name ? crypto::Digest(*name, parts) : std::nullopt;
}

// The signer's signature: its signed attributes must hold the digest of the
// content that holds the image's digest, and the signature over them (DER
// as a SET, not as the [0] they are stored as) must verify with the
// certificate's key.
void CheckSigner(const peimage::SignedClaims& claims, SignatureCheck& check) {
  const std::optional<std::vector<std::uint8_t>> contentDigest =
      DigestOf(claims.signerDigestAlgorithm, {claims.signedContent});
  if (!contentDigest) {
    check.why = "its digest algorithm is not one known here";
    return;
  }
  if (!Same(*contentDigest, claims.messageDigest)) {
    check.signature = Verdict::Fails;
    check.why = "its signed attributes are not those of the image digest it holds";
    return;
  }
  std::vector<std::uint8_t> attributes(claims.signedAttributes.begin(),
                                       claims.signedAttributes.end());
  attributes[0] = 0x31;  // SET
  const std::optional<bool> valid = crypto::Verify(
      claims.certificate, *DigestName(claims.signerDigestAlgorithm), attributes, claims.signature);
  if (!valid) {
    check.why = "formtool was built without libcrypto";
    return;
  }
  check.signature = *valid ? Verdict::Holds : Verdict::Fails;
  if (!*valid) check.why = "it does not verify with the key of the signer's certificate";
}

}  // namespace

SignatureCheck CheckSignature(const peimage::Image& image, const peimage::SignedClaims& claims) {
  SignatureCheck check;
  const std::optional<std::string> algorithm = DigestName(claims.imageDigestAlgorithm);
  check.digestAlgorithm = algorithm.value_or("an algorithm not known here");
  check.algorithmKnown = algorithm.has_value();
  check.computedDigest = DigestOf(claims.imageDigestAlgorithm, image.SignedRanges());
  if (const auto& digest = check.computedDigest)
    check.digest = Same(*digest, claims.imageDigest) ? Verdict::Holds : Verdict::Fails;
  CheckSigner(claims, check);
  return check;
}

}  // namespace formtool
