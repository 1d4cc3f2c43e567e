// A Windows executable (PE32 or PE32+) seen as a file: its headers, its
// sections and its resource tree, and a copy of it with one resource's data
// replaced.
//
// An installer for Windows is such an executable whose RCDATA resource
// "TFORM1" is its form description, so that is what inspection looks for and
// what stamping replaces. doc/pe-image.md describes the part of the format
// read and written here.
//
// Nothing in the file is trusted: every offset, size and count is checked
// against the file and against each other before it is used, the resource
// tree may be at most three levels deep and no directory or data entry may be
// reached twice. A file that fails a check raises platform::Exception with a
// message naming what is wrong. An Image keeps views into the file, never
// copies of its parts, so that what it holds stays a small multiple of the
// file whatever the file claims (doc/pe-image.md gives the bound).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace peimage {

// IMAGE_FILE_MACHINE_* and IMAGE_SUBSYSTEM_* values as the header holds them.
constexpr std::uint16_t MachineI386 = 0x014C;
constexpr std::uint16_t MachineAmd64 = 0x8664;
constexpr std::uint16_t SubsystemWindowsGui = 2;
constexpr std::uint16_t SubsystemWindowsCui = 3;

// The largest file read or written.
constexpr std::uint64_t MaxFileSize = 0x7FFFFFFF;

// Resource types by number (RT_*).
constexpr std::uint16_t ResourceTypeRcData = 10;
constexpr std::uint16_t ResourceTypeVersion = 16;
constexpr std::uint16_t ResourceTypeManifest = 24;

struct Section {
  std::string name;
  std::uint32_t virtualAddress;
  std::uint32_t virtualSize;
  std::uint32_t rawOffset;
  std::uint32_t rawSize;
  std::uint32_t characteristics;
};

// A resource's type or name: a number, or a text. A text is a view of its
// UTF-16 code units where the file holds them (little-endian, two bytes
// each): a name that a thousand entries share is still held once.
struct ResourceId {
  std::optional<std::uint16_t> number;
  std::span<const std::uint8_t> text;

  std::size_t Length() const { return text.size() / 2; }
  char16_t CodeUnit(std::size_t i) const;
  // "#10" for a number, the text itself for a text (code units outside
  // printable ASCII as \uXXXX).
  std::string Display() const;
  // Resources are looked up by name without regard to ASCII case.
  bool Matches(const std::string& asciiName) const;
  bool Matches(std::uint16_t id) const { return number && *number == id; }
  // The same number, or the same code units.
  bool operator==(const ResourceId& other) const;
};

struct Resource {
  ResourceId type;
  ResourceId name;
  std::uint16_t language;
  std::uint32_t codePage;
  std::uint32_t rva;
  std::uint32_t size;
  std::uint32_t fileOffset;  // where its data stands in the file
};

// What a version resource (VS_VERSIONINFO) says: the fixed part's file and
// product versions, and the texts of its first string table in their order
// ("ProductName", "FileVersion", ...), as UTF-8 in which control characters,
// backslashes and unpaired surrogates stand as \uXXXX.
struct VersionInfo {
  std::uint16_t fileVersion[4];
  std::uint16_t productVersion[4];
  std::vector<std::pair<std::string, std::string>> strings;
};

// What an executable's signature says, as views into the file: nothing of
// it verified. The algorithms are the DER contents of their OIDs.
struct SignedClaims {
  // The common name (CN) in the subject of the signing certificate, or
  // "(no common name)".
  std::string signer;
  // The image's digest that was signed (SpcIndirectDataContent's DigestInfo).
  std::span<const std::uint8_t> imageDigestAlgorithm;
  std::span<const std::uint8_t> imageDigest;
  // SpcIndirectDataContent without its tag and length: what the signed
  // attributes' message digest is the digest of.
  std::span<const std::uint8_t> signedContent;
  // The signer info: its digest algorithm, its signed attributes (whole,
  // tagged [0]; the signature is over them tagged as a SET), their message
  // digest, the signature and the signing certificate (whole).
  std::span<const std::uint8_t> signerDigestAlgorithm;
  std::span<const std::uint8_t> signedAttributes;
  std::span<const std::uint8_t> messageDigest;
  std::span<const std::uint8_t> signature;
  std::span<const std::uint8_t> certificate;
};

// What stamping sets in the version resource: the fixed part's file or
// product version (four 16-bit numbers, most significant first) and, in
// every string table, the text that goes with it ("FileVersion",
// "ProductVersion") as "A.B.C.D". Nothing that is not given.
struct VersionSetting {
  std::optional<std::array<std::uint16_t, 4>> file;
  std::optional<std::array<std::uint16_t, 4>> product;
};

class Image {
 public:
  // Reads and checks the headers, the section table and the resource tree.
  explicit Image(std::span<const std::uint8_t> file);

  // True when the file begins as an executable does ("MZ" and a PE
  // signature where the DOS header says); such a file is not a form
  // description.
  static bool LooksLikeExecutable(std::span<const std::uint8_t> file);

