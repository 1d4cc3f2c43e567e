// Speed of the block codec and of the compressed stream against LZ4 on the
// same chunks.
//
//   codec-bench [FILE...]
//
// Each file is cut into ChunkSize chunks, as the compressed stream does. In
// every round the chunks are compressed and expanded with CompressBlock and
// DecompressBlock, with LZ4_compress_default and LZ4_decompress_safe (one
// chunk at a time), and copied with memcpy; the whole file is packed and
// unpacked in memory by TCompressStream, in one thread. Every result is
// checked against the input. Speeds are medians over the rounds, in MB/s of
// uncompressed bytes. The last line compares the stream with LZ4. Without
// FILEs the default corpus is used, built on first use by
// bench/make-corpus.sh.
#include <lz4.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "compressstream/compress_stream.h"
#include "lzrw1kh/detail/expander_builds.h"
#include "lzrw1kh/lzrw1kh.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using lzrw1kh::ChunkSize;

constexpr int Rounds = 9;
// Each timed pass covers at least this many input bytes, so that short files
// are not timed at the clock's resolution.
constexpr std::size_t MinBytesPerPass = 16 << 20;
constexpr double Megabyte = 1e6;

struct Chunk {
  const std::uint8_t* data;
  std::size_t size;
};

struct Speeds {
  double compress = 0;
  double expand = 0;
};

struct FileResult {
  std::string name;
  std::size_t size = 0;
  std::size_t ours = 0;  // compressed bytes
  std::size_t lz4 = 0;
  Speeds oursSpeed, lz4Speed, streamSpeed;
  // Pack in wall time, one thread and all of them.
  double packWallOne = 0, packWallAll = 0;
  double memcpySpeed = 0;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "codec-bench: %s\n", message.c_str());
  std::exit(1);
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path.string());
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Ours over LZ4, compressing and expanding; and the medians of such ratios
// over the files.
Speeds Against(const Speeds& ours, const Speeds& lz4) {
  return {ours.compress / lz4.compress, ours.expand / lz4.expand};
}

Speeds Medians(const std::vector<Speeds>& ratios) {
  std::vector<double> compress, expand;
  for (const Speeds& ratio : ratios) {
    compress.push_back(ratio.compress);
    expand.push_back(ratio.expand);
  }
  return {Median(compress), Median(expand)};
}

// The blocks of one codec for all chunks, each in a slot of the most that it
// may need.
struct Blocks {
  std::size_t slot;
  Bytes bytes;
  std::vector<std::size_t> lengths;
  Blocks(std::size_t slotSize, std::size_t count)
      : slot(slotSize), bytes(slotSize * count), lengths(count) {}
  std::uint8_t* at(std::size_t i) { return bytes.data() + i * slot; }
  std::size_t total() const {
    std::size_t sum = 0;
    for (std::size_t length : lengths) sum += length;
    return sum;
  }
};

// Runs `pass` over all chunks `passes` times and returns MB/s of input bytes.
// Processor time, not wall time: the machines this runs on are shared, and a
// pass that waits for the processor says nothing about the codec.
// The same in wall time, for threads that run at once.
template <typename Pass>
double WallTime(std::size_t bytes, int passes, Pass pass) {
  const auto start = std::chrono::steady_clock::now();
  for (int p = 0; p < passes; ++p) pass();
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  return static_cast<double>(bytes) * passes / Megabyte / seconds.count();
}

template <typename Pass>
double Time(std::size_t bytes, int passes, Pass pass) {
  const std::clock_t start = std::clock();
  for (int p = 0; p < passes; ++p) pass();
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  return static_cast<double>(bytes) * passes / Megabyte / seconds;
}

// One file cut into chunks, as the stream cuts it, with the blocks of each
// codec and the room their expansions go to.
struct Workload {
  std::string name;
  const Bytes& input;
  std::vector<Chunk> chunks;
  Blocks ours;
  Blocks lz4;
  Bytes output;
  // Passes per timing, so that each covers at least MinBytesPerPass.
  int passes;

