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

}  // namespace detail

// Lays out the executable that `data` describes.
inline LaidOut LayOut(const std::uint8_t* data, std::size_t size) {
  using namespace detail;
  LaidOut result;
  DescriptionReader in(data, size);
  const std::size_t limit = std::min<std::size_t>(MaxFileSize, 64 * size + 4096);
  std::size_t budget = limit;  // what the file may still take
  const auto take = [&](std::uint64_t bytes) {
    if (bytes > budget) return false;
    budget -= static_cast<std::size_t>(bytes);
    return true;
  };

  const std::uint8_t flags = in.U8();
  const bool is64 = flags & 1;
  const std::uint8_t machineChoice = in.U8();
  const std::uint16_t machine = machineChoice == 0   ? (is64 ? 0x8664 : 0x14C)
                                : machineChoice == 1 ? 0x14C
                                : machineChoice == 2 ? 0x8664
                                                     : machineChoice;
  const auto alignment = [&]() {
    const std::size_t index = in.U8() % std::size(Alignments);
    return index + 1 == std::size(Alignments) ? in.U32() : Alignments[index];
  };
  const std::uint32_t fileAlignment = alignment();
  const std::uint32_t sectionAlignment = alignment();
  const std::uint32_t fa = Usable(fileAlignment, 0x200);
  const std::uint32_t sa = Usable(sectionAlignment, 0x1000);
  const std::uint8_t headersChoice = in.U8();
  const std::uint32_t directoryCount = std::min<std::uint32_t>(in.U8(), 16);
  const int manifest = (flags & 4) ? in.U8() % std::size(Manifests) : -1;
  const int certificateMode = (flags & 8) ? in.U8() % 4 : -1;
  std::uint32_t certificateOffset = 0, certificateSize = 0;
  if (certificateMode == 1) certificateOffset = in.U32(), certificateSize = in.U16();
  if (certificateMode == 2) certificateOffset = in.U32();

  std::vector<SectionPlan> sections(in.U8() % 9);
  std::optional<std::size_t> treeSection;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    SectionPlan& s = sections[i];
    const std::uint8_t kind = in.U8();
    s.name = SectionNames[kind & 7];
    s.characteristics = (kind & 32) ? 0x60000020 : 0x40000040;
    if (kind & 8) s.characteristics |= 0x02000000;
    if ((kind & 16) && !treeSection) treeSection = i, s.holdsTree = true;
    if (kind & 64) s.rawOffset = in.U32();
    if (kind & 128) s.address = in.U32();
    s.ownSize = in.U16();
    const std::uint8_t shape = in.U8();
    s.virtualMode = shape & 3;
    if (s.virtualMode == 1) s.virtualExtra = in.U16();
    s.unaligned = shape & 4;
    s.noRaw = (shape & 8) && !s.holdsTree;
  }
  const std::uint8_t directoryChoice = in.U8();
  const int directoryMode = directoryChoice & 3;
  const bool treeAfterOwn = directoryChoice & 4;
  result.stripSignature = !(directoryChoice & 8);
  const std::uint32_t directoryValue = directoryMode == 1   ? in.U16()
                                       : directoryMode == 2 ? in.U32()
                                                            : 0;

  // The resource tree: ids, and for each language where its data comes from.
  std::vector<Type> types(in.U8() % 6);
  std::vector<std::uint32_t> blobs;  // sizes of the data blobs
  std::size_t entries = 0, languageCount = 0;
  std::u16string previousText;
  std::optional<std::size_t> lastBlob;
  std::optional<std::size_t> lastEntry;
  for (Type& type : types) {
    type.id = ReadId(in, previousText, budget);
    if (!type.id.text.empty()) previousText = type.id.text;
    type.names.resize(in.U8() % 5);
    for (Name& name : type.names) {
      name.id = ReadId(in, previousText, budget);
      if (!name.id.text.empty()) previousText = name.id.text;
      std::uint32_t count = in.U8();
      if (count == 255) count = in.U16();
      // Each language entry takes 8 bytes of the tree and at least a byte of
      // the description; the count is kept to what the rest could describe.
      if (languageCount + count > 16384 || !take(8u * count)) return result;
      languageCount += count;
      name.languages.resize(count);
      for (std::uint32_t l = 0; l < count; ++l) {
        Language& language = name.languages[l];
        const std::uint8_t choice = in.U8();
        language.id = (choice & 128) ? in.U16() : static_cast<std::uint16_t>(0x409 + l);
        language.mode = choice & 7;
        if (language.mode == 1 && !lastEntry) language.mode = 0;
        if (language.mode == 2 && !lastBlob) language.mode = 0;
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
        if (language.mode == 1) {
          language.entry = *lastEntry;
          continue;
        }
        if (!take(16)) return result;
        language.entry = entries++;
        lastEntry = language.entry;
        if (language.mode == 2) {
          language.blob = *lastBlob;
        } else if (language.mode != 3 && language.mode != 5) {
          if (!take(Up(language.blobSize, 8))) return result;
          language.blob = blobs.size();
          blobs.push_back(language.blobSize);
          lastBlob = language.blob;
        }
      }
    }
  }
  std::string manifestText;
  if (manifest >= 0) {
    manifestText =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
        "<trustInfo><security><requestedPrivileges><requestedExecutionLevel level=";
    manifestText += Manifests[manifest]
                        ? std::string("\"") + Manifests[manifest] + "\" uiAccess=\"false\"/>"
                        : std::string("'asInvoker");
    if (Manifests[manifest])
      manifestText += "</requestedPrivileges></security></trustInfo></assembly>\n";
    Type type;
    type.id.number = 24;
    Name name;
    name.id.number = 1;
    Language language;
    language.id = 0x409;
    language.blobSize = static_cast<std::uint32_t>(manifestText.size());
    language.entry = entries++;
    language.blob = blobs.size();
    blobs.push_back(language.blobSize);
    name.languages.push_back(language);
    type.names.push_back(name);
    types.push_back(type);
    if (!take(16 + 8 * 4 + 16 + Up(manifestText.size(), 8))) return result;
  }

  // Where the headers end, and where sections start by default.
  const std::uint32_t peOffset = (flags & 128) ? 0x80 : 0x40;
  const std::uint32_t optionalSize = (is64 ? 112 : 96) + 8 * directoryCount;
  const std::uint64_t headersEnd =
      peOffset + 4 + 20 + optionalSize + 40 * static_cast<std::uint64_t>(sections.size());
  const std::uint32_t sizeOfHeaders =
      headersChoice == 0 ? static_cast<std::uint32_t>(Up(headersEnd, fa)) : headersChoice * 64u;

  // The tree's size, offsets counting from its root: the root, its gap over
  // the headers when the section starts inside them, the other directories,
  // the data entries, the names, then the data.
  std::uint32_t rootSize = 16 + 8 * static_cast<std::uint32_t>(types.size());
  std::uint64_t treeGap = 0;
  // Where the root stands in its section.
  const std::uint64_t lead = treeSection && treeAfterOwn ? sections[*treeSection].ownSize : 0;
  if (treeSection && sections[*treeSection].rawOffset &&
      *sections[*treeSection].rawOffset + lead + rootSize < headersEnd)
    treeGap = headersEnd - *sections[*treeSection].rawOffset - lead - rootSize;
  std::uint64_t cursor = rootSize + treeGap;
  std::vector<std::uint32_t> nameDirectories, languageDirectories;
  for (const Type& type : types) {
    nameDirectories.push_back(static_cast<std::uint32_t>(cursor));
    cursor += 16 + 8 * type.names.size();
  }
  for (const Type& type : types)
    for (const Name& name : type.names) {
      languageDirectories.push_back(static_cast<std::uint32_t>(cursor));
      cursor += 16 + 8 * name.languages.size();
    }
  const std::uint64_t dataEntries = cursor;
  cursor += 16 * entries;
  std::vector<std::uint64_t> textOffsets;  // per text id, in visiting order
  std::uint64_t previousTextAt = 0;
  const auto placeText = [&](const Id& id) {
    if (id.number) return;
    if (!id.shareText) {
      previousTextAt = cursor;
      cursor += 2 + 2 * id.text.size();
    }
    textOffsets.push_back(previousTextAt);
  };
  for (const Type& type : types) {
    placeText(type.id);
    for (const Name& name : type.names) placeText(name.id);
  }
  std::vector<std::uint64_t> blobOffsets;
  for (const std::uint32_t blob : blobs) {
    cursor = Up(cursor, 8);
    blobOffsets.push_back(cursor);
    cursor += blob;
  }
  const std::uint64_t treeSize = cursor;
  if (treeSize > limit) return result;

  // Sections: in the file and in memory one after the other, unless placed.
  std::uint64_t fileCursor = Up(std::max<std::uint64_t>(headersEnd, sizeOfHeaders), fa);
  std::uint64_t memoryCursor = Up(std::max<std::uint64_t>(headersEnd, sizeOfHeaders), sa);
  std::uint64_t fileSize = fileCursor;
  for (SectionPlan& s : sections) {
    s.contentSize = s.ownSize + (s.holdsTree ? treeSize : 0);
    s.rawSize = s.noRaw ? 0 : s.unaligned ? s.contentSize : Up(s.contentSize, fa);
    s.virtualSize = s.virtualMode == 0   ? s.contentSize
                    : s.virtualMode == 1 ? s.contentSize + s.virtualExtra
                    : s.virtualMode == 2 ? 0
                                         : s.contentSize / 2;
    s.offset = s.noRaw ? 0 : s.rawOffset ? *s.rawOffset : fileCursor;
    s.va = s.address ? *s.address : memoryCursor;
    if (!s.noRaw && !s.rawOffset) fileCursor = Up(fileCursor + s.rawSize, fa);
    if (!s.address)
      memoryCursor = Up(memoryCursor + std::max(s.virtualSize, s.rawSize) + (s.rawSize == 0), sa);
    if (!s.noRaw) fileSize = std::max(fileSize, Up(s.offset + s.rawSize, fa));
    if (fileSize > limit || s.va > 0xFFFFFFFF || s.virtualSize > 0xFFFFFFFF) return result;
  }
  const std::uint64_t symbolsAt = fileSize;
  if (flags & 64) fileSize += 18 + 4;
  if (certificateMode == 1) {
    certificateOffset = static_cast<std::uint32_t>(certificateOffset % (fileSize + 1));
  } else if (certificateMode == 0 || certificateMode == 3) {
    fileSize = Up(fileSize, 8);
    certificateOffset = static_cast<std::uint32_t>(fileSize);
    certificateSize = 0x300;
    fileSize += certificateSize + (certificateMode == 3 ? 16 : 0);
  } else if (certificateMode == 2) {
    certificateOffset = static_cast<std::uint32_t>(certificateOffset % fileSize);
    certificateSize = static_cast<std::uint32_t>(fileSize - certificateOffset);
  }
  if (fileSize > limit) return result;

  std::vector<std::uint8_t>& f = result.file;
  f.assign(static_cast<std::size_t>(fileSize), 0);
  // Each section's own bytes: a pattern that tells sections apart.
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const SectionPlan& s = sections[i];
    if (s.noRaw) continue;
    const std::uint64_t own = s.offset + (s.holdsTree && !treeAfterOwn ? treeSize : 0);
    for (std::uint64_t b = 0; b < s.ownSize && own + b < f.size(); ++b)
      f[own + b] = static_cast<std::uint8_t>(0x11 * (i + 1) + b);
  }
  if (treeSection) {
    const SectionPlan& s = sections[*treeSection];
    const std::uint64_t root = s.offset + lead;
    const auto at = [&](std::uint64_t offset) { return static_cast<std::size_t>(root + offset); };
    const auto directory = [&](std::uint64_t offset, std::size_t named, std::size_t numbered) {
      Le16(f, at(offset + 12), static_cast<std::uint32_t>(named));
      Le16(f, at(offset + 14), static_cast<std::uint32_t>(numbered));
    };
    std::size_t text = 0;
    const auto idWord = [&](const Id& id) {
      return id.number ? std::uint32_t{*id.number}
                       : static_cast<std::uint32_t>(textOffsets[text++]) | 0x80000000u;
    };
    // Named entries first, as Windows expects; the description's order
    // otherwise. A tree whose entries the description gave in another order
    // keeps that order (the reader does not care).
    const auto namedCount = [](const auto& items) {
      return std::count_if(items.begin(), items.end(),
                           [](const auto& item) { return !item.id.number; });
    };
    directory(0, namedCount(types), types.size() - namedCount(types));
    std::size_t nameIndex = 0;
    for (std::size_t t = 0; t < types.size(); ++t) {
      const Type& type = types[t];
      Le32(f, at(16 + 8 * t), idWord(type.id));
      Le32(f, at(16 + 8 * t + 4), nameDirectories[t] | 0x80000000u);
      const std::uint64_t names = nameDirectories[t];
      directory(names, namedCount(type.names), type.names.size() - namedCount(type.names));
      for (std::size_t n = 0; n < type.names.size(); ++n, ++nameIndex) {
        const Name& name = type.names[n];
        Le32(f, at(names + 16 + 8 * n), idWord(name.id));
        Le32(f, at(names + 16 + 8 * n + 4), languageDirectories[nameIndex] | 0x80000000u);
        const std::uint64_t languages = languageDirectories[nameIndex];
        directory(languages, 0, name.languages.size());
        for (std::size_t l = 0; l < name.languages.size(); ++l) {
          const Language& language = name.languages[l];
          Le32(f, at(languages + 16 + 8 * l), language.id);
          const std::uint64_t entry = dataEntries + 16 * language.entry;
          Le32(f, at(languages + 16 + 8 * l + 4), static_cast<std::uint32_t>(entry));
          if (language.mode == 1) continue;
          std::uint32_t rva = language.rva, length = language.size;
          if (language.relative) rva += static_cast<std::uint32_t>(s.va);
          if (language.mode != 3 && language.mode != 5) {
            rva = static_cast<std::uint32_t>(s.va + lead + blobOffsets[language.blob]);
            length = blobs[language.blob];
          }
          Le32(f, at(entry), rva);
          Le32(f, at(entry + 4), length);
          Le32(f, at(entry + 8), 1252);
        }
      }
    }
    // The texts, in the order their ids were numbered above.
    const auto writeText = [&](const Id& id, std::uint64_t offset) {
      Le16(f, at(offset), static_cast<std::uint32_t>(id.text.size()));
      for (std::size_t c = 0; c < id.text.size(); ++c) Le16(f, at(offset + 2 + 2 * c), id.text[c]);
    };
    text = 0;
    for (const Type& type : types) {
      if (!type.id.number) writeText(type.id, textOffsets[text++]);
      for (const Name& name : type.names)
        if (!name.id.number) writeText(name.id, textOffsets[text++]);
    }
    for (std::size_t b = 0; b < blobs.size(); ++b) {
      const bool isManifest = manifest >= 0 && b + 1 == blobs.size();
      for (std::uint32_t i = 0; i < blobs[b]; ++i) {
        const std::size_t where = at(blobOffsets[b] + i);
        if (where >= f.size()) break;
        f[where] = isManifest ? static_cast<std::uint8_t>(manifestText[i])
                              : static_cast<std::uint8_t>(b * 31 + i);
      }
    }
  }

  // The headers last, so that a section placed over them leaves them whole
  // (all but the resource root's bytes, which may lie in the DOS header).
  f[0] = 'M';
  f[1] = 'Z';
  Le32(f, 0x3C, peOffset);
  f[peOffset] = 'P';
  f[peOffset + 1] = 'E';
  f[peOffset + 2] = f[peOffset + 3] = 0;
  const std::size_t coff = peOffset + 4;
  Le16(f, coff, machine);
  Le16(f, coff + 2, static_cast<std::uint32_t>(sections.size()));
  if (flags & 64) Le32(f, coff + 8, static_cast<std::uint32_t>(symbolsAt)), Le32(f, coff + 12, 1);
  Le16(f, coff + 16, optionalSize);
  Le16(f, coff + 18, is64 ? 0x22 : 0x102);
  const std::size_t optional = coff + 20;
  Le16(f, optional, is64 ? 0x20B : 0x10B);
  std::uint64_t code = 0, initialised = 0, imageEnd = Up(sizeOfHeaders, sa);
  for (const SectionPlan& s : sections) {
    ((s.characteristics & 0x20) ? code : initialised) += s.rawSize;
    imageEnd = std::max(imageEnd, Up(s.va + std::max(s.virtualSize, s.rawSize), sa));
  }
  Le32(f, optional + 4, static_cast<std::uint32_t>(code));
  Le32(f, optional + 8, static_cast<std::uint32_t>(initialised));
  if (!sections.empty()) Le32(f, optional + 16, static_cast<std::uint32_t>(sections[0].va));
  Le32(f, optional + 32, sectionAlignment);
  Le32(f, optional + 36, fileAlignment);
  Le16(f, optional + 40, 4);
  Le16(f, optional + 48, 4);
  Le32(f, optional + 56, static_cast<std::uint32_t>(imageEnd));
  Le32(f, optional + 60, sizeOfHeaders);
  Le16(f, optional + 68, (flags & 2) ? 3 : 2);
  Le32(f, optional + (is64 ? 108 : 92), directoryCount);
  const std::size_t directories = optional + (is64 ? 112 : 96);
  const auto setDirectory = [&](std::uint32_t index, std::uint32_t address, std::uint32_t length) {
    if (index < directoryCount) {
      Le32(f, directories + 8 * index, address);
      Le32(f, directories + 8 * index + 4, length);
    }
  };
  if (treeSection && directoryMode != 3) {
    const std::uint32_t va = static_cast<std::uint32_t>(sections[*treeSection].va + lead);
    setDirectory(2,
                 directoryMode == 0   ? va
                 : directoryMode == 1 ? va + directoryValue
                                      : directoryValue,
                 static_cast<std::uint32_t>(treeSize));
  }
  if (certificateMode >= 0) {
    setDirectory(4, certificateOffset, certificateSize);
    if ((certificateMode == 0 || certificateMode == 3) && certificateOffset + 8u <= f.size()) {
      Le32(f, certificateOffset, certificateSize);
      Le32(f, certificateOffset + 4, 0x00020200);
    }
  }
  const auto sectionNamed = [&](const char* name) -> const SectionPlan* {
    for (const SectionPlan& s : sections)
      if (s.name == name) return &s;
    return sections.empty() ? nullptr : &sections.front();
  };
  if ((flags & 16) && !sections.empty())
    setDirectory(6, static_cast<std::uint32_t>(sectionNamed(".rdata")->va + 0x10), 28);
  if ((flags & 32) && !sections.empty()) {
    setDirectory(1, static_cast<std::uint32_t>(sectionNamed(".idata")->va), 0x28);
    setDirectory(5, static_cast<std::uint32_t>(sectionNamed(".reloc")->va), 0x0C);
    setDirectory(12, static_cast<std::uint32_t>(sectionNamed(".rdata")->va + 0x40), 0x20);
  }
  std::size_t header = directories + 8 * directoryCount;
  for (const SectionPlan& s : sections) {
    for (std::size_t c = 0; c < s.name.size() && c < 8; ++c) f[header + c] = s.name[c];
    Le32(f, header + 8, static_cast<std::uint32_t>(s.virtualSize));
    Le32(f, header + 12, static_cast<std::uint32_t>(s.va));
    Le32(f, header + 16, static_cast<std::uint32_t>(s.rawSize));
    Le32(f, header + 20, static_cast<std::uint32_t>(s.offset));
    Le32(f, header + 36, s.characteristics);
    header += 40;
  }
  // A correct checksum, as a linker with /RELEASE writes it.
  const std::size_t checkSumAt = optional + 64;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < f.size(); i += 2) {
    const bool inField = i >= checkSumAt && i < checkSumAt + 4;
    if (!inField) sum += f[i] | (i + 1 < f.size() ? f[i + 1] << 8 : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  Le32(f, checkSumAt, static_cast<std::uint32_t>(sum + f.size()));
  for (int patches = in.U8() % 5; patches > 0; --patches) {
    const std::uint32_t offset = in.U32();
    f[offset % f.size()] = in.U8();
  }
  result.ok = true;
  return result;
}

}  // namespace fuzz