  bool Is64() const { return is64_; }
  std::uint16_t Machine() const { return machine_; }
  std::uint16_t Subsystem() const { return subsystem_; }
  std::uint32_t CheckSum() const { return checkSum_; }
  std::uint32_t SizeOfImage() const { return sizeOfImage_; }
  // Where the checksum field stands in the file.
  std::uint32_t CheckSumOffset() const;
  const std::vector<Section>& Sections() const { return sections_; }
  const std::vector<Resource>& Resources() const { return resources_; }
  // True when the file carries an Authenticode signature (a certificate
  // table).
  bool IsSigned() const { return certificateSize_ != 0; }
  // The common name (CN) in the subject of the certificate that signed the
  // file, read from the first entry of the certificate table (a PKCS#7
  // SignedData), or nothing when the file is not signed. The signature is
  // not verified: this names who claims to have signed. Raises on a table
  // that does not read as a signature; a subject without a common name gives
  // "(no common name)".
  std::optional<std::string> Signer() const;
  // What the signature says, read from the same entry as Signer, or nothing
  // when the file is not signed. Raises as Signer does, and on a signature
  // whose content is no image digest or whose signer info lacks its signed
  // attributes or their message digest.
  std::optional<SignedClaims> Signature() const;
  // The parts of a signed file that its Authenticode digest covers, in
  // order: all of it but the header checksum, the certificate table's
  // directory entry and the certificate table.
  std::vector<std::span<const std::uint8_t>> SignedRanges() const;

  // The version resource, or nothing when the file has none. Raises on one
  // that does not read, and on more than one (Windows picks one by the
  // user's language).
  std::optional<VersionInfo> Version() const;

  // The resource of that type and name, or nothing. Raises when the file
  // carries it in more than one language: Windows picks one by the user's
  // language, so no single copy is the one that runs.
  const Resource* Find(std::uint16_t type, const std::string& name) const;
  std::span<const std::uint8_t> DataOf(const Resource& resource) const;

  // The execution level that the manifest resource requests ("asInvoker",
  // "requireAdministrator", ...), or nothing when there is no manifest or it
  // names none.
  std::optional<std::string> RequestedExecutionLevel() const;

  // A copy of the whole file in which the RCDATA resource `name` holds
  // `data` and everything else is kept: the resource section is written anew
  // and the sections after it move with it, the image size and the header
  // checksum are computed again. With stripSignature a certificate table is
  // dropped; without it a signed file is refused (the signature could not
  // stay valid). The copy is at most the file, plus `data`, plus alignment
  // padding; a layout that cannot be rebuilt within that (headers inside a
  // section, sections or resource data that overlap) or not soundly (a data
  // directory other than the resources inside the resource section) is
  // refused with the reason. The debug entries' addresses and file offsets
  // follow their data where it moves; any other directory that holds
  // addresses of what moves is refused by name. A `version` to set rewrites
  // the version resource too (refused when there is none, or more than one).
  std::vector<std::uint8_t> WithRcData(const std::string& name, std::span<const std::uint8_t> data,
                                       bool stripSignature,
                                       const VersionSetting& version = {}) const;

 private:
  // Stamping (stamp.cpp) lays its copy out from the fields read here.
  friend class Stamper;
  std::optional<std::uint32_t> FileOffsetOf(std::uint32_t rva, std::uint32_t size) const;
  void ReadResources();
  struct Reached {
    std::set<std::uint32_t> directories;
    std::vector<std::uint32_t> dataEntries;
  };
  void ReadResourceDirectory(std::uint32_t offset, int level, Resource& path, Reached& reached);
  void CheckCertificateTable() const;
  void RequireSeparateAddresses() const;
  std::uint64_t RequireStampableLayout(std::uint64_t fileSize) const;
  void RequireNoDirectoryIn(const Section& resources) const;
  void RequireMovableDirectories(const Section& resources, std::uint64_t oldEnd) const;
  ResourceId ReadResourceId(std::uint32_t entry) const;
  // The one version resource, or nullptr; raises on more than one.
  const Resource* VersionResource() const;

  std::span<const std::uint8_t> file_;
  bool is64_ = false;
  std::uint16_t machine_ = 0;
  std::uint16_t subsystem_ = 0;
  std::uint32_t peOffset_ = 0;
  std::uint32_t optionalHeader_ = 0;   // file offset of the optional header
  std::uint32_t sectionTable_ = 0;     // file offset of the section table
  std::uint32_t headersEnd_ = 0;       // the end of the section table
  std::uint32_t dataDirectories_ = 0;  // file offset of the data directories
  std::uint32_t dataDirectoryCount_ = 0;
  std::uint32_t sectionAlignment_ = 0;
  std::uint32_t fileAlignment_ = 0;
  std::uint32_t sizeOfImage_ = 0;
  std::uint32_t checkSum_ = 0;
  std::uint32_t certificateOffset_ = 0;
  std::uint32_t certificateSize_ = 0;
  std::vector<Section> sections_;
  std::vector<Resource> resources_;
  // The resource tree's root: its section's index and the root's file offset;
  // and how far the tree may reach from the root, to its section's end.
  std::optional<std::size_t> resourceSection_;
  std::uint32_t resourceRoot_ = 0;
  std::uint32_t resourceTreeSize_ = 0;
};

// The PE header checksum of a file whose checksum field stands at
// `checkSumOffset` (that field counts as zero).
std::uint32_t ComputeCheckSum(std::span<const std::uint8_t> file, std::uint32_t checkSumOffset);

}  // namespace peimage
