// The codec commands: whole files to and from the compressed stream, and
// single raw blocks to and from the LZRW1-KH block format.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compressstream/compress_stream.h"
#include "lzrw1kh/lzrw1kh.h"
#include "platform/os/file_stream.h"
#include "platform/os/os.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"
#include "tools/formtool/command.h"
#include "tools/formtool/files.h"

namespace formtool {
namespace {

using lzrw1kh::ChunkSize;
using platform::TFileStream;

// The longest block there is: a stored block of a whole chunk.
using lzrw1kh::MaxBlockSize;

int RunPack(const Arguments& arguments);
int RunUnpack(const Arguments& arguments);
int RunBlockCompress(const Arguments& arguments);
int RunBlockExpand(const Arguments& arguments);

// What the stream says of an input that does not start with its signature.
constexpr char WrongFileType[] = "Wrong file type";

// Inputs that tell a size below this are read whole first: only the bytes
// read up to the end give a true count for a pipe (no size) or a file of
// the /proc or /sys kind (0, or a page), and the stream needs its count
// ahead of the chunks. A bigger file goes through Pack as it is read, a round
// of chunks at a time, so that memory stays bounded.
constexpr std::int64_t PackedAsRead = 1 << 20;

// IN and OUT, and whether OUT may be a terminal (--force); --threads too
// for a command that takes it.
struct Files {
  Arguments arguments;
  ToTerminal terminal = ToTerminal::Refuse;
};
Files FilesOf(const Command& command, const Arguments& options, std::string* threads = nullptr) {
  Files files;
  bool force = false;
  std::vector<ValueOption> values;
  if (threads != nullptr) values.push_back({"--threads", threads});
  ParseOptions(command, options, values, {{"--force", &force}}, &files.arguments);
  ExpectArguments(command, files.arguments, 2);
  if (force) files.terminal = ToTerminal::Allow;
  return files;
}

int RunPack(const Arguments& options) {
  std::string threads;
  const auto [arguments, terminal] = FilesOf(Pack, options, &threads);
  compressstream::TCompressStream packer(PackThreads(Pack, threads));
  const std::string& path = arguments[0];
  const std::string tooLarge = path + " is too large to pack";
  TFileStream file(path, TFileStream::Mode::OpenRead);
  const std::int64_t told = file.Size();
  std::optional<platform::TMemoryStream> whole;
  if (told < PackedAsRead) {
    whole.emplace(ReadWholeFile(file, MaxFileSize, tooLarge));
  } else if (told > static_cast<std::int64_t>(MaxFileSize)) {
    throw platform::Exception(tooLarge);
  }
  platform::TStream& input = whole ? static_cast<platform::TStream&>(*whole) : file;
  const auto size =
      static_cast<std::int32_t>(whole ? static_cast<std::int64_t>(whole->Bytes().size()) : told);
  OutputFile out(arguments[1], terminal);
  Reading(path, [&] {
    out.Writing([&](platform::TStream& stream) {
      if (!out.InPlace()) return packer.Pack(input, stream, size);
      // The stream's length goes ahead of its chunks, and is known only once
      // they are packed: standard output, a device or a pipe, which cannot
      // go back to it, is given the stream once it is whole.
      platform::TMemoryStream packed;
      packer.Pack(input, packed, size);
      stream.WriteBuffer(packed.Bytes().data(), packed.Bytes().size());
    });
  });
  out.Commit();
  return 0;
}

int RunUnpack(const Arguments& options) {
  const auto [arguments, terminal] = FilesOf(Unpack, options);
  TFileStream source(arguments[0], TFileStream::Mode::OpenRead);
  OutputFile out(arguments[1], terminal);
  Reading(arguments[0], [&] {
    out.Writing([&](platform::TStream& stream) {
      try {
        compressstream::TCompressStream().Unpack(source, stream);
      } catch (const platform::Exception& error) {
        // Raised on the signature, before anything is read past it.
        if (error.Message() != WrongFileType) throw;
        throw platform::Exception(error.Message() + ": not a KWZR10 stream (as pack writes)");
      }
    });
  });
  out.Commit();
  return 0;
}

int RunBlockCompress(const Arguments& options) {
  const auto [arguments, terminal] = FilesOf(BlockCompress, options);
  const platform::ByteBuffer input = ReadWholeFile(
      arguments[0], ChunkSize,
      arguments[0] + " is longer than one chunk (" + std::to_string(ChunkSize) + " bytes)");
  std::vector<std::uint8_t> block(input.size() + lzrw1kh::CompressSlack);
  // The one compression of the run works in HashTable, handed over for it.
  const auto hashTable = std::make_unique_for_overwrite<lzrw1kh::HashTableMemory>();
  lzrw1kh::UseHashTable(hashTable.get());
  const std::uint16_t length =
      lzrw1kh::CompressBlock(input.data(), block.data(), static_cast<std::uint16_t>(input.size()));
  lzrw1kh::UseHashTable(nullptr);
  WriteWholeFile(arguments[1], std::span(block.data(), length), terminal);
  return 0;
}

int RunBlockExpand(const Arguments& options) {
  const auto [arguments, terminal] = FilesOf(BlockExpand, options);
  const std::string corrupt = arguments[0] + ": " + compressstream::CorruptBlockMessage;
  const platform::ByteBuffer block = ReadWholeFile(arguments[0], MaxBlockSize, corrupt);
  std::vector<std::uint8_t> expansion(ChunkSize);
  const std::optional<std::uint16_t> length = lzrw1kh::DecompressBlock(
      block.data(), expansion.data(), static_cast<std::uint16_t>(block.size()));
  if (!length) throw platform::Exception(corrupt);
  WriteWholeFile(arguments[1], std::span(expansion.data(), *length), terminal);
  return 0;
}

}  // namespace

const Command Pack{"pack", "pack [--threads N] [--force] IN OUT",
                   "compresses file IN into the KWZR10 stream OUT, on N threads (all)", RunPack};
const Command Unpack{"unpack", "unpack [--force] IN OUT",
                     "expands the KWZR10 stream IN into file OUT", RunUnpack};
const Command BlockCompress{"block-compress", "block-compress [--force] IN OUT",
                            "compresses file IN, one chunk at most, into the LZRW1-KH block OUT",
                            RunBlockCompress};
const Command BlockExpand{"block-expand", "block-expand [--force] IN OUT",
                          "expands the LZRW1-KH block IN into file OUT", RunBlockExpand};

unsigned PackThreads(const Command& command, const std::string& value) {
  if (value.empty()) return compressstream::TCompressStream::MachineThreads();
  const bool number = value.size() <= std::to_string(MaxThreadsGiven).size() &&
                      value.find_first_not_of("0123456789") == std::string::npos;
  if (!number || std::stoul(value) == 0) {
    throw UsageError{command.usage, "--threads takes a number from 1 to " +
                                        std::to_string(MaxThreadsGiven) + ", not '" + value + "'"};
  }
  return static_cast<unsigned>(std::stoul(value));
}

}  // namespace formtool
