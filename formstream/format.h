// The building blocks of the form description's byte format, shared by the
// reader, the writer and formtool's dump: the value tags, the record prefix,
// and a cursor that reads little-endian fields from the description's bytes.
// doc/form-description.md describes the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace formstream {

inline constexpr char Signature[] = {'T', 'P', 'F', '0'};
inline constexpr std::size_t SignatureSize = sizeof Signature;
inline constexpr std::size_t MaxShortString = 255;

// The messages of failures while a description is read.
inline constexpr char InvalidStreamFormat[] = "Invalid stream format";
inline constexpr char InvalidPropertyValue[] = "Invalid property value";
inline constexpr char PropertyDoesNotExist[] = "Property does not exist";
inline constexpr char InvalidPropertyPath[] = "Invalid property path";
inline constexpr char PropertyIsReadOnly[] = "Property is read-only";
inline constexpr char NestedTooDeeply[] = "Objects nested too deeply";

// Child lists are read recursively; a description that nests deeper than any
// form does is refused before it can exhaust the stack.
inline constexpr int MaxNesting = 256;

// The byte in front of every value. 1, 5, 13 and 14 (lists, extended
// floats, nil, collections) are not part of this system's format.
enum class ValueTag : std::uint8_t {
  EndOfList = 0,
  Int8 = 2,
  Int16 = 3,
  Int32 = 4,
  String = 6,
  Ident = 7,
  False = 8,
  True = 9,
  Binary = 10,
  Set = 11,
  LongString = 12,
};

// A set value names its members; in memory it is a mask in which bit n
// stands for the member of ordinal n.
inline constexpr std::int32_t SetBits = 32;

// Reads the description front to back; every read past its end raises
// platform::EReadError ("Stream read error").
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t Position() const { return position_; }
  std::size_t Remaining() const { return bytes_.size() - position_; }

  std::uint8_t PeekByte() const;
  std::uint8_t ReadByte();
  ValueTag ReadTag() { return static_cast<ValueTag>(ReadByte()); }
  std::int16_t ReadInt16();
  std::int32_t ReadInt32();
  std::span<const std::uint8_t> ReadBytes(std::size_t count);
  // A length byte, then that many bytes.
  std::string ReadShortString();
  // The payload of an Int8, Int16 or Int32 value, widened with its sign;
  // nothing (and nothing read) for any other tag.
  std::optional<std::int32_t> ReadIntegerPayload(ValueTag tag);

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Reads the signature that opens every description. Fails with "Invalid
// stream format" (platform::EStreamError) when the bytes are another's, and
// with a read error when fewer follow.
void ReadSignature(ByteCursor& in);

// The optional byte in front of an object record: hex F0 to FF, bit 0 the
// inherited flag, bit 1 the child-position flag, which an integer value
// follows.
struct RecordPrefix {
  static constexpr std::uint8_t Mark = 0xF0;
  static constexpr std::uint8_t InheritedFlag = 0x01;
  static constexpr std::uint8_t ChildPositionFlag = 0x02;

  std::optional<std::uint8_t> byte;  // none: the record has no prefix
  std::optional<std::int32_t> childPosition;

  bool Inherited() const { return byte && (*byte & InheritedFlag) != 0; }
};

// Reads the prefix if the next byte is one. A child position that is no
// integer value fails with "Invalid property value".
RecordPrefix ReadRecordPrefix(ByteCursor& in);

}  // namespace formstream
