// Reading what an executable's signature claims: the certificate table's
// first entry (WIN_CERTIFICATE) holds a PKCS#7 SignedData in DER. Its content
// (SpcIndirectDataContent) holds the digest of the image; its signer info
// names the signing certificate by issuer and serial number, carries the
// signed attributes (among them the digest of that content) and the
// signature over them. Only what leads there is read, every length checked
// against its enclosing element; nothing is verified here.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "peimage/detail/pe_layout.h"
#include "peimage/detail/shown_text.h"
#include "peimage/pe_image.h"
#include "platform/runtime/byte_order.h"
#include "platform/runtime/exception.h"

namespace peimage {

using platform::read_le16;
using platform::read_le32;

namespace {

// Being noreturn, it can end a function that returns a value, as in MessageDigestIn and Signature.
[[noreturn]] void Malformed(const std::string& what) {
  throw platform::Exception("Malformed executable: signature " + what);
}

constexpr std::uint16_t CertificateRevision2 = 0x0200;
constexpr std::uint16_t CertificateTypePkcsSignedData = 0x0002;
// A 32-bit length, then the 16-bit revision and type. The length counts these eight bytes as well
// as the PKCS#7 data after them.
constexpr std::size_t CertificateHeaderSize = 8;

// DER tags.
constexpr std::uint8_t TagInteger = 0x02;
constexpr std::uint8_t TagOctetString = 0x04;
constexpr std::uint8_t TagOid = 0x06;
constexpr std::uint8_t TagSequence = 0x30;
constexpr std::uint8_t TagSet = 0x31;
constexpr std::uint8_t TagContext0 = 0xA0;  // [0], constructed
constexpr std::uint8_t TagContext1 = 0xA1;  // [1], constructed
constexpr std::uint8_t TagBmpString = 0x1E;

// 1.2.840.113549.1.7.2, signedData; 2.5.4.3, commonName;
// 1.3.6.1.4.1.311.2.1.4, SpcIndirectDataContent; 1.2.840.113549.1.9.4,
// messageDigest.
constexpr std::uint8_t OidSignedData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
constexpr std::uint8_t OidCommonName[] = {0x55, 0x04, 0x03};
constexpr std::uint8_t OidIndirectData[] = {0x2B, 0x06, 0x01, 0x04, 0x01,
                                            0x82, 0x37, 0x02, 0x01, 0x04};
constexpr std::uint8_t OidMessageDigest[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};

using Bytes = std::span<const std::uint8_t>;

// The four-iterator form compares lengths too, so an OID that is a prefix of another does not
// match and neither span is read past its end.
bool Same(Bytes a, Bytes b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// Both spans are views into the bytes being read. The content is what a nested Reader descends
// into; the whole is for comparing or handing on an element exactly as encoded.
struct Element {
  std::uint8_t tag = 0;
  Bytes content;
  Bytes whole;  // tag, length and content
};

// The elements of a constructed element's content, one after another.
class Reader {
 public:
  explicit Reader(Bytes bytes) : bytes_(bytes) {}

  // Next keeps at_ at or below the size, so the subtractions from the size below cannot wrap.
  bool AtEnd() const { return at_ == bytes_.size(); }

  Element Next(const char* what) {
    const std::size_t start = at_;
    if (bytes_.size() - at_ < 2) Malformed(std::string(what) + " cut short");
    Element element;
    element.tag = bytes_[at_++];
    // Low five bits all set mean that the tag number continues in the following bytes.
    if ((element.tag & 0x1F) == 0x1F) Malformed(std::string(what) + " has a tag of several bytes");
    std::size_t length = bytes_[at_++];
    // Indefinite lengths belong to BER; DER forbids them.
    if (length == 0x80) Malformed(std::string(what) + " has an indefinite length");
    // Long form: the low seven bits count the length bytes that follow, most significant first. 82
    // 01 0A is two bytes giving 0x010A = 266. A first byte below 0x80 is the length itself.
    if (length > 0x80) {
      const std::size_t digits = length - 0x80;
      if (digits > 4) Malformed(std::string(what) + " has a length of more than 32 bits");
      if (bytes_.size() - at_ < digits) Malformed(std::string(what) + " cut short");
      length = 0;
      for (std::size_t i = 0; i < digits; ++i) length = length << 8 | bytes_[at_++];
    }
    // Compared with what is left instead of adding to at_, where a huge length could overflow.
    if (length > bytes_.size() - at_)
      Malformed(std::string(what) + " leaves its enclosing element");
    element.content = bytes_.subspan(at_, length);
    at_ += length;
    element.whole = bytes_.subspan(start, at_ - start);
    return element;
  }

  // For elements that must be present. Where one is optional, callers use Next and look at the
  // tag, since a Reader cannot step back.
  Element Expect(std::uint8_t tag, const char* what) {
    const Element element = Next(what);
    if (element.tag != tag) Malformed(std::string(what) + " is not where it belongs");
    return element;
  }

 private:
  Bytes bytes_;
  std::size_t at_ = 0;
};

// A Name's common name, or all of it when it has none.
std::string CommonNameOf(Bytes name) {
  Reader rdns(name);
  // A Name is a sequence of SETs, each holding type and value pairs. The first common name in
  // encoded order is returned and the rest is not read.
  while (!rdns.AtEnd()) {
    Reader attributes(rdns.Expect(TagSet, "subject").content);
    while (!attributes.AtEnd()) {
      Reader attribute(attributes.Expect(TagSequence, "subject attribute").content);
      const Element type = attribute.Expect(TagOid, "subject attribute");
      const Element value = attribute.Next("subject attribute");
      if (!Same(type.content, OidCommonName)) continue;
      switch (value.tag) {
        // A BMPString holds two-byte units, most significant byte first.
        case TagBmpString: return ShownUtf16(value.content, true);
        default: return ShownUtf8(value.content);  // UTF8String and the ASCII kinds, shown as UTF-8
      }
    }
  }
  return "(no common name)";
}

// The algorithm's OID of an AlgorithmIdentifier.
Bytes AlgorithmOf(Reader& reader, const char* what) {
  // Moves the caller's reader past the whole AlgorithmIdentifier. Any parameters after the OID are
  // ignored.
  Reader algorithm(reader.Expect(TagSequence, what).content);
  return algorithm.Expect(TagOid, what).content;
}

// The SignedData's content: SpcIndirectDataContent, whose DigestInfo holds
// the image's digest.
void ReadIndirectData(Bytes contentInfo, SignedClaims& claims) {
  Reader content(contentInfo);
  if (!Same(content.Expect(TagOid, "signed content type").content, OidIndirectData))
    Malformed("signed content is not an image's digest");
  // The [0] is explicit: it wraps a complete SEQUENCE, so it takes one more Reader to reach the
  // content.
  Reader explicitContent(content.Expect(TagContext0, "image digest").content);
  const Element indirectData = explicitContent.Expect(TagSequence, "image digest");
  claims.signedContent = indirectData.content;
  Reader indirect(indirectData.content);
  // Read just to step over it; the DigestInfo comes second.
  indirect.Expect(TagSequence, "image digest's data");
  Reader digestInfo(indirect.Expect(TagSequence, "image digest").content);
  claims.imageDigestAlgorithm = AlgorithmOf(digestInfo, "image digest algorithm");
  claims.imageDigest = digestInfo.Expect(TagOctetString, "image digest").content;
}

// The signed attributes' messageDigest.
Bytes MessageDigestIn(Bytes attributes) {
  Reader reader(attributes);
  while (!reader.AtEnd()) {
    Reader attribute(reader.Expect(TagSequence, "signed attribute").content);
    // Other attributes are passed over with their values unread. The first messageDigest decides,
    // and of its SET the first value is taken.
    if (!Same(attribute.Expect(TagOid, "signed attribute").content, OidMessageDigest)) continue;
    Reader values(attribute.Expect(TagSet, "message digest").content);
    return values.Expect(TagOctetString, "message digest").content;
  }
  Malformed("signed attributes hold no message digest");
}

}  // namespace

std::optional<std::string> Image::Signer() const {
  // Goes through the full reading, so a signature that lacks, say, its message digest raises here
  // as well, even if its signer could be named.
  const std::optional<SignedClaims> claims = Signature();
  if (!claims) return std::nullopt;
  return claims->signer;
}

std::optional<SignedClaims> Image::Signature() const {
  if (!IsSigned()) return std::nullopt;
  // subspan does not check its arguments, so the table's offset and size must lie within the file
  // by now.
  const Bytes table = file_.subspan(certificateOffset_, certificateSize_);
  if (table.size() < CertificateHeaderSize) Malformed("certificate table cut short");
  const std::uint32_t length = read_le32(&table[0]);
  // The lower bound keeps the subtraction of the header size below from wrapping.
  if (length < CertificateHeaderSize || length > table.size())
    Malformed("certificate leaves its table");
  if (read_le16(&table[4]) != CertificateRevision2 ||
      read_le16(&table[6]) != CertificateTypePkcsSignedData)
    Malformed("is not a PKCS#7 SignedData of certificate revision 2");

  // ContentInfo: the signedData type, then [0] the SignedData.
  Reader outer(table.subspan(CertificateHeaderSize, length - CertificateHeaderSize));
  Reader contentInfo(outer.Expect(TagSequence, "content info").content);
  if (!Same(contentInfo.Expect(TagOid, "content type").content, OidSignedData))
    Malformed("content is not SignedData");
  Reader explicitContent(contentInfo.Expect(TagContext0, "signed data").content);
  Reader signedData(explicitContent.Expect(TagSequence, "signed data").content);
  // The version and the digest algorithms are not used, but must be consumed in this order to
  // reach the content.
  signedData.Expect(TagInteger, "signed data version");
  signedData.Expect(TagSet, "digest algorithms");
  SignedClaims claims;
  ReadIndirectData(signedData.Expect(TagSequence, "signed content").content, claims);
  // [0] certificates (implicit SET OF), [1] revocation lists, both optional;
  // then the signer infos.
  std::vector<Element> certificates;
  // One element of lookahead: each optional part that is found is replaced by the element after
  // it, until the signer infos remain.
  Element next = signedData.Next("signer infos");
  // This [0] is implicit: it stands in place of the SET tag, so the certificates follow directly
  // inside it, with no inner element to open.
  if (next.tag == TagContext0) {
    Reader set(next.content);
    while (!set.AtEnd()) certificates.push_back(set.Expect(TagSequence, "certificate"));
    next = signedData.Next("signer infos");
  }
  if (next.tag == TagContext1) next = signedData.Next("signer infos");
  if (next.tag != TagSet) Malformed("signer infos are not where they belong");
  Reader signerInfos(next.content);
  if (signerInfos.AtEnd()) Malformed("names no signer");
  // The first signer info is the one read; further ones are ignored.
  Reader signerInfo(signerInfos.Expect(TagSequence, "signer info").content);
  signerInfo.Expect(TagInteger, "signer info version");
  Reader issuerAndSerial(signerInfo.Expect(TagSequence, "signer's issuer and serial").content);
  const Element issuer = issuerAndSerial.Expect(TagSequence, "signer's issuer");
  const Element serial = issuerAndSerial.Expect(TagInteger, "signer's serial number");
  claims.signerDigestAlgorithm = AlgorithmOf(signerInfo, "signer's digest algorithm");
  // PKCS#7 makes these attributes optional, but here they are required: without them the next
  // element is the signature algorithm's SEQUENCE, and Expect raises.
  const Element attributes = signerInfo.Expect(TagContext0, "signed attributes");
  claims.signedAttributes = attributes.whole;
  claims.messageDigest = MessageDigestIn(attributes.content);
  // The result is dropped; the call moves the reader on to the signature value.
  AlgorithmOf(signerInfo, "signature algorithm");
  claims.signature = signerInfo.Expect(TagOctetString, "signature value").content;

  // A signature may carry the issuers' certificates too, in any order, so the signer's is found by
  // serial number and issuer together; a serial number is unique just within one issuer.
  for (const Element& certificate : certificates) {
    Reader outerCertificate(certificate.content);
    Reader tbs(outerCertificate.Expect(TagSequence, "certificate body").content);
    Element field = tbs.Next("certificate serial number");
    // The version is tagged [0] and is left out of version 1 certificates, which then begin with
    // the serial number.
    if (field.tag == TagContext0) field = tbs.Next("certificate serial number");  // the version
    if (field.tag != TagInteger) Malformed("certificate serial number is not where it belongs");
    tbs.Expect(TagSequence, "certificate signature algorithm");
    const Element certificateIssuer = tbs.Expect(TagSequence, "certificate issuer");
    // Compares encoded bytes, tags and lengths included. An issuer with the same text in another
    // string type does not match.
    if (!Same(field.whole, serial.whole) || !Same(certificateIssuer.whole, issuer.whole)) continue;
    tbs.Expect(TagSequence, "certificate validity");
    claims.signer = CommonNameOf(tbs.Expect(TagSequence, "certificate subject").content);
    claims.certificate = certificate.whole;
    return claims;
  }
  Malformed("does not carry the signer's certificate");
}

std::vector<std::span<const std::uint8_t>> Image::SignedRanges() const {
  // The checksum, the certificate table's directory entry and the table
  // itself change when a file is signed, so the digest leaves them out.
  if (!IsSigned()) return {};
  // The ranges need the order checksum, directory entry, table; otherwise the unsigned
  // subtractions below wrap. With the checksum at 216, the entry at 296 and a table of 1000 bytes
  // at 5000 ending the file, they are 0 to 216, 220 to 296, 304 to 5000 and an empty one at 6000.
  const std::size_t checkSum = CheckSumOffset();
  const std::size_t entry = dataDirectories_ + DirectoryCertificates * DataDirectorySize;
  const std::size_t tableEnd = std::size_t{certificateOffset_} + certificateSize_;
  return {file_.subspan(0, checkSum), file_.subspan(checkSum + 4, entry - checkSum - 4),
          file_.subspan(entry + DataDirectorySize, certificateOffset_ - entry - DataDirectorySize),
          file_.subspan(tableEnd)};
}

}  // namespace peimage
