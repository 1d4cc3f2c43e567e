/*
 * Computes digests and verifies signatures through libcrypto's EVP interface. Both take the
 * algorithm by name and run in a context from NewContext, whose owning pointer frees it on each
 * way out, exceptions included.
 */
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <memory>
#include <new>

#include "platform/runtime/exception.h"
#include "tools/formtool/crypto.h"

namespace formtool::crypto {
namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

DigestContext NewContext() {
  // A failed allocation throws here, so callers use the context without testing it.
  DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context) throw std::bad_alloc();
  return context;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> Digest(const std::string& algorithm,
                                                const std::vector<Bytes>& parts) {
  const EVP_MD* digest = EVP_get_digestbyname(algorithm.c_str());
  // An unknown name gives nothing; a failure of libcrypto after this point throws.
  if (digest == nullptr) return std::nullopt;
  const DigestContext context = NewContext();
  // The buffer has room for the longest digest, and is cut to the length reported at the end: 32
  // bytes for sha256.
  std::vector<std::uint8_t> result(EVP_MAX_MD_SIZE);
  unsigned length = 0;
  bool done = EVP_DigestInit_ex(context.get(), digest, nullptr) == 1;
  for (const Bytes part : parts)
    done = done && EVP_DigestUpdate(context.get(), part.data(), part.size()) == 1;
  if (!done || EVP_DigestFinal_ex(context.get(), result.data(), &length) != 1)
    throw platform::Exception("libcrypto could not compute a " + algorithm + " digest");
  result.resize(length);
  return result;
}

std::optional<bool> Verify(Bytes certificate, const std::string& algorithm, Bytes data,
                           Bytes signature) {
  // d2i_X509 moves the pointer it is given, so it gets this copy.
  const unsigned char* at = certificate.data();
  const Certificate x509(d2i_X509(nullptr, &at, static_cast<long>(certificate.size())), &X509_free);
  // The key is borrowed from x509 and must not be freed.
  EVP_PKEY* key = x509 ? X509_get0_pubkey(x509.get()) : nullptr;
  const EVP_MD* digest = EVP_get_digestbyname(algorithm.c_str());
  const DigestContext context = NewContext();
  // An unreadable certificate or an unknown digest name gives false, not nothing; the && chain
  // stops before a null is used.
  const bool valid = key != nullptr && digest != nullptr &&
                     EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key) == 1 &&
                     EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                                      data.data(), data.size()) == 1;
  // A signature that fails leaves its reasons queued; none of them is ours.
  ERR_clear_error();
  return valid;
}

bool VerifiesSignatures() { return true; }

}  // namespace formtool::crypto
