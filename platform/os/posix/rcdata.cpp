/*
 * Lets bytes linked into the executable be found by name: a LinkedRcData object puts itself at the
 * front of a shared list and leaves it when destroyed, and FindRcData searches that list, giving
 * an empty RcData when nothing matches.
 */
#include "platform/os/linked_rcdata.h"

#include "platform/os/os.h"
#include "platform/runtime/ascii.h"

namespace platform {

LinkedRcData::LinkedRcData(const char* name, const std::uint8_t* bytes, std::size_t size) noexcept
    : name_(name), bytes_(bytes, size), next_(first_) {
  first_ = this;
}

LinkedRcData::~LinkedRcData() {
  // Walking the links instead of the entries lets one assignment unhook the head too.
  for (LinkedRcData** link = &first_; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      return;
    }
  }
}

const LinkedRcData* LinkedRcData::Find(std::string_view name) {
  for (const LinkedRcData* entry = first_; entry != nullptr; entry = entry->next_)
    if (SameText(entry->name_, name)) return entry;
  return nullptr;
}

RcData FindRcData(const std::string& name) {
  const LinkedRcData* entry = LinkedRcData::Find(name);
  if (entry == nullptr) return {};
  return RcData(entry->Bytes(), nullptr);
}

// Linked bytes are part of the executable's image: nothing to release.
RcData::~RcData() = default;

}  // namespace platform
