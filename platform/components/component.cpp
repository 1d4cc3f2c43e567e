/*
 * Keeps the ownership tree of components. A constructor appends the new component to its owner's
 * list; the destructor first destroys what the component itself owns and then leaves the owner's
 * list. Names are tied to that tree: naming, renaming and removal tell the owner through
 * BindField, which does nothing at this level. Components that are no controls also declare two
 * integer properties packed into one 32-bit field.
 */
#include "platform/components/component.h"

#include <algorithm>

namespace platform {

namespace {

// The design position's halves: "Left" in the low 16 bits, "Top" in the high.
constexpr int HalfBits = 16;
constexpr std::uint32_t HalfMask = 0xFFFF;

std::int32_t Half(std::int32_t designInfo, int shift) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(designInfo) >> shift) & HalfMask);
}

// Replaces one half and keeps the other: with shift 16 and value 5, 0x00070003 becomes 0x00050003.
// Bits of the value above the low 16 are dropped.
std::int32_t WithHalf(std::int32_t designInfo, int shift, std::int32_t value) {
  const std::uint32_t cleared = static_cast<std::uint32_t>(designInfo) & ~(HalfMask << shift);
  return static_cast<std::int32_t>(cleared | (static_cast<std::uint32_t>(value) & HalfMask)
                                                 << shift);
}

}  // namespace

const TClass& TPersistent::StaticClass() {
  static const TClass cls("TPersistent", nullptr, {});
  return cls;
}

void TPersistent::DeclareProperties(TFiler&) {}

const TClass& TComponent::StaticClass() {
  static const TClass cls("TComponent", &TPersistent::StaticClass(), {});
  return cls;
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetName(std::string name) {
  // The old name goes first, while name_ still holds it, because BindField looks a field up by
  // name. Empty names are not announced.
  if (owner_ != nullptr && !name_.empty()) owner_->BindField(name_, this, false);
  name_ = std::move(name);
  if (owner_ != nullptr && !name_.empty()) owner_->BindField(name_, this, true);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  for (TComponent* component : components_)
    if (!component->name_.empty() && SameText(component->name_, name)) return component;
  return nullptr;
}

void TComponent::EndLoading() {
  loading_ = false;
  Loaded();
}

void TComponent::SetChildOrder(TComponent*, int) {}

void TComponent::DeclareProperties(TFiler& filer) {
  TPersistent::DeclareProperties(filer);
  if (IsControl()) return;
  const auto define = [&](std::string_view name, int shift) {
    filer.DefineProperty(
        name,
        [this, shift](TReader& reader) {
          designInfo_ = WithHalf(designInfo_, shift, reader.ReadInteger());
        },
        [this, shift](TWriter& writer) { writer.WriteInteger(Half(designInfo_, shift)); },
        Half(designInfo_, shift) != 0);
  };
  define("Left", 0);
  define("Top", HalfBits);
}

void TComponent::BindField(std::string_view, TComponent*, bool) {}

void TComponent::DestroyComponents() {
  // Set before the loop so that RemoveComponent, reached from each deleted component's destructor,
  // skips BindField. The loop ends because that same call shrinks components_.
  destroying_ = true;
  while (!components_.empty()) delete components_.back();
}

void TComponent::MoveComponent(TComponent* component, std::size_t index) {
  const auto at = std::find(components_.begin(), components_.end(), component);
  if (at == components_.end()) return;
  components_.erase(at);
  // The index is limited after the erase, so it counts in the list without the component, and one
  // past the end appends.
  components_.insert(
      components_.begin() + static_cast<std::ptrdiff_t>(std::min(index, components_.size())),
      component);
}

void TComponent::RemoveComponent(TComponent* component) {
  components_.erase(std::find(components_.begin(), components_.end(), component));
  if (!destroying_ && !component->name_.empty()) BindField(component->name_, component, false);
}

}  // namespace platform
