// The codec commands: whole files to and from the compressed stream, and
// single raw blocks to and from the LZRW1-KH block format.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filesrc/compress_stream.h"
#include "lzrw1kh/lzrw1kh.h"
#include "platform/exception.h"
#include "platform/os.h"
#include "platform/stream.h"
#include "tools/formtool/command.h"

namespace formtool {
namespace {

using lzrw1kh::ChunkSize;
using platform::TFileStream;

// The longest block there is: a stored block of a whole chunk.
constexpr std::size_t MaxBlockSize = ChunkSize + 1;

// The file a command writes. Unless the command Keep()s it, it is closed and
// removed again, so that a failure leaves no half-written output behind.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path)
      : path_(path),
        stream_(std::make_unique<TFileStream>(path, TFileStream::Mode::Create)) {}
  ~OutputFile() {
    if (!stream_) return;
    stream_.reset();
    platform::DeleteFile(path_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  platform::TStream& Stream() { return *stream_; }
  void Keep() { stream_.reset(); }

 private:
  std::string path_;
  std::unique_ptr<TFileStream> stream_;
};

// The whole of a file that may hold at most `limit` bytes; a longer one
// raises `tooLong`.
std::vector<std::uint8_t> ReadWhole(const std::string& path, std::size_t limit,
                                    const std::string& tooLong) {
  TFileStream file(path, TFileStream::Mode::OpenRead);
  const std::int64_t size = file.Size();
  if (size > static_cast<std::int64_t>(limit)) throw platform::Exception(tooLong);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  file.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

void WriteWhole(const std::string& path, const std::uint8_t* bytes,
                std::size_t count) {
  OutputFile out(path);
  out.Stream().WriteBuffer(bytes, count);
  out.Keep();
}

int RunPack(const Arguments& arguments);
int RunUnpack(const Arguments& arguments);
int RunBlockCompress(const Arguments& arguments);
int RunBlockExpand(const Arguments& arguments);

const Command Pack{"pack", "pack IN OUT",
                   "compresses file IN into the KWZR10 stream OUT", 10, RunPack};
const Command Unpack{"unpack", "unpack IN OUT",
                     "expands the KWZR10 stream IN into file OUT", 20, RunUnpack};
const Command BlockCompress{
    "block-compress", "block-compress IN OUT",
    "compresses file IN, one chunk at most, into the LZRW1-KH block OUT", 30,
    RunBlockCompress};
const Command BlockExpand{"block-expand", "block-expand IN OUT",
                          "expands the LZRW1-KH block IN into file OUT", 40,
                          RunBlockExpand};

const FormtoolCommand registerPack(Pack);
const FormtoolCommand registerUnpack(Unpack);
const FormtoolCommand registerBlockCompress(BlockCompress);
const FormtoolCommand registerBlockExpand(BlockExpand);

int RunPack(const Arguments& arguments) {
  ExpectArguments(Pack, arguments, 2);
  lzrw1kh::StartUp();
  TFileStream source(arguments[0], TFileStream::Mode::OpenRead);
  const std::int64_t size = source.Size();
  // The stream counts its input in a signed 32-bit number.
  if (size > std::numeric_limits<std::int32_t>::max())
    throw platform::Exception(arguments[0] + " is too large to pack");
  OutputFile out(arguments[1]);
  filesrc::TCompressStream().Pack(source, out.Stream(),
                                  static_cast<std::int32_t>(size));
  out.Keep();
  return 0;
}

int RunUnpack(const Arguments& arguments) {
  ExpectArguments(Unpack, arguments, 2);
  TFileStream source(arguments[0], TFileStream::Mode::OpenRead);
  OutputFile out(arguments[1]);
  filesrc::TCompressStream().Unpack(source, out.Stream());
  out.Keep();
  return 0;
}

int RunBlockCompress(const Arguments& arguments) {
  ExpectArguments(BlockCompress, arguments, 2);
  lzrw1kh::StartUp();
  const std::vector<std::uint8_t> input = ReadWhole(
      arguments[0], ChunkSize,
      arguments[0] + " is longer than one chunk (" + std::to_string(ChunkSize) +
          " bytes)");
  std::vector<std::uint8_t> block(input.size() + lzrw1kh::CompressSlack);
  const std::uint16_t length = lzrw1kh::CompressBlock(
      input.data(), block.data(), static_cast<std::uint16_t>(input.size()));
  WriteWhole(arguments[1], block.data(), length);
  return 0;
}

int RunBlockExpand(const Arguments& arguments) {
  ExpectArguments(BlockExpand, arguments, 2);
  const std::string corrupt = "Corrupt compressed block";
  const std::vector<std::uint8_t> block =
      ReadWhole(arguments[0], MaxBlockSize, corrupt);
  std::vector<std::uint8_t> expansion(ChunkSize);
  const std::optional<std::uint16_t> length = lzrw1kh::DecompressBlock(
      block.data(), expansion.data(), static_cast<std::uint16_t>(block.size()));
  if (!length) throw platform::Exception(corrupt);
  WriteWhole(arguments[1], expansion.data(), *length);
  return 0;
}

}  // namespace
}  // namespace formtool
