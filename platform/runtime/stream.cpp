/*
 * Builds exact reads, complete writes, copying and size queries on the virtual Read, Write and
 * Seek, and implements those three for a stream in memory. TMemoryStream holds its data either in
 * a borrowed view or in its own buffer: reads go through Bytes(), which picks the one in use,
 * while a write first calls Own().
 */
#include "platform/runtime/stream.h"

#include <algorithm>
#include <cstring>

#include "platform/runtime/byte_order.h"
#include "platform/runtime/exception.h"

namespace platform {

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(WriteFailure());
}

std::uint32_t read_le32(TStream& stream) {
  std::uint8_t field[sizeof(std::uint32_t)];
  stream.ReadBuffer(field, sizeof field);
  return read_le32(field);
}

void write_le32(TStream& stream, std::uint32_t value) {
  std::uint8_t field[sizeof(std::uint32_t)];
  write_le32(field, value);
  stream.WriteBuffer(field, sizeof field);
}

std::int64_t TStream::Size() {
  const std::int64_t position = Position();
  const std::int64_t size = Seek(0, Origin::End);
  SetPosition(position);
  return size;
}

void TStream::CopyFrom(TStream& source, std::int64_t count) {
  constexpr std::size_t BufferSize = 64 * 1024;
  // Clamped so that a small copy allocates only what it needs and a negative count gives an empty
  // buffer and no loop. A count of 100000 goes as 65536 and then 34464 bytes.
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, BufferSize)));
  while (count > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(count, BufferSize));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    count -= static_cast<std::int64_t>(n);
  }
}

std::optional<ByteBuffer> ReadToEnd(TStream& source, std::size_t limit) {
  constexpr std::size_t PieceSize = 64 * 1024;
  // A size that can be told and is too large refuses a huge file before a
  // byte of it is read; any other size is only a hint.
  const std::int64_t position = source.Position();
  // A negative position means the stream cannot tell one; the -1 then turns off both the early
  // refusal and the reserve.
  const std::int64_t told = position < 0 ? -1 : source.Size() - position;
  if (told > 0 && static_cast<std::uint64_t>(told) > limit) return std::nullopt;
  ByteBuffer bytes;
  // Room for the last read too, which finds the end: no copy at the end.
  if (told > 0) bytes.reserve(static_cast<std::size_t>(told) + PieceSize);
  for (;;) {
    const std::size_t held = bytes.size();
    // One byte beyond the limit tells a stream that holds more.
    const std::size_t room = limit - held;
    // held never exceeds limit here, so room cannot wrap. With limit 10 and 10 bytes held, one
    // byte is asked for: getting it makes 11 and refuses, getting none returns the 10.
    const std::size_t piece = room < PieceSize ? room + 1 : PieceSize;
    bytes.resize(held + piece);
    const std::size_t n = source.Read(bytes.data() + held, piece);
    bytes.resize(held + n);
    if (bytes.size() > limit) return std::nullopt;
    if (n == 0) return bytes;
  }
}

void TMemoryStream::Own() {
  if (!viewing_) return;
  bytes_.assign(view_.begin(), view_.end());
  view_ = {};
  viewing_ = false;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  const std::span<const std::uint8_t> bytes = Bytes();
  if (position_ >= bytes.size()) return 0;
  const std::size_t n = std::min(count, bytes.size() - position_);
  std::memcpy(buffer, bytes.data() + position_, n);
  position_ += n;
  return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  Own();
  if (bytes_.size() < position_ + count) {
    // Writing past the end leaves zeros in between.
    if (bytes_.size() < position_) bytes_.resize(position_, 0);
    // Leaves the new bytes unset, since the memcpy fills them. With 3 bytes held, position 5 and
    // count 2, bytes 3 and 4 become zero and the size 7.
    bytes_.resize(position_ + count);
  }
  std::memcpy(bytes_.data() + position_, buffer, count);
  position_ += count;
  return count;
}

const std::uint8_t* TMemoryStream::ReadInPlace(std::size_t count) {
  const std::span<const std::uint8_t> bytes = Bytes();
  // Seek may have left the position past the end, so that is tested before the subtraction, which
  // would wrap.
  if (position_ > bytes.size() || bytes.size() - position_ < count) return nullptr;
  const std::uint8_t* const lent = bytes.data() + position_;
  position_ += count;
  return lent;
}

std::uint8_t* TMemoryStream::AppendInPlace(std::size_t most) {
  if (position_ != Bytes().size()) return nullptr;
  Own();
  bytes_.resize(position_ + most);
  return bytes_.data() + position_;
}

void TMemoryStream::KeepAppended(std::size_t kept) {
  // Relies on the position being unmoved since AppendInPlace; the cut drops the unused room.
  bytes_.resize(position_ + kept);
  position_ += kept;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, Origin origin) {
  std::int64_t base = 0;
  if (origin == Origin::Current) base = static_cast<std::int64_t>(position_);
  if (origin == Origin::End) base = static_cast<std::int64_t>(Bytes().size());
  // A target before the start stops at 0, but one past the end is kept.
  position_ = static_cast<std::size_t>(std::max<std::int64_t>(0, base + offset));
  return static_cast<std::int64_t>(position_);
}

}  // namespace platform