  Workload(const std::string& fileName, const Bytes& file)
      : name(fileName),
        input(file),
        chunks(CutIntoChunks(file)),
        ours(ChunkSize + lzrw1kh::CompressSlack, chunks.size()),
        lz4(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(ChunkSize))),
            chunks.size()),
        output(chunks.size() * ChunkSize),
        passes(static_cast<int>(
            std::max<std::size_t>(1, MinBytesPerPass / std::max<std::size_t>(file.size(), 1)))) {}

  static std::vector<Chunk> CutIntoChunks(const Bytes& file) {
    std::vector<Chunk> chunks;
    for (std::size_t at = 0; at < file.size(); at += ChunkSize) {
      chunks.push_back({file.data() + at, std::min(ChunkSize, file.size() - at)});
    }
    return chunks;
  }

  std::uint8_t* OutputOf(std::size_t i) { return output.data() + i * ChunkSize; }

  void OursCompress() {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      ours.lengths[i] = lzrw1kh::CompressBlock(chunks[i].data, ours.at(i),
                                               static_cast<std::uint16_t>(chunks[i].size));
    }
  }

  void OursExpand() {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const auto length = lzrw1kh::DecompressBlock(ours.at(i), OutputOf(i),
                                                   static_cast<std::uint16_t>(ours.lengths[i]));
      if (length != chunks[i].size) Fail(name + ": block " + std::to_string(i) + " rejected");
    }
  }

  void Lz4Compress() {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      lz4.lengths[i] = static_cast<std::size_t>(LZ4_compress_default(
          reinterpret_cast<const char*>(chunks[i].data), reinterpret_cast<char*>(lz4.at(i)),
          static_cast<int>(chunks[i].size), static_cast<int>(lz4.slot)));
    }
  }

  void Lz4Expand() {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const int length = LZ4_decompress_safe(
          reinterpret_cast<const char*>(lz4.at(i)), reinterpret_cast<char*>(OutputOf(i)),
          static_cast<int>(lz4.lengths[i]), static_cast<int>(ChunkSize));
      if (length != static_cast<int>(chunks[i].size)) Fail(name + ": LZ4 block rejected");
    }
  }

  void Copy() {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      std::memcpy(OutputOf(i), chunks[i].data, chunks[i].size);
    }
  }

  void ClearOutput() { std::fill(output.begin(), output.end(), 0); }

  // Whether `codec` gave every chunk back.
  void Verify(const char* codec) {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      if (std::memcmp(OutputOf(i), chunks[i].data, chunks[i].size) != 0) {
        Fail(name + ": " + codec + " round trip differs in chunk " + std::to_string(i));
      }
    }
  }
};

// The stream in memory: the file packed as the installer's files are, and
// unpacked again; and packed on every processor, which must give the same
// bytes.
struct StreamWorkload {
  Workload& file;
  compressstream::TCompressStream stream;
  compressstream::TCompressStream threaded;
  platform::TMemoryStream plain;
  platform::TMemoryStream packed;
  platform::TMemoryStream unpacked;
  platform::TMemoryStream packedThreaded;

  explicit StreamWorkload(Workload& workload) : file(workload), plain(workload.input) {
    threaded.Threads = compressstream::TCompressStream::MachineThreads();
  }

  void PackInto(compressstream::TCompressStream& packer, platform::TMemoryStream& out) {
    plain.SetPosition(0);
    out.SetPosition(0);
    packer.Pack(plain, out, static_cast<std::int32_t>(file.input.size()));
  }
  void Pack() { PackInto(stream, packed); }
  void PackThreaded() { PackInto(threaded, packedThreaded); }
  void Unpack() {
    packed.SetPosition(0);
    unpacked.Clear();
    stream.Unpack(packed, unpacked);
  }

  void Verify() {
    if (!std::ranges::equal(unpacked.Bytes(), file.input)) {
      Fail(file.name + ": stream round trip differs");
    }
    // The stream holds the blocks that CompressBlock makes, each after its
    // length, behind a 10-byte header.
    if (static_cast<std::size_t>(packed.Position()) !=
        10 + file.ours.total() + 4 * file.chunks.size()) {
      Fail(file.name + ": the stream's blocks differ from CompressBlock's");
    }
  }

  void VerifyThreaded() {
    if (!std::ranges::equal(packedThreaded.Bytes(), packed.Bytes()))
      Fail(file.name + ": threaded Pack differs");
  }
};

// The speeds of every round, each in MB/s.
struct Samples {
  std::vector<double> oursCompress, oursExpand, lz4Compress, lz4Expand, copy, streamPack,
      streamUnpack, packWallOne, packWallAll;
};

// One round of every measurement, interleaved, so that a busy moment of the
// machine hits all codecs alike; every result is checked.
void MeasureRound(Workload& w, StreamWorkload& s, Samples& samples) {
  const std::size_t bytes = w.input.size();
  samples.oursCompress.push_back(Time(bytes, w.passes, [&] { w.OursCompress(); }));
  w.ClearOutput();
  samples.oursExpand.push_back(Time(bytes, w.passes, [&] { w.OursExpand(); }));
  w.Verify("LZRW1-KH");
  samples.lz4Compress.push_back(Time(bytes, w.passes, [&] { w.Lz4Compress(); }));
  w.ClearOutput();
  samples.lz4Expand.push_back(Time(bytes, w.passes, [&] { w.Lz4Expand(); }));
  w.Verify("LZ4");
  samples.copy.push_back(Time(bytes, w.passes, [&] { w.Copy(); }));
  samples.streamPack.push_back(Time(bytes, w.passes, [&] { s.Pack(); }));
  samples.streamUnpack.push_back(Time(bytes, w.passes, [&] { s.Unpack(); }));
  s.Verify();
  samples.packWallOne.push_back(WallTime(bytes, w.passes, [&] { s.Pack(); }));
  samples.packWallAll.push_back(WallTime(bytes, w.passes, [&] { s.PackThreaded(); }));
  s.VerifyThreaded();
}

