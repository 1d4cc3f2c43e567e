// Streams: a sequence of bytes with a position.
//
// Read() is the plain read: it delivers up to the bytes asked, fewer only at
// the end of the data. ReadBuffer() is read-exact and WriteBuffer() write-all;
// they raise EReadError ("Stream read error") and EWriteError ("Stream write
// error", with the cause a stream over a file gives). Positions and sizes are
// 64-bit; no stream here grows near that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/exception.h"

namespace platform {

// Bytes in memory, grown without clearing the new room: what grows them
// writes every new byte right after, so clearing first would only write the
// memory twice.
template <class T>
class UnclearedAllocator : public std::allocator<T> {
 public:
  template <class U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <class U>
  UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}

  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
using ByteBuffer = std::vector<std::uint8_t, UnclearedAllocator<std::uint8_t>>;

class TStream {
 public:
  enum class Origin { Begin, Current, End };

  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Plain read and write: return the number of bytes transferred.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  // Returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, Origin origin) = 0;

  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);

  std::int64_t Position() { return Seek(0, Origin::Current); }
  void SetPosition(std::int64_t position) { Seek(position, Origin::Begin); }
  std::int64_t Size();

  // Copies exactly `count` bytes from `source`'s current position; raises
  // EReadError when the source holds fewer.
  void CopyFrom(TStream& source, std::int64_t count);

 protected:
  // Why the last Write fell short, for the EWriteError that WriteBuffer
  // raises: a stream over a file says which file and the system's reason
  // (a full disk); a stream in memory has nothing to say.
  virtual std::optional<Failure> WriteFailure() const { return std::nullopt; }
};

// A 32-bit little-endian field, as the stored formats give their lengths:
// read exactly (EReadError when fewer than four bytes follow) and written
// whole (EWriteError).
std::uint32_t read_le32(TStream& stream);
void write_le32(TStream& stream, std::uint32_t value);

// The rest of `source`, read with the plain read up to its end: the one way
// to take in a whole file whose size cannot be known beforehand (a pipe has
// none, and files of the /proc kind report 0). Nothing when more than `limit`
// bytes follow.
std::optional<ByteBuffer> ReadToEnd(TStream& source, std::size_t limit);

// A growable stream in memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(ByteBuffer bytes) : bytes_(std::move(bytes)) {}
  explicit TMemoryStream(std::span<const std::uint8_t> bytes)
      : bytes_(bytes.begin(), bytes.end()) {}

  // A stream of `bytes` where they lie, read without a copy: a reader of a
  // large value already in memory (a description in the program's
  // resources) hands it on as it is. The bytes must outlive the stream.
  // Reading, seeking and lending work on them; the first change copies
  // them into memory of the stream's own, after which it is like any other.
  struct Viewing {
    std::span<const std::uint8_t> bytes;
  };
  explicit TMemoryStream(Viewing view) : view_(view.bytes), viewing_(true) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, Origin origin) override;

  // Empties the stream; the memory it held stays for what is written next.
  void Clear() {
    bytes_.clear();
    view_ = {};
    viewing_ = false;
    position_ = 0;
  }

  // For a caller that would otherwise copy through a buffer of its own.
  // ReadInPlace lends the next `count` bytes and moves the position past
  // them; nullptr, and no move, when fewer follow. AppendInPlace lends room,
  // unset, for up to `most` bytes at the end, when the position is there
  // (nullptr otherwise); KeepAppended(n) then keeps the first n of them, which
  // the caller has written, as Write would have, and moves the position past
  // them. What either lends is valid until the stream next changes.
  const std::uint8_t* ReadInPlace(std::size_t count);
  std::uint8_t* AppendInPlace(std::size_t most);
  void KeepAppended(std::size_t kept);

  std::span<const std::uint8_t> Bytes() const { return viewing_ ? view_ : std::span(bytes_); }

 private:
  // What a change needs first: the viewed bytes copied into bytes_.
  void Own();

  ByteBuffer bytes_;
  std::span<const std::uint8_t> view_;
  bool viewing_ = false;
  std::size_t position_ = 0;
};

}  // namespace platform
