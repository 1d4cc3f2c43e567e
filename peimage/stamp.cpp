// Writing: a copy of the executable with one resource's data replaced.
//
// The resource section is written anew from the tree that was read, with the
// new data in place of the old, so that no byte of the old data stays in the
// file. When its size changes, the sections after it move by whole
// alignment units in the file and in memory. That is only sound for sections
// that nothing in the program addresses: the base relocations and debugging
// information that a linker puts last, which are all discardable. Any other
// layout is refused rather than guessed at.
//
// Every size and offset is computed in 64 bits and checked before anything
// is copied: the copy is at most the file, plus the new data, plus
// alignment padding.
#include <algorithm>
#include <map>
#include <numeric>
#include <string_view>
#include <tuple>

#include "peimage/detail/pe_layout.h"
#include "peimage/detail/version_resource.h"
#include "peimage/pe_image.h"
#include "platform/runtime/byte_order.h"
#include "platform/runtime/exception.h"

namespace peimage {

using platform::read_le16;
using platform::read_le32;
using platform::write_le16;
using platform::write_le32;

namespace {

[[noreturn]] void Refuse(const std::string& why) { throw platform::Exception(why); }

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

// What the data directory of index `d` holds, as messages name it.
std::string DirectoryName(std::uint32_t d) {
  // clang-format off
  static const char* const names[MaxDataDirectories] = {
      "export", "import", "resource", "exception", "certificate", "base relocation", "debug",
      "architecture", "global pointer", "TLS", "load configuration", "bound import",
      "import address table", "delay import", "CLR runtime header", "reserved"};
  // clang-format on
  return names[d];
}

std::uint64_t ReadLe64(const std::uint8_t* bytes) {
  return read_le32(bytes) | std::uint64_t{read_le32(bytes + 4)} << 32;
}

std::uint64_t EndOf(const Section& section) {
  return std::uint64_t{section.rawOffset} + section.rawSize;
}

// A directory of the rebuilt tree: its entries' ids, and for each either a
// subdirectory (by index into the list of directories) or a resource.
struct Directory {
  struct Entry {
    ResourceId id;
    std::size_t child;  // a directory's index, or at the last level a resource's
  };
  std::vector<Entry> entries;
  std::uint64_t offset = 0;
  bool holdsLanguages = false;  // the last level: entries lead to resources
};

// The tree as three levels of directories, in the order the file had them
// except that named entries come before numbered ones, as Windows expects.
class ResourceTree {
 public:
  explicit ResourceTree(const std::vector<Resource>& resources) {
    directories_.emplace_back();  // the root
    for (std::size_t i = 0; i < resources.size(); ++i) {
      const Resource& r = resources[i];
      const std::size_t type = Child(0, r.type);
      const std::size_t name = Child(type, r.name);
      ResourceId language;
      language.number = r.language;
      directories_[name].entries.push_back({language, i});
      directories_[name].holdsLanguages = true;
    }
    for (Directory& directory : directories_)
      std::stable_partition(directory.entries.begin(), directory.entries.end(),
                            [](const Directory::Entry& e) { return !e.id.number; });
  }

  std::vector<Directory>& Directories() { return directories_; }

  // The directories level by level, each level in its entries' order, and
  // the resources in the order of the last level's entries. The layout
  // follows these, so that it depends on the tree alone and not on the order
  // the file happened to keep its parts in: a stamped file stamped again
  // comes out as the first file stamped once.
  std::vector<std::size_t> DirectoryOrder() const {
    std::vector<std::size_t> order{0};
    for (std::size_t i = 0; i < order.size(); ++i) {
      const Directory& directory = directories_[order[i]];
      if (directory.holdsLanguages) continue;
      for (const Directory::Entry& entry : directory.entries) order.push_back(entry.child);
    }
    return order;
  }
  std::vector<std::size_t> ResourceOrder(const std::vector<std::size_t>& directoryOrder) const {
    std::vector<std::size_t> order;
    for (std::size_t d : directoryOrder)
      if (directories_[d].holdsLanguages)
        for (const Directory::Entry& entry : directories_[d].entries) order.push_back(entry.child);
    return order;
  }

