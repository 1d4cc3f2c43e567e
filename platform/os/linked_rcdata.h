// Resources linked into a POSIX executable, for FindRcData (platform/os/os.h):
// what a resource script does for a Windows executable. Only the POSIX
// backend defines it.
//
// Each resource is an object defined at namespace scope in a .cpp that is
// compiled into the executable itself:
//
//   static const std::uint8_t form1[] = {0x54, 0x50, 0x46, 0x30, ...};
//   platform::LinkedRcData form1Entry{"TFORM1", form1, sizeof form1};
//
// Not in a static library: the linker leaves out library objects that
// nothing refers to, and the entry with them. FindRcData compares names
// without regard to ASCII case; of two entries of one name it finds either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

class LinkedRcData {
 public:
  // `name` and `bytes` must outlive the entry; string literals and static
  // arrays do.
  LinkedRcData(const char* name, const std::uint8_t* bytes, std::size_t size) noexcept;
  ~LinkedRcData();
  LinkedRcData(const LinkedRcData&) = delete;
  LinkedRcData& operator=(const LinkedRcData&) = delete;

  // The entry registered under `name`, or null.
  static const LinkedRcData* Find(std::string_view name);

  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  // Constant-initialised, so entries may register during any static
  // initialisation.
  static inline LinkedRcData* first_ = nullptr;

  std::string_view name_;
  std::span<const std::uint8_t> bytes_;
  LinkedRcData* next_;
};

}  // namespace platform
