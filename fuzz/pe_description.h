// A compact description of a Windows executable, read from fuzz input, and
// the executable it lays out. Random bytes rarely make a resource tree that
// reads; read as a description, every input is an executable with headers,
// sections and a tree that hold together, so that mutations reach the
// stamper instead of the reader's first checks. The fields still take odd
// values now and then (alignments of 0 or 2 GiB, sections over the headers,
// data entries shared or pointing anywhere, a certificate table anywhere).
//
// The format, little-endian, every field read past the input's end is 0:
//
//   u8  flags      1 PE32+, 2 console, 4 manifest, 8 certificate table,
//                  16 debug directory, 32 other directories, 64 COFF symbol
//                  table, 128 a DOS stub (PE header at 0x80, else 0x40)
//   u8  machine    0 as the kind says, 1 i386, 2 x86-64, else that byte
//   u8  file alignment, u8 section alignment: an index into Alignments
//                  (the last index: a u32 of its own follows)
//   u8  headers    SizeOfHeaders: 0 the headers rounded up, else 64 times it
//   u8  directories  their count; above 16 it is 16
//   u8  manifest   (flag 4) which requestedExecutionLevel, see Manifests
//   u8  certificate  (flag 8) 0 appended, 1 at a u32 offset with a u16 size,
//                  2 at a u32 offset running to the end of the file (the
//                  offsets taken modulo the file's size), 3 appended and
//                  followed by other bytes
//   u8  sections   count, modulo 9; each:
//       u8  kind   bits 0-2 the name (SectionNames), 8 discardable, 16 holds
//                  the resource tree (the first such one does), 32 code,
//                  64 a u32 raw offset follows, 128 a u32 address follows
//       u16 size   bytes of its own (after the tree, for the resource section)
//       u8  shape  bits 0-1 virtual size: size, size plus a u16, 0, half;
//                  4 raw size left unaligned; 8 no bytes in the file
//   u8  resource directory  bits 0-1: 0 the tree's root, 1 the root plus a
//                  u16, 2 a u32 address, 3 none; 4 the tree follows the
//                  section's own bytes instead of beginning it; 8 stamp
//                  without stripping the signature
//   u8  types      count, modulo 6; each an id, then
//       u8  names  count, modulo 5; each an id, then
//           u8 languages  count (255: a u16 count follows); each:
//               u8 data   bits 0-2: 0 new bytes of a u16 size, 1 the previous
//                         data entry itself, 2 a new entry for the previous
//                         bytes, 3 section address plus a u16 and a u16 size,
//                         4 new bytes of a u32 size, 5 a u32 address and a
//                         u32 size, 6 and 7 new bytes of a u8 size; 128 a u16
//                         language follows (else 0x409 and on)
//   an id: u8 0 a number from ResourceNumbers by a u8, 1 a u16 number,
//          2 "TFORM1", 3 "tform1", 4 a u8 length and that many bytes,
//          5 a u16 length of 'A's, 6 the previous text again (its one copy)
//   u8  patches    count, modulo 5; each a u32 offset (modulo the file's size)
//                  and the u8 to write there once the file is laid out: what
//                  the layout keeps consistent, a patch can still break
//
// The laid-out file is bounded (MaxFileSize, and 64 times the description
// plus 4 KiB for the headers): a description beyond that is passed over, so
// that neither memory nor time per input grows without bound.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fuzz {

