// damage-signature IN OUT: copies a form description, spoiling the signature
// of the first compressed stream in it ("KWZR10" becomes "KWZR1X"), for the
// installer that must refuse it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: damage-signature IN OUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr std::string_view Signature = "KWZR10";
  const std::size_t at = bytes.find(Signature);
  if (!in || at == std::string::npos) {
    std::fprintf(stderr, "damage-signature: no compressed stream in %s\n", argv[1]);
    return 1;
  }
  bytes[at + Signature.size() - 1] = 'X';
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out.good() ? 0 : 1;
}