 private:
  // A directory's child by id, looked up in a map rather than by a walk of
  // the directory's entries, which a directory of thousands of long names
  // would make quadratic.
  using Key = std::tuple<std::size_t, int, std::string_view>;
  static Key KeyOf(std::size_t parent, const ResourceId& id) {
    return {parent, id.number ? int{*id.number} : -1,
            std::string_view(reinterpret_cast<const char*>(id.text.data()), id.text.size())};
  }

  std::size_t Child(std::size_t parent, const ResourceId& id) {
    const auto [at, added] = children_.emplace(KeyOf(parent, id), directories_.size());
    if (added) {
      directories_.emplace_back();
      directories_[parent].entries.push_back({id, at->second});
    }
    return at->second;
  }

  std::vector<Directory> directories_;
  std::map<Key, std::size_t> children_;
};

// Data entries that share bytes would each be written out whole: refused,
// so that the rebuilt section never holds more data than the file did.
void RequireSeparateData(const std::vector<Resource>& resources) {
  std::vector<const Resource*> byOffset;
  // An empty resource has no bytes to share; the copy itself puts one where
  // the next resource's data begins.
  for (const Resource& resource : resources)
    if (resource.size != 0) byOffset.push_back(&resource);
  std::sort(byOffset.begin(), byOffset.end(),
            [](const Resource* a, const Resource* b) { return a->fileOffset < b->fileOffset; });
  for (std::size_t i = 1; i < byOffset.size(); ++i)
    if (std::uint64_t{byOffset[i - 1]->fileOffset} + byOffset[i - 1]->size >
        byOffset[i]->fileOffset)
      Refuse("The executable's resources " + byOffset[i - 1]->name.Display() + " and " +
             byOffset[i]->name.Display() + " share data bytes");
}

// The resource section's bytes for a tree whose root will stand at
// `sectionRva`, each resource holding its `contents` (by the resource's
// index). `limit` is the most it may take: it is laid out and measured
// before anything is allocated.
std::vector<std::uint8_t> BuildResourceSection(
    const Image& image, const std::vector<std::span<const std::uint8_t>>& contents,
    std::uint32_t sectionRva, std::uint64_t limit) {
  const std::vector<Resource>& resources = image.Resources();
  ResourceTree tree(resources);
  std::vector<Directory>& directories = tree.Directories();

  const std::vector<std::size_t> directoryOrder = tree.DirectoryOrder();
  const std::vector<std::size_t> resourceOrder = tree.ResourceOrder(directoryOrder);
  // Each resource's place among the data entries.
  std::vector<std::size_t> placeOf(resources.size());
  for (std::size_t place = 0; place < resourceOrder.size(); ++place)
    placeOf[resourceOrder[place]] = place;

  std::uint64_t size = 0;
  for (std::size_t d : directoryOrder) {
    Directory& directory = directories[d];
    directory.offset = size;
    size += ResourceDirectorySize + std::uint64_t{ResourceEntrySize} * directory.entries.size();
  }
  const std::uint64_t dataEntries = size;
  size += std::uint64_t{ResourceDataEntrySize} * resources.size();
  // Each name once, in the order of their code units.
  std::map<std::string_view, std::uint64_t> names;
  for (const Directory& directory : directories)
    for (const Directory::Entry& entry : directory.entries)
      if (!entry.id.number)
        names.emplace(std::string_view(reinterpret_cast<const char*>(entry.id.text.data()),
                                       entry.id.text.size()),
                      0);
  for (auto& [text, offset] : names) {
    offset = size;
    size += 2 + text.size();
  }
  std::vector<std::uint64_t> dataOffsets(resources.size());
  for (std::size_t i : resourceOrder) {
    size = AlignUp(size, 8);
    dataOffsets[i] = size;
    size += contents[i].size();
  }
  if (size > limit)
    Refuse(
        "The executable's resource tree reuses its own bytes (names or entries shared), and "
        "written out it would outgrow the file");

  std::vector<std::uint8_t> section(size);
  const auto at = [&](std::uint64_t offset) { return &section[static_cast<std::size_t>(offset)]; };
  // Every offset below is under `size`, which the limit keeps under 2 GiB.
  const auto rva32 = [](std::uint64_t value) { return static_cast<std::uint32_t>(value); };
  for (const Directory& directory : directories) {
    std::uint8_t* header = at(directory.offset);
    const auto named = std::count_if(directory.entries.begin(), directory.entries.end(),
                                     [](const Directory::Entry& e) { return !e.id.number; });
    write_le16(header + ResDirNamedEntries, static_cast<std::uint16_t>(named));
    write_le16(header + ResDirIdEntries,
               static_cast<std::uint16_t>(directory.entries.size() - named));
    std::uint8_t* entry = header + ResourceDirectorySize;
    for (const Directory::Entry& e : directory.entries) {
      const std::string_view text(reinterpret_cast<const char*>(e.id.text.data()),
                                  e.id.text.size());
      write_le32(entry, e.id.number ? *e.id.number : rva32(names.at(text)) | ResourceHighBit);
      write_le32(entry + 4,
                 directory.holdsLanguages
                     ? rva32(dataEntries + std::uint64_t{ResourceDataEntrySize} * placeOf[e.child])
                     : rva32(directories[e.child].offset) | ResourceHighBit);
      entry += ResourceEntrySize;
    }
  }
  for (const auto& [text, offset] : names) {
    write_le16(at(offset), static_cast<std::uint16_t>(text.size() / 2));
    std::copy(text.begin(), text.end(), at(offset + 2));
  }
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const Resource& resource = resources[i];
    const std::span<const std::uint8_t> bytes = contents[i];
    std::uint8_t* entry = at(dataEntries + std::uint64_t{ResourceDataEntrySize} * placeOf[i]);
    write_le32(entry + ResDataRva, rva32(sectionRva + dataOffsets[i]));
    write_le32(entry + ResDataSize, static_cast<std::uint32_t>(bytes.size()));
    write_le32(entry + ResDataCodePage, resource.codePage);
    std::copy(bytes.begin(), bytes.end(), at(dataOffsets[i]));
  }
  return section;
}

}  // namespace

