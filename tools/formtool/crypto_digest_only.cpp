/*
 * Computes SHA-256 alone, by way of the hexadecimal text that Sha256Hex gives. Verify answers
 * nothing rather than false, so a caller can tell a signature left unchecked from one that failed.
 */
#include <string>

#include "tools/formtool/crypto.h"
#include "tools/formtool/sha256.h"

namespace formtool::crypto {

std::optional<std::vector<std::uint8_t>> Digest(const std::string& algorithm,
                                                const std::vector<Bytes>& parts) {
  if (algorithm != "sha256") return std::nullopt;
  std::vector<std::uint8_t> whole;
  for (const Bytes part : parts) whole.insert(whole.end(), part.begin(), part.end());
  const std::string hex = Sha256Hex(whole);
  std::vector<std::uint8_t> digest;
  // Two digits make one byte, the high one first: "3a" becomes 58.
  for (std::size_t i = 0; i < hex.size(); i += 2)
    digest.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return digest;
}

std::optional<bool> Verify(Bytes, const std::string&, Bytes, Bytes) { return std::nullopt; }

bool VerifiesSignatures() { return false; }

}  // namespace formtool::crypto
