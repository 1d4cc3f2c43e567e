/*
 * Decodes the small pieces of which a description is built. ReadByte and ReadBytes move the
 * cursor, and the wider reads are built on them, so the bounds checks sit in PeekByte and
 * ReadBytes alone. ReadSignature and ReadRecordPrefix then use the cursor to take the stream's
 * opening and the optional start of a record.
 */
#include "formstream/format.h"

#include <algorithm>
#include <iterator>

#include "platform/runtime/byte_order.h"
#include "platform/runtime/exception.h"

namespace formstream {

std::uint8_t ByteCursor::PeekByte() const {
  if (Remaining() == 0) throw platform::EReadError();
  return bytes_[position_];
}

std::uint8_t ByteCursor::ReadByte() {
  const std::uint8_t byte = PeekByte();
  ++position_;
  return byte;
}

std::int16_t ByteCursor::ReadInt16() {
  return static_cast<std::int16_t>(platform::read_le16(ReadBytes(sizeof(std::int16_t)).data()));
}

std::int32_t ByteCursor::ReadInt32() {
  return static_cast<std::int32_t>(platform::read_le32(ReadBytes(sizeof(std::int32_t)).data()));
}

std::span<const std::uint8_t> ByteCursor::ReadBytes(std::size_t count) {
  // Compared with what remains rather than by adding to position_, so a huge count cannot wrap
  // around; on failure the cursor has not moved.
  if (count > Remaining()) throw platform::EReadError();
  const auto bytes = bytes_.subspan(position_, count);
  position_ += count;
  return bytes;
}

std::string ByteCursor::ReadShortString() {
  const auto bytes = ReadBytes(ReadByte());
  return std::string(bytes.begin(), bytes.end());
}

std::optional<std::int32_t> ByteCursor::ReadIntegerPayload(ValueTag tag) {
  switch (tag) {
    case ValueTag::Int8: return static_cast<std::int8_t>(ReadByte());
    case ValueTag::Int16: return ReadInt16();
    case ValueTag::Int32: return ReadInt32();
    default: return std::nullopt;
  }
}

void ReadSignature(ByteCursor& in) {
  const auto signature = in.ReadBytes(SignatureSize);
  if (!std::equal(signature.begin(), signature.end(), std::begin(Signature)))
    throw platform::EStreamError(InvalidStreamFormat);
}

RecordPrefix ReadRecordPrefix(ByteCursor& in) {
  RecordPrefix prefix;
  // Only peeked at: without the mark the byte is the length of the class name and must stay for
  // the caller. The bytes F2 02 05 give child position 5.
  if ((in.PeekByte() & RecordPrefix::Mark) != RecordPrefix::Mark) return prefix;
  prefix.byte = in.ReadByte();
  if ((*prefix.byte & RecordPrefix::ChildPositionFlag) != 0) {
    prefix.childPosition = in.ReadIntegerPayload(in.ReadTag());
    if (!prefix.childPosition) throw platform::EStreamError(InvalidPropertyValue);
  }
  return prefix;
}

}  // namespace formstream