// Refuses the layouts that the copy could not keep sound, before anything is
// written: the resource section is rewritten in place and everything after
// its (aligned) end moves, so no header, other section or resource data may
// share its bytes. Returns that end.
std::uint64_t Image::RequireStampableLayout(std::uint64_t fileSize) const {
  const std::size_t index = *resourceSection_;
  const Section& old = sections_[index];
  if (resourceRoot_ != old.rawOffset)
    Refuse("The executable's resource tree does not begin its section");
  // Windows places sections on the file alignment; from anywhere else, what
  // follows would move by a part of a unit at every stamp.
  if (old.rawOffset % fileAlignment_ != 0)
    Refuse("The executable's resource section does not start on its file alignment");
  const std::uint64_t oldEnd =
      std::min<std::uint64_t>(AlignUp(EndOf(old), fileAlignment_), fileSize);

  std::vector<const Section*> inFile;
  for (const Section& s : sections_) {
    if (s.rawSize == 0) continue;
    if (s.rawOffset < headersEnd_)
      Refuse("The executable's section " + s.name + " overlaps its headers");
    inFile.push_back(&s);
  }
  std::sort(inFile.begin(), inFile.end(),
            [](const Section* a, const Section* b) { return a->rawOffset < b->rawOffset; });
  for (std::size_t i = 1; i < inFile.size(); ++i)
    if (EndOf(*inFile[i - 1]) > inFile[i]->rawOffset)
      Refuse("The executable's sections " + inFile[i - 1]->name + " and " + inFile[i]->name +
             " overlap in the file");

  for (const Resource& resource : resources_)
    if (resource.fileOffset < old.rawOffset ||
        resource.fileOffset + std::uint64_t{resource.size} > EndOf(old))
      Refuse("The executable keeps resource data outside its resource section");
  RequireSeparateData(resources_);

  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    const bool after = s.virtualAddress > old.virtualAddress;
    if ((i > index) != after ||
        (i != index && s.rawSize != 0 && s.rawOffset >= old.rawOffset && s.rawOffset < oldEnd))
      Refuse("The executable's sections are not laid out in order");
    if (after && (s.characteristics & SectionDiscardable) == 0)
      Refuse("The executable has a section after its resources that cannot move: " + s.name);
  }
  RequireNoDirectoryIn(old);
  RequireMovableDirectories(old, oldEnd);
  return oldEnd;
}