FileResult Summarize(const Workload& w, const Samples& samples) {
  FileResult result;
  result.name = w.name;
  result.size = w.input.size();
  result.ours = w.ours.total();
  result.lz4 = w.lz4.total();
  result.oursSpeed = {Median(samples.oursCompress), Median(samples.oursExpand)};
  result.lz4Speed = {Median(samples.lz4Compress), Median(samples.lz4Expand)};
  result.streamSpeed = {Median(samples.streamPack), Median(samples.streamUnpack)};
  result.packWallOne = Median(samples.packWallOne);
  result.packWallAll = Median(samples.packWallAll);
  result.memcpySpeed = Median(samples.copy);
  return result;
}

FileResult Measure(const std::string& name, const Bytes& input) {
  Workload workload(name, input);
  StreamWorkload stream(workload);
  Samples samples;
  for (int round = 0; round < Rounds; ++round) MeasureRound(workload, stream, samples);
  return Summarize(workload, samples);
}

std::vector<std::filesystem::path> DefaultCorpus() {
  const std::filesystem::path dir = QUORVEX_BENCH_CORPUS;
  if (!std::filesystem::exists(dir / ".complete")) {
    std::fprintf(stderr, "codec-bench: building the default corpus in %s\n", dir.c_str());
    const std::string command =
        std::string("sh '") + QUORVEX_MAKE_CORPUS + "' '" + dir.string() + "'";
    if (std::system(command.c_str()) != 0) Fail("building the default corpus failed");
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files(argv + 1, argv + argc);
  if (files.empty()) files = DefaultCorpus();
  if (files.empty()) Fail("no files to measure");
  // CompressBlock works in the HashTable that a program hands over.
  const auto hashTable = std::make_unique<lzrw1kh::HashTableMemory>();
  lzrw1kh::UseHashTable(hashTable.get());

  std::vector<FileResult> results;
  for (const auto& path : files) {
    const Bytes input = ReadFile(path);
    if (input.empty()) continue;
    results.push_back(Measure(path.filename().string(), input));
  }

  const bool bitManipulation = lzrw1kh::ProcessorRuns(lzrw1kh::ExpanderBuild::BitManipulation);
  std::printf("blocks, one at a time (the expander's %s build)\n",
              bitManipulation ? "bit-manipulation" : "portable");
  std::printf("%-28s %9s %7s %7s | %8s %8s %5s | %8s %8s %5s | %8s\n", "file", "bytes", "ratio",
              "lz4", "comp", "lz4", "x", "expand", "lz4", "x", "memcpy");
  std::vector<Speeds> blockRatios;
  for (const FileResult& r : results) {
    const Speeds x = blockRatios.emplace_back(Against(r.oursSpeed, r.lz4Speed));
    std::printf("%-28s %9zu %7.3f %7.3f | %8.0f %8.0f %5.2f | %8.0f %8.0f %5.2f | %8.0f\n",
                r.name.c_str(), r.size, static_cast<double>(r.ours) / r.size,
                static_cast<double>(r.lz4) / r.size, r.oursSpeed.compress, r.lz4Speed.compress,
                x.compress, r.oursSpeed.expand, r.lz4Speed.expand, x.expand, r.memcpySpeed);
  }
  const Speeds blockMedians = Medians(blockRatios);
  std::printf("block median vs LZ4: compress %.2f expand %.2f\n", blockMedians.compress,
              blockMedians.expand);

  std::printf("\nstream in memory, one thread (Pack, Unpack)\n");
  std::printf("%-28s %9s | %8s %8s %5s | %8s %8s %5s\n", "file", "bytes", "pack", "lz4", "x",
              "unpack", "lz4", "x");
  std::vector<Speeds> streamRatios;
  for (const FileResult& r : results) {
    const Speeds x = streamRatios.emplace_back(Against(r.streamSpeed, r.lz4Speed));
    std::printf("%-28s %9zu | %8.0f %8.0f %5.2f | %8.0f %8.0f %5.2f\n", r.name.c_str(), r.size,
                r.streamSpeed.compress, r.lz4Speed.compress, x.compress, r.streamSpeed.expand,
                r.lz4Speed.expand, x.expand);
  }
  std::printf("\nPack in wall time, one thread and %u (the same bytes)\n",
              compressstream::TCompressStream::MachineThreads());
  std::printf("%-28s %9s | %8s %8s %5s\n", "file", "bytes", "1", "all", "x");
  std::vector<double> threadGains;
  for (const FileResult& r : results) {
    threadGains.push_back(r.packWallAll / r.packWallOne);
    std::printf("%-28s %9zu | %8.0f %8.0f %5.2f\n", r.name.c_str(), r.size, r.packWallOne,
                r.packWallAll, threadGains.back());
  }
  std::printf("threaded Pack median gain: %.2f\n", Median(threadGains));
  std::printf(
      "(ratio: compressed / original size; speeds: MB/s of original bytes; x: ours / LZ4,\n"
      " or all threads / one)\n");
  const Speeds streamMedians = Medians(streamRatios);
  std::printf("median vs LZ4: compress %.2f expand %.2f\n", streamMedians.compress,
              streamMedians.expand);
  lzrw1kh::UseHashTable(nullptr);
  return 0;
}
