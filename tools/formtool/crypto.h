// The cryptography that checking a signature needs, from the system's
// library where the build has one: libcrypto (OpenSSL) on POSIX. Windows
// builds compute SHA-256 themselves and verify no signature.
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
// this build verifies no signatures (the Windows build).
std::optional<bool> Verify(Bytes certificate, const std::string& algorithm, Bytes data,
                           Bytes signature);

}  // namespace formtool::crypto