class DescriptionReader {
 public:
  DescriptionReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | U8() << 8); }
  std::uint32_t U32() {
    const std::uint32_t low = U16();
    return low | std::uint32_t{U16()} << 16;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

inline constexpr std::size_t MaxFileSize = 4u << 20;
inline constexpr std::uint32_t Alignments[] = {0x200,   0x1000, 0x200,  0x400, 0x1000, 0x80,
                                               0x10000, 0x200,  0x1000, 0,     1,      0x80000000,
                                               0x300,   0x20,   2 /* the last: a u32 follows */};
inline constexpr const char* SectionNames[] = {".text",  ".data",    ".rdata", ".rsrc",
                                               ".reloc", ".debug_i", ".bss",   ".tls"};
inline constexpr std::uint16_t ResourceNumbers[] = {10, 24, 3, 14, 16, 6, 1, 0};
inline constexpr const char* Manifests[] = {"asInvoker", "requireAdministrator", "highestAvailable",
                                            "", nullptr /* unterminated */};

struct LaidOut {
  std::vector<std::uint8_t> file;
  bool ok = false;  // false: the description was passed over
  bool stripSignature = true;
};

namespace detail {

inline void Le16(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
  if (at + 2 > f.size()) return;
  f[at] = static_cast<std::uint8_t>(v);
  f[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Le32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
  Le16(f, at, v & 0xFFFF);
  Le16(f, at + 2, v >> 16);
}
inline std::uint64_t Up(std::uint64_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}
// Alignments that are usable for laying out; odd ones are only written.
inline std::uint32_t Usable(std::uint32_t alignment, std::uint32_t otherwise) {
  return alignment >= 16 && alignment <= 0x10000 && (alignment & (alignment - 1)) == 0 ? alignment
                                                                                       : otherwise;
}

struct Id {
  std::optional<std::uint16_t> number;
  std::u16string text;
  bool shareText = false;  // the previous text's copy, not one of its own
};

struct Language {
  std::uint16_t id = 0;
  int mode = 0;
  std::uint32_t blobSize = 0;       // new bytes
  std::uint32_t rva = 0, size = 0;  // given outright
  bool relative = false;            // rva counts from the section's address
  std::size_t blob = 0;             // index of its bytes (modes 0, 2, 4, 6)
  std::size_t entry = 0;            // index of its data entry
};

struct Name {
  Id id;
  std::vector<Language> languages;
};

struct Type {
  Id id;
  std::vector<Name> names;
};

struct SectionPlan {
  std::string name;
  std::uint32_t characteristics = 0;
  bool holdsTree = false;
  std::optional<std::uint32_t> rawOffset, address;
  std::uint32_t ownSize = 0;
  int virtualMode = 0;
  std::uint32_t virtualExtra = 0;
  bool unaligned = false, noRaw = false;
  // Laid out:
  std::uint64_t contentSize = 0, rawSize = 0, virtualSize = 0, offset = 0, va = 0;
};

inline Id ReadId(DescriptionReader& in, const std::u16string& previousText, std::size_t& budget) {
  Id id;
  switch (in.U8() % 7) {
    case 0: id.number = ResourceNumbers[in.U8() % std::size(ResourceNumbers)]; break;
    case 1: id.number = in.U16(); break;
    case 2: id.text = u"TFORM1"; break;
    case 3: id.text = u"tform1"; break;
    case 4: {
      const std::uint8_t length = in.U8();
      for (int i = 0; i < length; ++i) id.text += static_cast<char16_t>(in.U8());
      break;
    }
    case 5: {
      const std::uint16_t length = in.U16();
      if (budget < 2u * length) break;  // too large: a number instead
      budget -= 2u * length;
      id.text.assign(length, u'A');
      break;
    }
    default:
      id.text = previousText;
      id.shareText = !previousText.empty();
      break;
  }
  if (!id.number && id.text.empty()) id.number = 1;
  return id;
}

// Reading the description, then laying the executable out from it, then
// writing its bytes: what these phases of LayOut share.
struct Plan {
  Plan(const std::uint8_t* data, std::size_t size)
      : in(data, size),
        limit(std::min<std::size_t>(MaxFileSize, 64 * size + 4096)),
        budget(limit) {}
  // Takes `bytes` of what the file may still take; false if they do not fit.
  bool Take(std::uint64_t bytes) {
    if (bytes > budget) return false;
    budget -= static_cast<std::size_t>(bytes);
    return true;
  }
  std::size_t CoffAt() const { return peOffset + 4; }
  std::size_t OptionalAt() const { return CoffAt() + 20; }
  std::size_t DirectoriesAt() const { return OptionalAt() + (is64 ? 112 : 96); }

  DescriptionReader in;
  const std::size_t limit;
  std::size_t budget;  // what the file may still take

  // The headers as described.
  std::uint8_t flags = 0;
  bool is64 = false;
  std::uint16_t machine = 0;
  std::uint32_t fileAlignment = 0, sectionAlignment = 0;
  std::uint32_t fa = 0, sa = 0;  // the alignments laid out with
  std::uint8_t headersChoice = 0;
  std::uint32_t directoryCount = 0;
  int manifest = -1, certificateMode = -1;
  std::uint32_t certificateOffset = 0, certificateSize = 0;
  std::vector<SectionPlan> sections;
  std::optional<std::size_t> treeSection;
  int directoryMode = 0;
  bool treeAfterOwn = false, stripSignature = true;
  std::uint32_t directoryValue = 0;

  // The resource tree as described.
  std::vector<Type> types;
  std::vector<std::uint32_t> blobs;  // sizes of the data blobs
  std::size_t entries = 0;
  std::string manifestText;

  // Laid out.
  std::uint32_t peOffset = 0, optionalSize = 0, sizeOfHeaders = 0;
  std::uint64_t headersEnd = 0;
  std::uint64_t lead = 0;  // where the root stands in its section
  std::vector<std::uint32_t> nameDirectories, languageDirectories;
  std::uint64_t dataEntries = 0;
  std::vector<std::uint64_t> textOffsets;  // per text id, in visiting order
  std::vector<std::uint64_t> blobOffsets;
  std::uint64_t treeSize = 0;
  std::uint64_t symbolsAt = 0, fileSize = 0;
};

inline std::uint16_t MachineFor(std::uint8_t choice, bool is64) {
  return choice == 0   ? (is64 ? 0x8664 : 0x14C)
         : choice == 1 ? 0x14C
         : choice == 2 ? 0x8664
                       : choice;
}

inline std::uint32_t ReadAlignment(DescriptionReader& in) {
  const std::size_t index = in.U8() % std::size(Alignments);
  return index + 1 == std::size(Alignments) ? in.U32() : Alignments[index];
}

inline void ReadHeaderChoices(Plan& plan) {
  DescriptionReader& in = plan.in;
  plan.flags = in.U8();
  plan.is64 = plan.flags & 1;
  plan.machine = MachineFor(in.U8(), plan.is64);
  plan.fileAlignment = ReadAlignment(in);
  plan.sectionAlignment = ReadAlignment(in);
  plan.fa = Usable(plan.fileAlignment, 0x200);
  plan.sa = Usable(plan.sectionAlignment, 0x1000);
  plan.headersChoice = in.U8();
  plan.directoryCount = std::min<std::uint32_t>(in.U8(), 16);
  if (plan.flags & 4) plan.manifest = in.U8() % std::size(Manifests);
  if (plan.flags & 8) plan.certificateMode = in.U8() % 4;
  if (plan.certificateMode == 1) {
    plan.certificateOffset = in.U32();
    plan.certificateSize = in.U16();
  }
  if (plan.certificateMode == 2) plan.certificateOffset = in.U32();
}

inline void ReadSections(Plan& plan) {
  DescriptionReader& in = plan.in;
  plan.sections.resize(in.U8() % 9);
  for (std::size_t i = 0; i < plan.sections.size(); ++i) {
    SectionPlan& s = plan.sections[i];
    const std::uint8_t kind = in.U8();
    s.name = SectionNames[kind & 7];
    s.characteristics = (kind & 32) ? 0x60000020 : 0x40000040;
    if (kind & 8) s.characteristics |= 0x02000000;
    if ((kind & 16) && !plan.treeSection) plan.treeSection = i, s.holdsTree = true;
    if (kind & 64) s.rawOffset = in.U32();
    if (kind & 128) s.address = in.U32();
    s.ownSize = in.U16();
    const std::uint8_t shape = in.U8();
    s.virtualMode = shape & 3;
    if (s.virtualMode == 1) s.virtualExtra = in.U16();
    s.unaligned = shape & 4;
    s.noRaw = (shape & 8) && !s.holdsTree;
  }
}

inline void ReadResourceDirectoryChoice(Plan& plan) {
  const std::uint8_t choice = plan.in.U8();
  plan.directoryMode = choice & 3;
  plan.treeAfterOwn = choice & 4;
  plan.stripSignature = !(choice & 8);
  plan.directoryValue = plan.directoryMode == 1   ? plan.in.U16()
                        : plan.directoryMode == 2 ? plan.in.U32()
                                                  : 0;
}

// What reading the tree carries from one entry to the next.
struct TreeReading {
  std::u16string previousText;
  std::optional<std::size_t> lastBlob, lastEntry;
  std::size_t languageCount = 0;
};

// Modes 3 and 5 point at data of their own choosing; the others at a blob.
inline bool GivenOutright(const Language& language) {
  return language.mode == 3 || language.mode == 5;
}

inline Id ReadTreeId(Plan& plan, TreeReading& reading) {
  Id id = ReadId(plan.in, reading.previousText, plan.budget);
  if (!id.text.empty()) reading.previousText = id.text;
  return id;
}

inline void ReadDataSource(DescriptionReader& in, Language& language) {
  switch (language.mode) {
    case 0: language.blobSize = in.U16(); break;
    case 3:
      language.relative = true;
      language.rva = in.U16();
      language.size = in.U16();
      break;
    case 4: language.blobSize = in.U32(); break;
    case 5:
      language.rva = in.U32();
      language.size = in.U32();
      break;
    case 6:
    case 7: language.blobSize = in.U8(); break;
    default: break;
  }
}

// A data entry of the language's own, and its blob unless it shares the
// previous one or gives its data outright.
inline bool AddDataEntry(Plan& plan, TreeReading& reading, Language& language) {
  if (!plan.Take(16)) return false;
  language.entry = plan.entries++;
  reading.lastEntry = language.entry;
  if (language.mode == 2) {
    language.blob = *reading.lastBlob;
    return true;
  }
  if (GivenOutright(language)) return true;
  if (!plan.Take(Up(language.blobSize, 8))) return false;
  language.blob = plan.blobs.size();
  plan.blobs.push_back(language.blobSize);
  reading.lastBlob = language.blob;
  return true;
}

inline bool ReadLanguage(Plan& plan, TreeReading& reading, Language& language, std::uint32_t l) {
  const std::uint8_t choice = plan.in.U8();
  language.id = (choice & 128) ? plan.in.U16() : static_cast<std::uint16_t>(0x409 + l);
  language.mode = choice & 7;
  // Sharing what is not there yet: new bytes instead.
  if (language.mode == 1 && !reading.lastEntry) language.mode = 0;
  if (language.mode == 2 && !reading.lastBlob) language.mode = 0;
  ReadDataSource(plan.in, language);
  if (language.mode == 1) {
    language.entry = *reading.lastEntry;
    return true;
  }
  return AddDataEntry(plan, reading, language);
}

inline bool ReadLanguages(Plan& plan, TreeReading& reading, Name& name) {
  std::uint32_t count = plan.in.U8();
  if (count == 255) count = plan.in.U16();
  // Each language entry takes 8 bytes of the tree and at least a byte of
  // the description; the count is kept to what the rest could describe.
  if (reading.languageCount + count > 16384 || !plan.Take(8u * count)) return false;
  reading.languageCount += count;
  name.languages.resize(count);
  for (std::uint32_t l = 0; l < count; ++l)
    if (!ReadLanguage(plan, reading, name.languages[l], l)) return false;
  return true;
}

// The resource tree: ids, and for each language where its data comes from.
inline bool ReadTree(Plan& plan) {
  plan.types.resize(plan.in.U8() % 6);
  TreeReading reading;
  for (Type& type : plan.types) {
    type.id = ReadTreeId(plan, reading);
    type.names.resize(plan.in.U8() % 5);
    for (Name& name : type.names) {
      name.id = ReadTreeId(plan, reading);
      if (!ReadLanguages(plan, reading, name)) return false;
    }
  }
  return true;
}

inline std::string ManifestText(int manifest) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
      "<trustInfo><security><requestedPrivileges><requestedExecutionLevel level=";
  text += Manifests[manifest] ? std::string("\"") + Manifests[manifest] + "\" uiAccess=\"false\"/>"
                              : std::string("'asInvoker");
  if (Manifests[manifest]) text += "</requestedPrivileges></security></trustInfo></assembly>\n";
  return text;
}

// The manifest, if described, as the tree's last type with the last blob.
inline bool AddManifest(Plan& plan) {
  if (plan.manifest < 0) return true;
  plan.manifestText = ManifestText(plan.manifest);
  Type type;
  type.id.number = 24;
  Name name;
  name.id.number = 1;
  Language language;
  language.id = 0x409;
  language.blobSize = static_cast<std::uint32_t>(plan.manifestText.size());
  language.entry = plan.entries++;
  language.blob = plan.blobs.size();
  plan.blobs.push_back(language.blobSize);
  name.languages.push_back(language);
  type.names.push_back(name);
  plan.types.push_back(type);
  return plan.Take(16 + 8 * 4 + 16 + Up(plan.manifestText.size(), 8));
}

// Where the headers end, and where sections start by default.
inline void PlaceHeaders(Plan& plan) {
  plan.peOffset = (plan.flags & 128) ? 0x80 : 0x40;
  plan.optionalSize = (plan.is64 ? 112 : 96) + 8 * plan.directoryCount;
  plan.headersEnd = plan.peOffset + 4 + 20 + plan.optionalSize +
                    40 * static_cast<std::uint64_t>(plan.sections.size());
  plan.sizeOfHeaders = plan.headersChoice == 0
                           ? static_cast<std::uint32_t>(Up(plan.headersEnd, plan.fa))
                           : plan.headersChoice * 64u;
}

// The root's gap over the headers, when its section starts inside them.
inline std::uint64_t TreeGap(const Plan& plan, std::uint32_t rootSize) {
  if (!plan.treeSection) return 0;
  const SectionPlan& s = plan.sections[*plan.treeSection];
  if (!s.rawOffset || *s.rawOffset + plan.lead + rootSize >= plan.headersEnd) return 0;
  return plan.headersEnd - *s.rawOffset - plan.lead - rootSize;
}

inline std::uint64_t PlaceDirectories(Plan& plan, std::uint64_t cursor) {
  for (const Type& type : plan.types) {
    plan.nameDirectories.push_back(static_cast<std::uint32_t>(cursor));
    cursor += 16 + 8 * type.names.size();
  }
  for (const Type& type : plan.types)
    for (const Name& name : type.names) {
      plan.languageDirectories.push_back(static_cast<std::uint32_t>(cursor));
      cursor += 16 + 8 * name.languages.size();
    }
  return cursor;
}

// Each text id's offset, in visiting order; a shared text, its one copy's.
inline std::uint64_t PlaceTexts(Plan& plan, std::uint64_t cursor) {
  std::uint64_t previousTextAt = 0;
  const auto placeText = [&](const Id& id) {
    if (id.number) return;
    if (!id.shareText) {
      previousTextAt = cursor;
      cursor += 2 + 2 * id.text.size();
    }
    plan.textOffsets.push_back(previousTextAt);
  };
  for (const Type& type : plan.types) {
    placeText(type.id);
    for (const Name& name : type.names) placeText(name.id);
  }
  return cursor;
}

inline std::uint64_t PlaceBlobs(Plan& plan, std::uint64_t cursor) {
  for (const std::uint32_t blob : plan.blobs) {
    cursor = Up(cursor, 8);
    plan.blobOffsets.push_back(cursor);
    cursor += blob;
  }
  return cursor;
}

// The tree's size, offsets counting from its root: the root, its gap over
// the headers when the section starts inside them, the other directories,
// the data entries, the names, then the data.
inline bool PlaceTree(Plan& plan) {
  const std::uint32_t rootSize = 16 + 8 * static_cast<std::uint32_t>(plan.types.size());
  plan.lead = plan.treeSection && plan.treeAfterOwn ? plan.sections[*plan.treeSection].ownSize : 0;
  std::uint64_t cursor = PlaceDirectories(plan, rootSize + TreeGap(plan, rootSize));
  plan.dataEntries = cursor;
  cursor += 16 * plan.entries;
  cursor = PlaceTexts(plan, cursor);
  plan.treeSize = PlaceBlobs(plan, cursor);
  return plan.treeSize <= plan.limit;
}

inline void SizeSection(SectionPlan& s, std::uint64_t treeSize, std::uint32_t fa) {
  s.contentSize = s.ownSize + (s.holdsTree ? treeSize : 0);
  s.rawSize = s.noRaw ? 0 : s.unaligned ? s.contentSize : Up(s.contentSize, fa);
  s.virtualSize = s.virtualMode == 0   ? s.contentSize
                  : s.virtualMode == 1 ? s.contentSize + s.virtualExtra
                  : s.virtualMode == 2 ? 0
                                       : s.contentSize / 2;
}

// Sections: in the file and in memory one after the other, unless placed.
inline bool PlaceSections(Plan& plan) {
  const std::uint64_t headers = std::max<std::uint64_t>(plan.headersEnd, plan.sizeOfHeaders);
  std::uint64_t fileCursor = Up(headers, plan.fa);
  std::uint64_t memoryCursor = Up(headers, plan.sa);
  plan.fileSize = fileCursor;
  for (SectionPlan& s : plan.sections) {
    SizeSection(s, plan.treeSize, plan.fa);
    s.offset = s.noRaw ? 0 : s.rawOffset ? *s.rawOffset : fileCursor;
    s.va = s.address ? *s.address : memoryCursor;
    if (!s.noRaw && !s.rawOffset) fileCursor = Up(fileCursor + s.rawSize, plan.fa);
    if (!s.address)
      memoryCursor =
          Up(memoryCursor + std::max(s.virtualSize, s.rawSize) + (s.rawSize == 0), plan.sa);
    if (!s.noRaw) plan.fileSize = std::max(plan.fileSize, Up(s.offset + s.rawSize, plan.fa));
    if (plan.fileSize > plan.limit || s.va > 0xFFFFFFFF || s.virtualSize > 0xFFFFFFFF) return false;
  }
  return true;
}

inline void PlaceCertificate(Plan& plan) {
  if (plan.certificateMode == 1) {
    plan.certificateOffset =
        static_cast<std::uint32_t>(plan.certificateOffset % (plan.fileSize + 1));
  } else if (plan.certificateMode == 0 || plan.certificateMode == 3) {
    plan.fileSize = Up(plan.fileSize, 8);
    plan.certificateOffset = static_cast<std::uint32_t>(plan.fileSize);
    plan.certificateSize = 0x300;
    plan.fileSize += plan.certificateSize + (plan.certificateMode == 3 ? 16 : 0);
  } else if (plan.certificateMode == 2) {
    plan.certificateOffset = static_cast<std::uint32_t>(plan.certificateOffset % plan.fileSize);
    plan.certificateSize = static_cast<std::uint32_t>(plan.fileSize - plan.certificateOffset);
  }
}

// What follows the sections: the COFF symbol table, then the certificates.
inline bool PlaceTrailer(Plan& plan) {
  plan.symbolsAt = plan.fileSize;
  if (plan.flags & 64) plan.fileSize += 18 + 4;
  PlaceCertificate(plan);
  return plan.fileSize <= plan.limit;
}

// Each section's own bytes: a pattern that tells sections apart.
inline void WriteSectionBytes(const Plan& plan, std::vector<std::uint8_t>& f) {
  for (std::size_t i = 0; i < plan.sections.size(); ++i) {
    const SectionPlan& s = plan.sections[i];
    if (s.noRaw) continue;
    const std::uint64_t own = s.offset + (s.holdsTree && !plan.treeAfterOwn ? plan.treeSize : 0);
    for (std::uint64_t b = 0; b < s.ownSize && own + b < f.size(); ++b)
      f[own + b] = static_cast<std::uint8_t>(0x11 * (i + 1) + b);
  }
}

// The file's bytes of the tree, at offsets counting from its root.
struct TreeBytes {
  std::size_t At(std::uint64_t offset) const { return static_cast<std::size_t>(root + offset); }
  void Put16(std::uint64_t offset, std::uint32_t v) { Le16(f, At(offset), v); }
  void Put32(std::uint64_t offset, std::uint32_t v) { Le32(f, At(offset), v); }

  std::vector<std::uint8_t>& f;
  std::uint64_t root;
};

// Named entries first, as Windows expects; the description's order
// otherwise. A tree whose entries the description gave in another order
// keeps that order (the reader does not care).
template <typename Items>
std::size_t NamedCount(const Items& items) {
  return std::count_if(items.begin(), items.end(),
                       [](const auto& item) { return !item.id.number; });
}

inline void WriteDirectoryCounts(TreeBytes& tree, std::uint64_t offset, std::size_t named,
                                 std::size_t numbered) {
  tree.Put16(offset + 12, static_cast<std::uint32_t>(named));
  tree.Put16(offset + 14, static_cast<std::uint32_t>(numbered));
}

// An entry's id: its number, or where its text is (the texts taken in
// visiting order, counted by `text`).
inline std::uint32_t IdWord(const Plan& plan, const Id& id, std::size_t& text) {
  return id.number ? std::uint32_t{*id.number}
                   : static_cast<std::uint32_t>(plan.textOffsets[text++]) | 0x80000000u;
}

inline void WriteDataEntry(const Plan& plan, TreeBytes& tree, const Language& language,
                           std::uint64_t entry) {
  const SectionPlan& s = plan.sections[*plan.treeSection];
  std::uint32_t rva = language.rva, length = language.size;
  if (language.relative) rva += static_cast<std::uint32_t>(s.va);
  if (!GivenOutright(language)) {
    rva = static_cast<std::uint32_t>(s.va + plan.lead + plan.blobOffsets[language.blob]);
    length = plan.blobs[language.blob];
  }
  tree.Put32(entry, rva);
  tree.Put32(entry + 4, length);
  tree.Put32(entry + 8, 1252);
}

inline void WriteLanguageDirectory(const Plan& plan, TreeBytes& tree, const Name& name,
                                   std::uint64_t languages) {
  WriteDirectoryCounts(tree, languages, 0, name.languages.size());
  for (std::size_t l = 0; l < name.languages.size(); ++l) {
    const Language& language = name.languages[l];
    tree.Put32(languages + 16 + 8 * l, language.id);
    const std::uint64_t entry = plan.dataEntries + 16 * language.entry;
    tree.Put32(languages + 16 + 8 * l + 4, static_cast<std::uint32_t>(entry));
    // A shared entry is written once, by the language that owns it.
    if (language.mode != 1) WriteDataEntry(plan, tree, language, entry);
  }
}

inline void WriteDirectories(const Plan& plan, TreeBytes& tree) {
  const std::vector<Type>& types = plan.types;
  WriteDirectoryCounts(tree, 0, NamedCount(types), types.size() - NamedCount(types));
  std::size_t text = 0, nameIndex = 0;
  for (std::size_t t = 0; t < types.size(); ++t) {
    const Type& type = types[t];
    const std::uint64_t names = plan.nameDirectories[t];
    tree.Put32(16 + 8 * t, IdWord(plan, type.id, text));
    tree.Put32(16 + 8 * t + 4, plan.nameDirectories[t] | 0x80000000u);
    WriteDirectoryCounts(tree, names, NamedCount(type.names),
                         type.names.size() - NamedCount(type.names));
    for (std::size_t n = 0; n < type.names.size(); ++n, ++nameIndex) {
      const Name& name = type.names[n];
      const std::uint64_t languages = plan.languageDirectories[nameIndex];
      tree.Put32(names + 16 + 8 * n, IdWord(plan, name.id, text));
      tree.Put32(names + 16 + 8 * n + 4, plan.languageDirectories[nameIndex] | 0x80000000u);
      WriteLanguageDirectory(plan, tree, name, languages);
    }
  }
}

// The texts, in the order their ids were numbered.
inline void WriteTexts(const Plan& plan, TreeBytes& tree) {
  const auto writeText = [&](const Id& id, std::uint64_t offset) {
    tree.Put16(offset, static_cast<std::uint32_t>(id.text.size()));
    for (std::size_t c = 0; c < id.text.size(); ++c) tree.Put16(offset + 2 + 2 * c, id.text[c]);
  };
  std::size_t text = 0;
  for (const Type& type : plan.types) {
    if (!type.id.number) writeText(type.id, plan.textOffsets[text++]);
    for (const Name& name : type.names)
      if (!name.id.number) writeText(name.id, plan.textOffsets[text++]);
  }
}

// The data: the manifest's text, else a pattern that tells blobs apart.
inline void WriteBlobs(const Plan& plan, TreeBytes& tree) {
  for (std::size_t b = 0; b < plan.blobs.size(); ++b) {
    const bool isManifest = plan.manifest >= 0 && b + 1 == plan.blobs.size();
    for (std::uint32_t i = 0; i < plan.blobs[b]; ++i) {
      const std::size_t where = tree.At(plan.blobOffsets[b] + i);
      if (where >= tree.f.size()) break;
      tree.f[where] = isManifest ? static_cast<std::uint8_t>(plan.manifestText[i])
                                 : static_cast<std::uint8_t>(b * 31 + i);
    }
  }
}

inline void WriteTree(const Plan& plan, std::vector<std::uint8_t>& f) {
  if (!plan.treeSection) return;
  TreeBytes tree{f, plan.sections[*plan.treeSection].offset + plan.lead};
  WriteDirectories(plan, tree);
  WriteTexts(plan, tree);
  WriteBlobs(plan, tree);
}

inline void WriteFileHeader(const Plan& plan, std::vector<std::uint8_t>& f) {
  f[0] = 'M';
  f[1] = 'Z';
  Le32(f, 0x3C, plan.peOffset);
  f[plan.peOffset] = 'P';
  f[plan.peOffset + 1] = 'E';
  f[plan.peOffset + 2] = f[plan.peOffset + 3] = 0;
  const std::size_t coff = plan.CoffAt();
  Le16(f, coff, plan.machine);
  Le16(f, coff + 2, static_cast<std::uint32_t>(plan.sections.size()));
  if (plan.flags & 64) {
    Le32(f, coff + 8, static_cast<std::uint32_t>(plan.symbolsAt));
    Le32(f, coff + 12, 1);
  }
  Le16(f, coff + 16, plan.optionalSize);
  Le16(f, coff + 18, plan.is64 ? 0x22 : 0x102);
}

inline void WriteOptionalHeader(const Plan& plan, std::vector<std::uint8_t>& f) {
  const std::size_t optional = plan.OptionalAt();
  Le16(f, optional, plan.is64 ? 0x20B : 0x10B);
  std::uint64_t code = 0, initialised = 0, imageEnd = Up(plan.sizeOfHeaders, plan.sa);
  for (const SectionPlan& s : plan.sections) {
    ((s.characteristics & 0x20) ? code : initialised) += s.rawSize;
    imageEnd = std::max(imageEnd, Up(s.va + std::max(s.virtualSize, s.rawSize), plan.sa));
  }
  Le32(f, optional + 4, static_cast<std::uint32_t>(code));
  Le32(f, optional + 8, static_cast<std::uint32_t>(initialised));
  if (!plan.sections.empty())
    Le32(f, optional + 16, static_cast<std::uint32_t>(plan.sections[0].va));
  Le32(f, optional + 32, plan.sectionAlignment);
  Le32(f, optional + 36, plan.fileAlignment);
  Le16(f, optional + 40, 4);
  Le16(f, optional + 48, 4);
  Le32(f, optional + 56, static_cast<std::uint32_t>(imageEnd));
  Le32(f, optional + 60, plan.sizeOfHeaders);
  Le16(f, optional + 68, (plan.flags & 2) ? 3 : 2);
  Le32(f, optional + (plan.is64 ? 108 : 92), plan.directoryCount);
}

// A directory beyond the described count is not written.
inline void SetDirectory(const Plan& plan, std::vector<std::uint8_t>& f, std::uint32_t index,
                         std::uint32_t address, std::uint32_t length) {
  if (index >= plan.directoryCount) return;
  Le32(f, plan.DirectoriesAt() + 8 * index, address);
  Le32(f, plan.DirectoriesAt() + 8 * index + 4, length);
}

// The section of that name, else the first; null without sections.
inline const SectionPlan* SectionNamed(const Plan& plan, const char* name) {
  for (const SectionPlan& s : plan.sections)
    if (s.name == name) return &s;
  return plan.sections.empty() ? nullptr : &plan.sections.front();
}

inline void WriteResourceDirectory(const Plan& plan, std::vector<std::uint8_t>& f) {
  if (!plan.treeSection || plan.directoryMode == 3) return;
  const std::uint32_t va =
      static_cast<std::uint32_t>(plan.sections[*plan.treeSection].va + plan.lead);
  SetDirectory(plan, f, 2,
               plan.directoryMode == 0   ? va
               : plan.directoryMode == 1 ? va + plan.directoryValue
                                         : plan.directoryValue,
               static_cast<std::uint32_t>(plan.treeSize));
}

inline void WriteCertificateDirectory(const Plan& plan, std::vector<std::uint8_t>& f) {
  if (plan.certificateMode < 0) return;
  SetDirectory(plan, f, 4, plan.certificateOffset, plan.certificateSize);
  const bool appended = plan.certificateMode == 0 || plan.certificateMode == 3;
  if (appended && plan.certificateOffset + 8u <= f.size()) {
    Le32(f, plan.certificateOffset, plan.certificateSize);
    Le32(f, plan.certificateOffset + 4, 0x00020200);
  }
}

// The other directories point into sections by name, without their data.
inline void WriteOtherDirectories(const Plan& plan, std::vector<std::uint8_t>& f) {
  if (plan.sections.empty()) return;
  const auto va = [&](const char* name) {
    return static_cast<std::uint32_t>(SectionNamed(plan, name)->va);
  };
  if (plan.flags & 16) SetDirectory(plan, f, 6, va(".rdata") + 0x10, 28);
  if (plan.flags & 32) {
    SetDirectory(plan, f, 1, va(".idata"), 0x28);
    SetDirectory(plan, f, 5, va(".reloc"), 0x0C);
    SetDirectory(plan, f, 12, va(".rdata") + 0x40, 0x20);
  }
}

inline void WriteSectionHeaders(const Plan& plan, std::vector<std::uint8_t>& f) {
  std::size_t header = plan.DirectoriesAt() + 8 * plan.directoryCount;
  for (const SectionPlan& s : plan.sections) {
    for (std::size_t c = 0; c < s.name.size() && c < 8; ++c) f[header + c] = s.name[c];
    Le32(f, header + 8, static_cast<std::uint32_t>(s.virtualSize));
    Le32(f, header + 12, static_cast<std::uint32_t>(s.va));
    Le32(f, header + 16, static_cast<std::uint32_t>(s.rawSize));
    Le32(f, header + 20, static_cast<std::uint32_t>(s.offset));
    Le32(f, header + 36, s.characteristics);
    header += 40;
  }
}

// The headers last, so that a section placed over them leaves them whole
// (all but the resource root's bytes, which may lie in the DOS header).
inline void WriteHeaders(const Plan& plan, std::vector<std::uint8_t>& f) {
  WriteFileHeader(plan, f);
  WriteOptionalHeader(plan, f);
  WriteResourceDirectory(plan, f);
  WriteCertificateDirectory(plan, f);
  WriteOtherDirectories(plan, f);
  WriteSectionHeaders(plan, f);
}

// A correct checksum, as a linker with /RELEASE writes it.
inline void WriteChecksum(const Plan& plan, std::vector<std::uint8_t>& f) {
  const std::size_t checkSumAt = plan.OptionalAt() + 64;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < f.size(); i += 2) {
    const bool inField = i >= checkSumAt && i < checkSumAt + 4;
    if (!inField) sum += f[i] | (i + 1 < f.size() ? f[i + 1] << 8 : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  Le32(f, checkSumAt, static_cast<std::uint32_t>(sum + f.size()));
}

// Last, so that what the layout keeps consistent, a patch can still break.
inline void ApplyPatches(Plan& plan, std::vector<std::uint8_t>& f) {
  for (int patches = plan.in.U8() % 5; patches > 0; --patches) {
    const std::uint32_t offset = plan.in.U32();
    f[offset % f.size()] = plan.in.U8();
  }
}

}  // namespace detail

// Lays out the executable that `data` describes.
inline LaidOut LayOut(const std::uint8_t* data, std::size_t size) {
  using namespace detail;
  Plan plan(data, size);
  ReadHeaderChoices(plan);
  ReadSections(plan);
  ReadResourceDirectoryChoice(plan);
  LaidOut result;
  result.stripSignature = plan.stripSignature;
  if (!ReadTree(plan) || !AddManifest(plan)) return result;
  PlaceHeaders(plan);
  if (!PlaceTree(plan) || !PlaceSections(plan) || !PlaceTrailer(plan)) return result;
  result.file.assign(static_cast<std::size_t>(plan.fileSize), 0);
  WriteSectionBytes(plan, result.file);
  WriteTree(plan, result.file);
  WriteHeaders(plan, result.file);
  WriteChecksum(plan, result.file);
  ApplyPatches(plan, result.file);
  result.ok = true;
  return result;
}

}  // namespace fuzz
