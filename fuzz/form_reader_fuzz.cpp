// Arbitrary bytes as a form description: reading them into a form must
// either build it or raise the system's exception, and destroying the form
// afterwards must release every component, whatever the reading left behind.
//
// Memory stays bounded by the description: the files its file sources carry
// are unpacked into temporary files a chunk at a time, never held whole,
// however far their streams would expand (about 760 times for zeros).
#include <cstddef>
#include <cstdint>
#include <span>

#include "filesrc/file_source.h"
#include "formstream/formstream.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/peak_allocation.h"
#include "platform/components/forms.h"
#include "platform/runtime/exception.h"

namespace {

// The description's own objects take a small multiple of it (a copy of a
// binary value, the components and their texts); a file source adds a
// block and its expansion, a chunk each.
constexpr std::uint64_t AllocationPerDescriptionByte = 8;
constexpr std::uint64_t AllocationFixed = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Descriptions may name file sources, as the installer's do.
  filesrc::StartUp();
  const std::uint64_t peak = fuzz::PeakDuring([&] {
    platform::TForm form(nullptr);
    try {
      formstream::ReadFormDescription(form, std::span<const std::uint8_t>(data, size));
    } catch (const platform::Exception&) {
      // Rejecting a description is a correct answer to malformed input.
    }
  });
  FUZZ_REQUIRE(peak <= AllocationPerDescriptionByte * size + AllocationFixed,
               "reading a description holds a small multiple of it, never a carried file whole");
  return 0;
}
