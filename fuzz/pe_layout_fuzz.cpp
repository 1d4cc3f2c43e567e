// Executables laid out from a description (fuzz/pe_description.h), so that
// mutations stay plausible executables: reading one must succeed or raise the
// system's exception; one that reads, stamped with a form, must read again
// with the form in TFORM1, every other resource's bytes and the manifest's
// execution level as they were, a checksum that agrees, and a size that does
// not grow by more than the form and its padding and ends on the file
// alignment; stamped again, it must come back to the same bytes.
//
// Memory is bounded too: reading and stamping must not allocate much more
// than the file. libFuzzer's -malloc_limit_mb and -rss_limit_mb, which
// scripts/run-fuzzers.sh sets for every target, stop a run that blows up;
// where the sanitizers' allocator runs, this target also counts every byte
// that reading and stamping allocate and holds it to a multiple of the file,
// which catches an amplification long before it reaches those limits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/pe_description.h"
#include "fuzz/peak_allocation.h"
#include "peimage/pe_image.h"
#include "platform/runtime/byte_order.h"
#include "platform/runtime/exception.h"

namespace {

// Reading keeps a record of about 72 bytes per resource, and each resource
// takes at least 24 bytes of the file; lists that double as they grow
// allocate up to four times what they end with. Stamping allocates the copy
// and the rebuilt section, each about the file's size. So 32 times the file,
// and a little for the fixed part, is a generous bound (the seeds and a
// first corpus stay under 9) that a copy per entry of anything the file
// shares still breaks at once.
constexpr std::uint64_t AllocationPerFileByte = 32;
constexpr std::uint64_t AllocationFixed = 1 << 20;

// Orders resources by type, name and language, then by their bytes, so that
// two trees holding the same resources in another order compare equal.
struct Keyed {
  const peimage::Resource* resource;
  std::span<const std::uint8_t> bytes;
};

// Ids in a fixed order: texts before numbers, texts by their code units.
int Compare(const peimage::ResourceId& a, const peimage::ResourceId& b) {
  if (a.number != b.number) return a.number < b.number ? -1 : 1;
  // Names that many entries share are one view of the file's bytes.
  if (a.text.data() == b.text.data() && a.text.size() == b.text.size()) return 0;
  if (std::lexicographical_compare(a.text.begin(), a.text.end(), b.text.begin(), b.text.end()))
    return -1;
  return a == b ? 0 : 1;
}

int Compare(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end())) return -1;
  return std::equal(a.begin(), a.end(), b.begin(), b.end()) ? 0 : 1;
}

int Compare(const Keyed& a, const Keyed& b) {
  if (const int c = Compare(a.resource->type, b.resource->type)) return c;
  if (const int c = Compare(a.resource->name, b.resource->name)) return c;
  if (a.resource->language != b.resource->language)
    return a.resource->language < b.resource->language ? -1 : 1;
  return Compare(a.bytes, b.bytes);
}

bool Before(const Keyed& a, const Keyed& b) { return Compare(a, b) < 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::LaidOut laidOut = fuzz::LayOut(data, size);
  if (!laidOut.ok) return 0;
  const std::vector<std::uint8_t>& file = laidOut.file;
  const std::vector<std::uint8_t> form = {'T', 'P', 'F', '0', 0x06, 'T', 'F', 'o', 'r', 'm'};

  std::optional<peimage::Image> image;
  std::vector<std::uint8_t> stamped;
  std::optional<std::string> level;
  bool refused = false;
  const std::uint64_t allocated = fuzz::AllocatedDuring([&] {
    try {
      image.emplace(file);
      for (const peimage::Resource& resource : image->Resources()) (void)image->DataOf(resource);
      level = image->RequestedExecutionLevel();
      stamped = image->WithRcData("TFORM1", form, laidOut.stripSignature);
    } catch (const platform::Exception&) {
      // Refusing a file is a correct answer to a malformed or unusual one.
      refused = true;
    }
  });
  if (refused) {
    FUZZ_REQUIRE(allocated <= AllocationPerFileByte * file.size() + AllocationFixed,
                 "reading allocates a small multiple of the file");
    return 0;
  }
  FUZZ_REQUIRE(allocated <= AllocationPerFileByte * file.size() + AllocationFixed,
               "reading and stamping allocate a small multiple of the file");

  const peimage::Image again(stamped);
  const peimage::Resource* carried = again.Find(peimage::ResourceTypeRcData, "TFORM1");
  FUZZ_REQUIRE(carried != nullptr, "the stamped file carries TFORM1");
  const auto bytes = again.DataOf(*carried);
  FUZZ_REQUIRE(std::equal(bytes.begin(), bytes.end(), form.begin(), form.end()),
               "TFORM1 holds the form");
  FUZZ_REQUIRE(again.CheckSum() == peimage::ComputeCheckSum(stamped, again.CheckSumOffset()),
               "the checksum agrees");
  FUZZ_REQUIRE(!again.IsSigned(), "the signature is gone");
  FUZZ_REQUIRE(again.RequestedExecutionLevel() == level, "the execution level stays");

  // Every resource stays, with its bytes; the replaced one holds the form.
  const peimage::Resource* replaced = image->Find(peimage::ResourceTypeRcData, "TFORM1");
  std::vector<Keyed> before, after;
  for (const peimage::Resource& r : image->Resources())
    before.push_back({&r, &r == replaced ? std::span<const std::uint8_t>(form) : image->DataOf(r)});
  for (const peimage::Resource& r : again.Resources()) after.push_back({&r, again.DataOf(r)});
  FUZZ_REQUIRE(before.size() == after.size(), "every resource stays");
  std::sort(before.begin(), before.end(), Before);
  std::sort(after.begin(), after.end(), Before);
  for (std::size_t i = 0; i < before.size(); ++i)
    FUZZ_REQUIRE(Compare(before[i], after[i]) == 0, "every resource keeps its bytes");

  // The size bound: the resource section is written anew with every
  // resource's bytes once, its directories, data entries and names no larger
  // than in the tree that was read, so the file loses the old data of TFORM1
  // and grows at most by the form, by up to 8 bytes per resource and 8 more
  // (each resource's data starts on 8 bytes; the stamp allows that much for
  // a tree that reused some of its own bytes), and by one file alignment unit
  // for rounding the section up and one more for ending the file on the
  // alignment. Bytes that several entries shared, written once for each,
  // break it.
  const std::uint32_t optionalHeader = platform::read_le32(&file[0x3C]) + 4 + 20;
  const std::uint32_t fileAlignment = platform::read_le32(&file[optionalHeader + 36]);
  const std::uint64_t bound = file.size() - replaced->size + form.size() +
                              8 * (std::uint64_t{before.size()} + 1) + 2 * fileAlignment;
  FUZZ_REQUIRE(stamped.size() <= bound, "the stamped file grows by the form and its padding only");
  FUZZ_REQUIRE(stamped.size() % fileAlignment == 0, "the stamped file ends on its file alignment");

  // The layout follows the tree alone: stamping the stamped file with the
  // same form is a fixed point, and with another form and then this one
  // again comes back to it.
  const std::vector<std::uint8_t> other = {'T', 'P', 'F', '0', 0x05, 'O', 't', 'h', 'e', 'r', 0};
  FUZZ_REQUIRE(again.WithRcData("TFORM1", form, false) == stamped,
               "stamping the stamped file with its own form changes nothing");
  FUZZ_REQUIRE(
      peimage::Image(again.WithRcData("TFORM1", other, false)).WithRcData("TFORM1", form, false) ==
          stamped,
      "stamping another form and then this one again gives the stamped file");
  return 0;
}
