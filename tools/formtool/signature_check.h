// Whether an executable's signature vouches for the file as it is: the
// image's Authenticode digest against the one that was signed, and the
// signer's signature over its signed attributes, which hold the digest of
// what was signed. The certificate chain and its trust are not checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peimage/pe_image.h"

namespace formtool {

enum class Verdict { Holds, Fails, NotChecked };

struct SignatureCheck {
  std::string digestAlgorithm;  // "sha256", or "an algorithm not known here"
  bool algorithmKnown = false;  // one of sha1, sha256, sha384, sha512
  // The image's digest by that algorithm, where this build computes it.
  std::optional<std::vector<std::uint8_t>> computedDigest;
  Verdict digest = Verdict::NotChecked;
  Verdict signature = Verdict::NotChecked;
  std::string why;  // why the signature fails or was not checked
};

SignatureCheck CheckSignature(const peimage::Image& image, const peimage::SignedClaims& claims);

}  // namespace formtool
