#include "compressstream/compress_stream.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

#include "lzrw1kh/lzrw1kh.h"
#include "lzrw1kh/side_by_side.h"
#include "platform/runtime/exception.h"

// Threads where the run time has them (MinGW's posix thread model, which the
// Windows builds use, has them; its win32 model does not): without them Pack
// works in the calling thread alone.
#if defined(_GLIBCXX_HAS_GTHREADS) || defined(_LIBCPP_VERSION) || defined(_MSC_VER)
#include <system_error>
#include <thread>
#define QUORVEX_PACK_THREADS 1
#else
#define QUORVEX_PACK_THREADS 0
#endif

namespace compressstream {
namespace {

using lzrw1kh::ChunkSize;

constexpr char SignatureText[] = "KWZR10";
constexpr std::size_t LengthFieldSize = 4;
// A stored block is its input plus the kind byte, and nothing Pack writes
// is longer; anything longer cannot be a block of ours.
using lzrw1kh::MaxBlockSize;

platform::TMemoryStream* PlainMemoryStream(platform::TStream& stream) {
  return typeid(stream) == typeid(platform::TMemoryStream)
             ? static_cast<platform::TMemoryStream*>(&stream)
             : nullptr;
}

}  // namespace

TCompressStream::TCompressStream(unsigned threads) : Threads(threads) {
  std::copy_n(SignatureText, SignatureSize, Signature.begin());
}

namespace {

// Compresses jobs[0, count) on up to `threads` threads, consecutive chunks
// side by side in batches of up to MaxSideBySide; every block is the one
// CompressBlock makes. Batch b goes to thread b % threads, which works in its
// own MaxSideBySide ChainMemory.
void CompressOnThreads(lzrw1kh::BlockJob* jobs, std::size_t count, unsigned threads,
                       lzrw1kh::ChainMemory* memory) {
  constexpr std::size_t Batch = lzrw1kh::MaxSideBySide;
  const std::size_t batches = (count + Batch - 1) / Batch;
  auto work = [&](std::size_t thread) {
    for (std::size_t b = thread; b < batches; b += threads) {
      lzrw1kh::CompressBlocks(jobs + b * Batch, std::min(Batch, count - b * Batch),
                              memory + thread * Batch);
    }
  };
#if QUORVEX_PACK_THREADS
  std::vector<std::thread> helpers;
  std::size_t started = 1;
  for (; started < std::min<std::size_t>(threads, batches); ++started) {
    try {
      helpers.emplace_back(work, started);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: this one does the rest
    }
  }
  for (std::size_t thread = started; thread < std::min<std::size_t>(threads, batches); ++thread) {
    work(thread);
  }
  work(0);
  for (std::thread& helper : helpers) helper.join();
#else
  for (std::size_t thread = 0; thread < threads; ++thread) work(thread);
#endif
}

}  // namespace

unsigned TCompressStream::MachineThreads() {
#if QUORVEX_PACK_THREADS
  return std::clamp(std::thread::hardware_concurrency(), 1u, MaxThreads);
#else
  return 1;
#endif
}

void TCompressStream::Pack(platform::TStream& source, platform::TStream& dest, std::int32_t count) {
  constexpr std::size_t Batch = lzrw1kh::MaxSideBySide;
  constexpr std::size_t BlockRoom = ChunkSize + lzrw1kh::CompressSlack;
#if QUORVEX_PACK_THREADS
  const unsigned threads = std::clamp(Threads, 1u, MaxThreads);
#else
  const unsigned threads = 1;
#endif
  // Each thread gets two batches a round, so that one slow batch does not
  // keep the others waiting long; what is in flight stays bounded.
  const std::size_t slots = threads == 1 ? Batch : std::size_t{threads} * 2 * Batch;
  std::vector<std::uint8_t> input(slots * ChunkSize);
  std::vector<std::uint8_t> block(slots * BlockRoom);
  std::vector<lzrw1kh::BlockJob> jobs(slots);
  const std::unique_ptr<lzrw1kh::ChainMemory[]> memory(
      new lzrw1kh::ChainMemory[std::size_t{threads} * Batch]);

  dest.WriteBuffer(Signature.data(), Signature.size());
  const std::int64_t totalPosition = dest.Position();
  std::uint32_t total = 0;
  platform::write_le32(dest, 0);

  while (count > 0) {
    // A round of chunks is read, compressed, then written in order. A read
    // that fails still lets the chunks read before it go out first, as they
    // would one chunk at a time.
    std::size_t got = 0;
    std::exception_ptr failure;
    try {
      while (got < slots && count > 0) {
        std::uint8_t* const chunk = input.data() + got * ChunkSize;
        const std::size_t n = source.Read(chunk, ChunkSize);
        // A source that shrank after its size was taken would otherwise give
        // a stream that unpacks to less than the caller asked for, without a
        // word.
        if (n == 0) throw platform::EReadError();
        jobs[got] = {chunk, block.data() + got * BlockRoom, static_cast<std::uint16_t>(n), 0};
        ++got;
        count -= static_cast<std::int32_t>(n);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (got != 0) CompressOnThreads(jobs.data(), got, threads, memory.get());
    for (std::size_t i = 0; i < got; ++i) {
      platform::write_le32(dest, jobs[i].blockLength);
      dest.WriteBuffer(jobs[i].dest, jobs[i].blockLength);
      total += static_cast<std::uint32_t>(jobs[i].blockLength + LengthFieldSize);
    }
    if (failure) std::rethrow_exception(failure);
  }

  const std::int64_t end = dest.Position();
  dest.SetPosition(totalPosition);
  platform::write_le32(dest, total);
  dest.SetPosition(end);
}

void TCompressStream::Unpack(platform::TStream& source, platform::TStream& dest) {
  std::array<char, SignatureSize> found;
  source.ReadBuffer(found.data(), found.size());
  if (found != Signature) throw platform::Exception("Wrong file type");

  // Memory streams lend their bytes: blocks are then expanded from where they
  // lie, straight to where their expansion belongs. Only plain ones, though:
  // a kind of memory stream may read or write otherwise.
  auto* const memorySource = PlainMemoryStream(source);
  auto* memoryDest = PlainMemoryStream(dest);
  if (memoryDest == memorySource) memoryDest = nullptr;
  std::vector<std::uint8_t> block;
  std::vector<std::uint8_t> expansion;

  auto total = static_cast<std::int32_t>(platform::read_le32(source));
  while (total > 0) {
    const std::uint32_t blockSize = platform::read_le32(source);
    if (blockSize > MaxBlockSize) throw platform::Exception(CorruptBlockMessage);
    const std::uint8_t* blockBytes = memorySource ? memorySource->ReadInPlace(blockSize) : nullptr;
    if (!blockBytes) {
      block.resize(MaxBlockSize);
      source.ReadBuffer(block.data(), blockSize);
      blockBytes = block.data();
    }
    std::uint8_t* const lent = memoryDest ? memoryDest->AppendInPlace(ChunkSize) : nullptr;
    if (!lent) expansion.resize(ChunkSize);
    std::uint8_t* const room = lent ? lent : expansion.data();
    const std::optional<std::uint16_t> expanded =
        lzrw1kh::DecompressBlock(blockBytes, room, static_cast<std::uint16_t>(blockSize));
    if (lent) memoryDest->KeepAppended(expanded.value_or(0));
    if (!expanded) throw platform::Exception(CorruptBlockMessage);
    if (!lent) dest.WriteBuffer(room, *expanded);
    total -= static_cast<std::int32_t>(blockSize + LengthFieldSize);
  }
}

}  // namespace compressstream
