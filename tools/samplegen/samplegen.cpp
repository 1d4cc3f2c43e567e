// samplegen: writes the sample payloads that the default installer carries.
//
// The project ships no real input-method files. These stand-ins have the sizes
// of the real ones (so the compressed stream has the same 5 and 12 chunks)
// and a texture like them: a module image with headers, code, tables and
// zero padding, and a code table of GBK characters with their key codes.
// The output depends on nothing but this file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t ModuleSize = 145920;
constexpr std::size_t CodeTableSize = 374807;

// A fixed linear congruential generator: the same bytes on every machine.
class Random {
 public:
  std::uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  std::uint32_t Below(std::uint32_t bound) { return Next() % bound; }

 private:
  std::uint32_t state_ = 0x51756f72;  // "Quor"
};

void Append(std::vector<std::uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

std::vector<std::uint8_t> MakeModule() {
  Random random;
  std::vector<std::uint8_t> image;
  Append(image, "MZ");
  image.resize(0x3C, 0);
  image.insert(image.end(), {0x80, 0, 0, 0});
  Append(image, "This program cannot be run in DOS mode.\r\r\n$");
  image.resize(0x80, 0);
  Append(image, std::string("PE\0\0", 4));
  image.resize(0x400, 0);
  // Code: a small vocabulary of instruction-like sequences, as compiled code
  // repeats prologues, calls and moves.
  static const std::vector<std::vector<std::uint8_t>> idioms = {{0x55, 0x8B, 0xEC},
                                                                {0x83, 0xEC, 0x10},
                                                                {0x8B, 0x45, 0x08},
                                                                {0x8B, 0x4D, 0x0C},
                                                                {0x50},
                                                                {0x51},
                                                                {0x52},
                                                                {0xE8},
                                                                {0x85, 0xC0},
                                                                {0x74},
                                                                {0x75},
                                                                {0x33, 0xC0},
                                                                {0x5D, 0xC2, 0x08, 0x00},
                                                                {0x8B, 0xE5, 0x5D, 0xC3},
                                                                {0x6A, 0x00},
                                                                {0xFF, 0x15}};
  while (image.size() < 0x14000) {
    const auto& idiom = idioms[random.Below(idioms.size())];
    image.insert(image.end(), idiom.begin(), idiom.end());
    if (random.Below(3) == 0) image.push_back(static_cast<std::uint8_t>(random.Next()));
  }
  image.resize(0x14000, 0xCC);
  // Tables: 16-bit words that grow slowly, and names in UTF-16.
  std::uint16_t word = 0x1000;
  while (image.size() < 0x1E000) {
    word = static_cast<std::uint16_t>(word + random.Below(40));
    image.push_back(static_cast<std::uint8_t>(word));
    image.push_back(static_cast<std::uint8_t>(word >> 8));
    if (random.Below(64) == 0)
      for (char c : std::string("QuorvexIME")) image.insert(image.end(), {std::uint8_t(c), 0});
  }
  image.resize(ModuleSize, 0);  // section padding
  return image;
}

std::vector<std::uint8_t> MakeCodeTable() {
  Random random;
  std::vector<std::uint8_t> table;
  Append(table,
         "[Description]\r\nName=Quorvex\r\nMaxCodes=4\r\n"
         "UsedCodes=abcdefghijklmnopqrstuvwxy\r\n[Text]\r\n");
  // Every GB2312 character row by row, each with one to four key letters.
  for (int lead = 0xB0; table.size() < CodeTableSize; lead = lead == 0xF7 ? 0xB0 : lead + 1) {
    for (int trail = 0xA1; trail <= 0xFE && table.size() < CodeTableSize; ++trail) {
      table.push_back(static_cast<std::uint8_t>(lead));
      table.push_back(static_cast<std::uint8_t>(trail));
      const std::uint32_t letters = 1 + random.Below(4);
      for (std::uint32_t i = 0; i < letters; ++i)
        table.push_back(static_cast<std::uint8_t>('a' + random.Below(25)));
      Append(table, "\r\n");
    }
  }
  table.resize(CodeTableSize);
  return table;
}

bool Write(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: samplegen MODULE_OUT CODE_TABLE_OUT\n");
    return 1;
  }
  if (!Write(argv[1], MakeModule()) || !Write(argv[2], MakeCodeTable())) {
    std::perror("samplegen");
    return 1;
  }
  return 0;
}
