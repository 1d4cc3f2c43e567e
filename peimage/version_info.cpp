// Reading the version resource: VS_VERSIONINFO, a tree of blocks that each
// begin with their length, the length of their value, its type (0 binary, 1
// text) and a key in UTF-16, the value and the children following on 32-bit
// boundaries. Every block must lie inside its parent, so that the walk is
// bounded by the resource's first block, at most 64 KiB. Rewriting it with
// other versions reads the same blocks, so it refuses what reading refuses.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peimage/detail/shown_text.h"
#include "peimage/detail/version_resource.h"
#include "peimage/pe_image.h"
#include "platform/runtime/byte_order.h"
#include "platform/runtime/exception.h"

namespace peimage {

using platform::read_le16;
using platform::read_le32;

namespace {

[[noreturn]] void Malformed(const std::string& what) {
  throw platform::Exception("Malformed executable: version resource " + what);
}

constexpr std::uint32_t FixedInfoSignature = 0xFEEF04BD;
constexpr std::size_t FixedInfoSize = 52;
constexpr std::size_t BlockHeaderSize = 6;

std::size_t AlignUp4(std::size_t value) { return (value + 3) & ~std::size_t{3}; }

struct Block {
  std::span<const std::uint8_t> key;    // UTF-16 code units, without the terminator
  std::span<const std::uint8_t> value;  // as far as the block holds it
  std::uint16_t valueLength;
  std::uint16_t type;
  std::size_t children;  // where the children begin, from the resource's start
  std::size_t end;       // where the block ends
};

// The block at `at` of the resource `data`, which must end by `limit`.
Block ReadBlock(std::span<const std::uint8_t> data, std::size_t at, std::size_t limit) {
  if (limit - at < BlockHeaderSize) Malformed("cut short");
  const std::size_t length = read_le16(&data[at]);
  if (length < BlockHeaderSize || length > limit - at) Malformed("block leaves its parent");
  Block block;
  block.end = at + length;
  block.valueLength = read_le16(&data[at + 2]);
  block.type = read_le16(&data[at + 4]);
  std::size_t keyEnd = at + BlockHeaderSize;
  while (true) {
    if (block.end - keyEnd < 2) Malformed("key is not terminated");
    if (read_le16(&data[keyEnd]) == 0) break;
    keyEnd += 2;
  }
  block.key = data.subspan(at + BlockHeaderSize, keyEnd - at - BlockHeaderSize);
  const std::size_t valueAt = std::min(AlignUp4(keyEnd + 2), block.end);
  // A text's length counts its code units, some writers' count its bytes:
  // the value is what the block holds of it either way.
  const std::size_t valueBytes = std::min<std::size_t>(
      block.type == 1 ? std::size_t{block.valueLength} * 2 : block.valueLength,
      block.end - valueAt);
  block.value = data.subspan(valueAt, valueBytes);
  block.children = std::min(AlignUp4(valueAt + valueBytes), block.end);
  return block;
}

bool KeyIs(const Block& block, std::string_view key) {
  if (block.key.size() != 2 * key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (read_le16(&block.key[2 * i]) != static_cast<unsigned char>(key[i])) return false;
  return true;
}

// Calls `visit` with each child block of `parent`.
template <typename Visit>
void EachChild(std::span<const std::uint8_t> data, const Block& parent, Visit visit) {
  // Each child takes at least eight bytes, so the walk ends.
  for (std::size_t at = parent.children; at < parent.end;) {
    const Block child = ReadBlock(data, at, parent.end);
    visit(child);
    at = AlignUp4(child.end);
  }
}

// A text value up to its terminator.
std::string TextOf(const Block& block) {
  std::size_t units = 0;
  while (2 * units + 1 < block.value.size() && read_le16(&block.value[2 * units]) != 0) ++units;
  return ShownUtf16(block.value.first(2 * units), false);
}

// The root block, checked for its key and its fixed part.
Block ReadRoot(std::span<const std::uint8_t> data) {
  const Block root = ReadBlock(data, 0, data.size());
  if (!KeyIs(root, "VS_VERSION_INFO")) Malformed("does not begin with VS_VERSION_INFO");
  if (root.value.size() != FixedInfoSize || read_le32(&root.value[0]) != FixedInfoSignature)
    Malformed("has no fixed part");
  return root;
}

// A block to be written: the parts a rewrite may change held as copies,
// the children it does not look into as the bytes they were.
struct Node {
  std::vector<std::uint8_t> key;  // UTF-16, without the terminator
  std::uint16_t type = 0;
  std::vector<std::uint8_t> value;
  std::vector<Node> children;
  std::span<const std::uint8_t> tail;  // the children, unread
};

Node NodeOf(std::span<const std::uint8_t> data, const Block& block) {
  Node node;
  node.key.assign(block.key.begin(), block.key.end());
  node.type = block.type;
  node.value.assign(block.value.begin(), block.value.end());
  node.tail = data.subspan(block.children, block.end - block.children);
  return node;
}

// Reads the children of `node` (read from `block`) into it.
void ReadChildren(std::span<const std::uint8_t> data, const Block& block, Node& node) {
  node.tail = {};
  EachChild(data, block, [&](const Block& child) { node.children.push_back(NodeOf(data, child)); });
}

std::vector<std::uint8_t> Utf16(std::string_view ascii) {
  std::vector<std::uint8_t> units;
  for (const char c : ascii) units.push_back(static_cast<std::uint8_t>(c)), units.push_back(0);
  return units;
}

bool KeyIs(const Node& node, std::string_view key) { return node.key == Utf16(key); }

std::string Dotted(const std::array<std::uint16_t, 4>& version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
         std::to_string(version[2]) + "." + std::to_string(version[3]);
}

// Sets the text `key` of a string table, adding it last where it lacks one.
void SetText(Node& table, std::string_view key, const std::string& text) {
  auto found = std::find_if(table.children.begin(), table.children.end(),
                            [&](const Node& child) { return KeyIs(child, key); });
  if (found == table.children.end()) {
    table.children.emplace_back();
    found = table.children.end() - 1;
    found->key = Utf16(key);
  }
  found->type = 1;
  found->value = Utf16(text);
  found->value.push_back(0), found->value.push_back(0);
  found->children.clear();
  found->tail = {};
}

void PadTo4(std::vector<std::uint8_t>& out) { out.resize(AlignUp4(out.size())); }

void Write(const Node& node, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  out.resize(start + BlockHeaderSize);
  out.insert(out.end(), node.key.begin(), node.key.end());
  out.push_back(0), out.push_back(0);
  PadTo4(out);
  out.insert(out.end(), node.value.begin(), node.value.end());
  if (!node.children.empty() || !node.tail.empty()) PadTo4(out);
  out.insert(out.end(), node.tail.begin(), node.tail.end());
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (i > 0) PadTo4(out);
    Write(node.children[i], out);
  }
  const std::size_t length = out.size() - start;
  if (length > 0xFFFF)
    throw platform::Exception("The executable's version resource would outgrow 64 KiB");
  const std::size_t valueLength = node.type == 1 ? node.value.size() / 2 : node.value.size();
  platform::write_le16(&out[start], static_cast<std::uint16_t>(length));
  platform::write_le16(&out[start + 2], static_cast<std::uint16_t>(valueLength));
  platform::write_le16(&out[start + 4], node.type);
}

}  // namespace

std::vector<std::uint8_t> WithVersion(std::span<const std::uint8_t> data,
                                      const VersionSetting& version) {
  const Block rootBlock = ReadRoot(data);
  Node root = NodeOf(data, rootBlock);
  ReadChildren(data, rootBlock, root);
  const auto setFixed = [&](std::size_t at, const std::array<std::uint16_t, 4>& v) {
    platform::write_le32(&root.value[at], std::uint32_t{v[0]} << 16 | v[1]);
    platform::write_le32(&root.value[at + 4], std::uint32_t{v[2]} << 16 | v[3]);
  };
  if (version.file) setFixed(8, *version.file);
  if (version.product) setFixed(16, *version.product);
  // The children of the string file info, and theirs, are read again block
  // by block; the parts that are no string file info stay as they were.
  std::size_t child = 0;
  EachChild(data, rootBlock, [&](const Block& fileInfo) {
    Node& node = root.children[child++];
    if (!KeyIs(fileInfo, "StringFileInfo")) return;
    ReadChildren(data, fileInfo, node);
    std::size_t t = 0;
    EachChild(data, fileInfo, [&](const Block& tableBlock) {
      Node& table = node.children[t++];
      ReadChildren(data, tableBlock, table);
      if (version.file) SetText(table, "FileVersion", Dotted(*version.file));
      if (version.product) SetText(table, "ProductVersion", Dotted(*version.product));
    });
  });
  std::vector<std::uint8_t> out;
  Write(root, out);
  return out;
}

const Resource* Image::VersionResource() const {
  const Resource* found = nullptr;
  for (const Resource& resource : resources_) {
    if (!resource.type.Matches(ResourceTypeVersion)) continue;
    if (found != nullptr)
      throw platform::Exception(
          "The executable carries more than one version resource: ambiguous, as Windows picks "
          "one by the user's language");
    found = &resource;
  }
  return found;
}

std::optional<VersionInfo> Image::Version() const {
  const Resource* found = VersionResource();
  if (found == nullptr) return std::nullopt;
  const std::span<const std::uint8_t> data = DataOf(*found);
  const Block root = ReadRoot(data);
  VersionInfo info{};
  const auto split = [&](std::size_t at, std::uint16_t(&version)[4]) {
    const std::uint32_t high = read_le32(&root.value[at]), low = read_le32(&root.value[at + 4]);
    version[0] = static_cast<std::uint16_t>(high >> 16), version[1] = high & 0xFFFF;
    version[2] = static_cast<std::uint16_t>(low >> 16), version[3] = low & 0xFFFF;
  };
  split(8, info.fileVersion);
  split(16, info.productVersion);

  bool tableRead = false;
  EachChild(data, root, [&](const Block& fileInfo) {
    if (!KeyIs(fileInfo, "StringFileInfo")) return;
    EachChild(data, fileInfo, [&](const Block& table) {
      // Explorer shows one table; the first is the one a writer meant.
      if (tableRead) return;
      tableRead = true;
      EachChild(data, table, [&](const Block& text) {
        info.strings.emplace_back(ShownUtf16(text.key, false), TextOf(text));
      });
    });
  });
  return info;
}

}  // namespace peimage