// The resource section's bytes are written anew, so no data directory but
// the resources' own may lie in its addresses, its alignment padding too:
// the loader would read TLS callbacks, imports or a load configuration from
// whatever the rebuilt tree put there. (The certificate table's "address"
// is a file offset, and the table is dropped or refused.)
void Image::RequireNoDirectoryIn(const Section& resources) const {
  const std::uint64_t start = resources.virtualAddress;
  const std::uint64_t end =
      AlignUp(start + std::max(resources.virtualSize, resources.rawSize), sectionAlignment_);
  for (std::uint32_t d = 0; d < dataDirectoryCount_; ++d) {
    if (d == DirectoryResources || d == DirectoryCertificates) continue;
    const std::uint8_t* entry = &file_[dataDirectories_ + d * DataDirectorySize];
    const std::uint64_t rva = read_le32(entry);
    // A directory of no size still points at its first byte.
    const std::uint64_t size = std::max<std::uint32_t>(read_le32(entry + 4), 1);
    if (rva != 0 && rva < end && rva + size > start)
      Refuse("The executable's " + DirectoryName(d) +
             " directory lies inside its resource section, which stamping writes anew");
  }
}

// What moves is everything after the resource section, by one shift in the
// file and one in memory; the data directories' addresses follow it, and so
// must every address or file offset inside them that points there. The debug
// directory's entries are rewritten (Stamper::WriteDebugEntries), wherever
// the table is; base relocations and TLS may move but must not point into a
// section that moves; any other directory holds addresses of its own section
// that nothing would rewrite, and is refused in one. (What lies in no
// section's bytes, nothing reads, and an address in no section is moved as
// every address past the resources is. Directories before the resources that
// point past them are otherwise left to the rule that a section after the
// resources is one nothing addresses: only a discardable one moves.)
void Image::RequireMovableDirectories(const Section& resources, std::uint64_t oldEnd) const {
  const std::uint64_t start = resources.virtualAddress;
  const std::uint64_t end =
      AlignUp(start + std::max(resources.virtualSize, resources.rawSize), sectionAlignment_);
  // The section after the resources that holds `rva`, which stamping moves,
  // found among them by address: a relocation table asks once per entry.
  std::vector<const Section*> moving;
  for (const Section& s : sections_)
    if (s.virtualAddress > start) moving.push_back(&s);
  std::sort(moving.begin(), moving.end(), [](const Section* a, const Section* b) {
    return a->virtualAddress < b->virtualAddress;
  });
  const auto movingSection = [&](std::uint64_t rva) -> const Section* {
    const auto after = std::upper_bound(
        moving.begin(), moving.end(), rva,
        [](std::uint64_t value, const Section* s) { return value < s->virtualAddress; });
    if (after == moving.begin()) return nullptr;
    const Section& s = **(after - 1);
    return rva - s.virtualAddress < std::max(s.virtualSize, s.rawSize) ? &s : nullptr;
  };
  const auto refuseMoving = [&](std::uint32_t d, const Section& section, const char* what) {
    Refuse("The executable's " + DirectoryName(d) + " directory " + what + " section " +
           section.name + " after its resources, which stamping moves");
  };
  for (std::uint32_t d = 0; d < dataDirectoryCount_; ++d) {
    if (d == DirectoryResources || d == DirectoryCertificates) continue;
    const std::uint8_t* entry = &file_[dataDirectories_ + d * DataDirectorySize];
    const std::uint32_t rva = read_le32(entry), size = read_le32(entry + 4);
    if (rva == 0) continue;
    // The bytes of the directory, where the file has them.
    const auto bytesOf = [&](std::uint32_t bytes) {
      const std::optional<std::uint32_t> at = FileOffsetOf(rva, bytes);
      return at ? file_.subspan(*at, bytes) : std::span<const std::uint8_t>();
    };
    if (d == DirectoryDebug) {
      const std::span<const std::uint8_t> table = bytesOf(size / DebugEntrySize * DebugEntrySize);
      for (std::size_t at = 0; at < table.size(); at += DebugEntrySize) {
        const std::uint64_t dataSize = read_le32(&table[at + DebugDataSize]);
        const std::uint64_t address = read_le32(&table[at + DebugDataAddress]);
        const std::uint64_t offset = read_le32(&table[at + DebugDataOffset]);
        if ((address != 0 && address < end && address + dataSize > start) ||
            (offset != 0 && offset < oldEnd && offset + dataSize > resources.rawOffset))
          Refuse(
              "The executable's debug data lies inside its resource section, which stamping "
              "writes anew");
      }
    } else if (d == DirectoryBaseRelocations) {
      // Blocks of 12-bit offsets into one page each; a block that does not
      // fit ends the table, as it ends the loader's walk.
      const std::span<const std::uint8_t> table = bytesOf(size);
      for (std::size_t at = 0; table.size() - at >= RelocationBlockSize;) {
        const std::uint32_t page = read_le32(&table[at]), blockSize = read_le32(&table[at + 4]);
        if (blockSize < RelocationBlockSize || blockSize > table.size() - at) break;
        for (std::size_t e = at + RelocationBlockSize; e + 2 <= at + blockSize; e += 2) {
          const std::uint16_t fixup = read_le16(&table[e]);
          const Section* target = movingSection(std::uint64_t{page} + (fixup & 0xFFF));
          if ((fixup >> 12) != RelocationPadding && target != nullptr)
            refuseMoving(d, *target, "applies to");
        }
        at += blockSize;
      }
    } else if (d == DirectoryTls) {
      // Addresses of the template, the index and the callbacks, as virtual
      // addresses that the loader relocates.
      const std::uint32_t width = is64_ ? 8 : 4;
      const std::span<const std::uint8_t> fields = bytesOf(4 * width);
      const std::uint8_t* optional = &file_[optionalHeader_];
      const std::uint64_t imageBase =
          is64_ ? ReadLe64(optional + OptImageBase64) : read_le32(optional + OptImageBase32);
      for (std::size_t i = 0; i < fields.size(); i += width) {
        const std::uint64_t va = is64_ ? ReadLe64(&fields[i]) : read_le32(&fields[i]);
        const Section* target = va >= imageBase ? movingSection(va - imageBase) : nullptr;
        if (target != nullptr) refuseMoving(d, *target, "points into");
      }
    } else if (const Section* target = movingSection(rva)) {
      refuseMoving(d, *target, "lies in");
    }
  }
}

