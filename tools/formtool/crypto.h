// The cryptography that checking a signature needs, from the system's
// library where the build has one: libcrypto (OpenSSL) on POSIX. Builds
// without it (formtool.exe, and a POSIX build that found no libcrypto)
// compute SHA-256 themselves and verify no signature.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace formtool::crypto {

using Bytes = std::span<const std::uint8_t>;

// The digest named `algorithm` ("sha1", "sha256", "sha384", "sha512") of
// `parts`, one after the other; nothing when this build cannot compute it.
std::optional<std::vector<std::uint8_t>> Digest(const std::string& algorithm,
                                                const std::vector<Bytes>& parts);

// Whether `signature` is a signature of `data`, with the digest named
// `algorithm`, by the key of the X.509 certificate `certificate` (DER); only
// the signature is checked, nothing of the certificate itself. Nothing when
// this build verifies no signatures (one without libcrypto).
std::optional<bool> Verify(Bytes certificate, const std::string& algorithm, Bytes data,
                           Bytes signature);

// Whether Verify verifies, so that formtool --version can say what info
// will check.
bool VerifiesSignatures();

}  // namespace formtool::crypto
