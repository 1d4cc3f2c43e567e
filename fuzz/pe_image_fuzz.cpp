// Arbitrary bytes as an executable: reading them must either succeed or raise
// the system's exception, never read outside the file; and an executable that
// reads, stamped with other data, must read again and give that data back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "peimage/pe_image.h"
#include "platform/runtime/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly `size` bytes on the heap, so that a sanitizer sees any read past them.
  const std::vector<std::uint8_t> file(data, data + size);
  const std::vector<std::uint8_t> form = {'T', 'P', 'F', '0', 0x06, 'T', 'F', 'o', 'r', 'm'};
  std::vector<std::uint8_t> stamped;
  try {
    const peimage::Image image(file);
    for (const peimage::Resource& resource : image.Resources()) (void)image.DataOf(resource);
    (void)image.RequestedExecutionLevel();
    // What info reads besides: each may refuse, but only by the exception.
    try {
      (void)image.Version();
    } catch (const platform::Exception&) {
    }
    try {
      (void)image.Signature();
    } catch (const platform::Exception&) {
    }
    stamped = image.WithRcData("TFORM1", form, true);
  } catch (const platform::Exception&) {
    // Refusing a file is a correct answer to a malformed or foreign one.
    return 0;
  }
  const peimage::Image again(stamped);
  const peimage::Resource* carried = again.Find(peimage::ResourceTypeRcData, "TFORM1");
  FUZZ_REQUIRE(carried != nullptr);
  const auto bytes = again.DataOf(*carried);
  FUZZ_REQUIRE(std::vector<std::uint8_t>(bytes.begin(), bytes.end()) == form);
  FUZZ_REQUIRE(again.CheckSum() == peimage::ComputeCheckSum(stamped, again.CheckSumOffset()));
  return 0;
}