// One stamp of one image: where the rebuilt resource section goes, how far
// everything after it moves, and the steps that write the copy. Each step
// refuses in the order a reader meets the fields, so that a file with several
// faults is always refused for the same one.
class Stamper {
 public:
  // `contents` holds each resource's data by its index: its own, or what
  // takes its place.
  Stamper(const Image& image, const std::vector<std::span<const std::uint8_t>>& contents,
          std::span<const std::uint8_t> file)
      : image_(image),
        index_(*image.resourceSection_),
        old_(image.sections_[index_]),
        file_(file),
        oldEnd_(image.RequireStampableLayout(file.size())) {
    Lay(contents);
  }

  std::vector<std::uint8_t> Copy() const {
    std::vector<std::uint8_t> out = Bytes();
    const std::uint64_t imageEnd = WriteSectionTable(out);
    WriteOptionalHeader(out, imageEnd);
    WriteSymbolTable(out);
    WriteDebugEntries(out);
    const std::uint32_t checkSumAt = image_.CheckSumOffset();
    write_le32(&out[checkSumAt], ComputeCheckSum(out, checkSumAt));
    return out;
  }

 private:
  // Builds the resource section and works out the copy's size and the
  // shifts, all before the copy is allocated.
  void Lay(const std::vector<std::span<const std::uint8_t>>& contents) {
    // The rebuilt section holds no more than the old one did, less the old
    // data, plus the new data and each data's alignment to 8: so the copy is
    // the file, less the old data, plus the new, plus padding.
    // (The resources' data lies apart inside the section, so the old data
    // is at most the section.)
    std::uint64_t limit = std::uint64_t{old_.rawSize} + 8 * (contents.size() + 1);
    for (std::size_t i = 0; i < contents.size(); ++i)
      limit += contents[i].size() - std::uint64_t{image_.resources_[i].size};
    if (limit > MaxFileSize) Refuse("The stamped executable would be larger than 2 GiB");
    rebuilt_ = BuildResourceSection(image_, contents, old_.virtualAddress, limit);
    newRawSize_ = AlignUp(rebuilt_.size(), image_.fileAlignment_);
    // The copy ends on the file alignment, as a linker leaves an executable:
    // then every tool's checksum agrees (some count an odd last byte
    // differently), and a signer's padding, which a certificate table dropped
    // leaves behind, pads no differently from the unsigned file.
    outSize_ =
        AlignUp(old_.rawOffset + newRawSize_ + (file_.size() - oldEnd_), image_.fileAlignment_);
    if (outSize_ > MaxFileSize) Refuse("The stamped executable would be larger than 2 GiB");

    // The sections after it move together, the lowest of them to the end of
    // its pages; the table need not list them in the order of their addresses.
    const std::vector<Section>& sections = image_.sections_;
    if (index_ + 1 < sections.size()) {
      std::uint32_t nextAddress = sections[index_ + 1].virtualAddress;
      for (std::size_t i = index_ + 1; i < sections.size(); ++i)
        nextAddress = std::min(nextAddress, sections[i].virtualAddress);
      memoryShift_ = static_cast<std::int64_t>(old_.virtualAddress +
                                               AlignUp(rebuilt_.size(), image_.sectionAlignment_)) -
                     std::int64_t{nextAddress};
    }
    fileShift_ = static_cast<std::int64_t>(old_.rawOffset + newRawSize_) -
                 static_cast<std::int64_t>(oldEnd_);
  }

  // The file up to the resource section, the rebuilt section padded to the
  // file alignment, and the rest of the file.
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(outSize_));
    out.insert(out.end(), file_.begin(), file_.begin() + old_.rawOffset);
    out.insert(out.end(), rebuilt_.begin(), rebuilt_.end());
    out.resize(static_cast<std::size_t>(old_.rawOffset + newRawSize_));
    out.insert(out.end(), file_.begin() + static_cast<std::ptrdiff_t>(oldEnd_), file_.end());
    out.resize(static_cast<std::size_t>(outSize_));
    return out;
  }

  // Every section's new place, and where what its header points to in the
  // file now lies; returns the end of the image in memory.
  std::uint64_t WriteSectionTable(std::vector<std::uint8_t>& out) const {
    std::uint64_t imageEnd = 0;
    const std::vector<Section>& sections = image_.sections_;
    for (std::size_t i = 0; i < sections.size(); ++i) {
      std::uint8_t* header = &out[image_.sectionTable_ + i * SectionHeaderSize];
      Section s = sections[i];
      if (i == index_) {
        s.virtualSize = static_cast<std::uint32_t>(rebuilt_.size());
        s.rawSize = static_cast<std::uint32_t>(newRawSize_);
      } else {
        s.virtualAddress = ShiftedRva(s.virtualAddress);
        if (s.rawSize != 0) s.rawOffset = ShiftedFile(s.rawOffset);
      }
      write_le32(header + SectionVirtualSize, s.virtualSize);
      write_le32(header + SectionVirtualAddress, s.virtualAddress);
      write_le32(header + SectionRawSize, s.rawSize);
      write_le32(header + SectionRawOffset, s.rawOffset);
      for (const std::uint32_t field : {SectionRelocations, SectionLineNumbers})
        if (const std::uint32_t offset = read_le32(header + field))
          write_le32(header + field, ShiftedFile(offset));
      const std::uint32_t span = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
      imageEnd = std::max(imageEnd, s.virtualAddress + AlignUp(span, image_.sectionAlignment_));
    }
    return imageEnd;
  }

  // The image size, the size of initialized data, and the data directories:
  // the certificate table dropped, the resources' new size, the others moved.
  void WriteOptionalHeader(std::vector<std::uint8_t>& out, std::uint64_t imageEnd) const {
    std::uint8_t* optional = &out[image_.optionalHeader_];
    write_le32(optional + OptSizeOfImage, To32(static_cast<std::int64_t>(imageEnd), "image size"));
    if (old_.characteristics & SectionInitializedData)
      write_le32(
          optional + OptSizeOfInitializedData,
          static_cast<std::uint32_t>(read_le32(optional + OptSizeOfInitializedData) + fileShift_));
    for (std::uint32_t d = 0; d < image_.dataDirectoryCount_; ++d) {
      std::uint8_t* entry = &out[image_.dataDirectories_ + d * DataDirectorySize];
      if (d == DirectoryCertificates) {
        if (image_.IsSigned()) write_le32(entry, 0), write_le32(entry + 4, 0);
      } else if (d == DirectoryResources) {
        write_le32(entry + 4, static_cast<std::uint32_t>(rebuilt_.size()));
      } else if (read_le32(entry) != 0) {
        write_le32(entry, ShiftedRva(read_le32(entry)));
      }
    }
  }

  void WriteSymbolTable(std::vector<std::uint8_t>& out) const {
    std::uint8_t* coff = &out[image_.peOffset_ + 4];
    const std::uint32_t symbols = read_le32(coff + CoffSymbolTable);
    if (symbols != 0) write_le32(coff + CoffSymbolTable, ShiftedFile(symbols));
  }

  // Each debug entry's data where it now lies, in memory and in the file.
  void WriteDebugEntries(std::vector<std::uint8_t>& out) const {
    if (image_.dataDirectoryCount_ <= DirectoryDebug) return;
    const std::uint8_t* directory =
        &image_.file_[image_.dataDirectories_ + DirectoryDebug * DataDirectorySize];
    const std::uint32_t rva = read_le32(directory);
    const std::uint32_t size = read_le32(directory + 4) / DebugEntrySize * DebugEntrySize;
    const std::optional<std::uint32_t> at = image_.FileOffsetOf(rva, size);
    if (rva == 0 || size == 0 || !at) return;
    const std::uint32_t table = ShiftedFile(*at);
    for (std::uint32_t at = table; at < table + size; at += DebugEntrySize) {
      std::uint8_t* entry = &out[at];
      if (const std::uint32_t address = read_le32(entry + DebugDataAddress))
        write_le32(entry + DebugDataAddress, ShiftedRva(address));
      // Past the file's end too, as addresses move past the last section:
      // stamping with other data and back then gives the same bytes.
      if (const std::uint32_t offset = read_le32(entry + DebugDataOffset); offset >= oldEnd_)
        write_le32(entry + DebugDataOffset, To32(offset + fileShift_, "file offsets"));
    }
  }

  static std::uint32_t To32(std::int64_t value, const char* what) {
    if (value < 0 || value > 0xFFFFFFFF)
      Refuse(std::string("The stamped executable's ") + what + " would not fit 32 bits");
    return static_cast<std::uint32_t>(value);
  }
  std::uint32_t ShiftedFile(std::uint32_t offset) const {
    return offset >= oldEnd_ && offset < file_.size() ? To32(offset + fileShift_, "file offsets")
                                                      : offset;
  }
  std::uint32_t ShiftedRva(std::uint32_t rva) const {
    return rva > old_.virtualAddress ? To32(rva + memoryShift_, "addresses") : rva;
  }

  const Image& image_;
  const std::size_t index_;  // the resource section's
  const Section& old_;
  const std::span<const std::uint8_t> file_;  // without a certificate table
  const std::uint64_t oldEnd_;                // the old section's end, aligned
  std::vector<std::uint8_t> rebuilt_;
  std::uint64_t newRawSize_ = 0;
  std::uint64_t outSize_ = 0;
  std::int64_t fileShift_ = 0;
  std::int64_t memoryShift_ = 0;
};

std::vector<std::uint8_t> Image::WithRcData(const std::string& name,
                                            std::span<const std::uint8_t> data, bool stripSignature,
                                            const VersionSetting& version) const {
  const Resource* replaced = Find(ResourceTypeRcData, name);
  if (replaced == nullptr) Refuse("The executable carries no RCDATA resource " + name);
  std::vector<std::span<const std::uint8_t>> contents;
  for (const Resource& resource : resources_) contents.push_back(DataOf(resource));
  contents[static_cast<std::size_t>(replaced - resources_.data())] = data;
  std::vector<std::uint8_t> versionData;
  if (version.file || version.product) {
    const Resource* versionResource = VersionResource();
    if (versionResource == nullptr)
      Refuse("The executable carries no version resource to set the version in");
    versionData = WithVersion(DataOf(*versionResource), version);
    contents[static_cast<std::size_t>(versionResource - resources_.data())] = versionData;
  }
  if (IsSigned() && !stripSignature)
    Refuse(
        "The executable is signed, and its signature would not stay valid "
        "(--strip-signature drops it)");
  // The certificate table is appended to the image; dropping it drops the
  // file's tail from there on.
  std::span<const std::uint8_t> file = file_;
  if (IsSigned()) {
    if (std::uint64_t{certificateOffset_} + certificateSize_ != file_.size())
      Refuse("The executable's certificate table is not at its end");
    file = file_.first(certificateOffset_);
  }
  return Stamper(*this, contents, file).Copy();
}

}  // namespace peimage
