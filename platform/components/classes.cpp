/*
 * Looks up published properties, type identifiers and registered classes by linear scans in which
 * the first match wins. A class descriptor flattens its ancestors' properties into its own list
 * when built, so a property search needs no walk up the parents. The class registry is shared by
 * the whole program and takes no lock.
 */
#include "platform/components/classes.h"

#include <algorithm>
#include <cassert>

namespace platform {

namespace {

// Built on first use, so static initializers elsewhere may register classes in any order. It holds
// bare pointers: a registered class must outlive every look-up.
std::vector<const TClass*>& Registry() {
  static std::vector<const TClass*> classes;
  return classes;
}

}  // namespace

std::optional<std::int32_t> TTypeInfo::IdentToInt(std::string_view ident) const {
  for (std::size_t i = 0; i < members.size(); ++i)
    if (SameText(members[i], ident)) return static_cast<std::int32_t>(i);
  for (const auto& [name, value] : constants)
    if (SameText(name, ident)) return value;
  return std::nullopt;
}

std::optional<std::string> TTypeInfo::IntToIdent(std::int32_t value) const {
  // The sign test comes first, as -1 cast to size_t would pass for a huge index.
  if (value >= 0 && static_cast<std::size_t>(value) < members.size())
    return members[static_cast<std::size_t>(value)];
  for (const auto& [name, constant] : constants)
    if (constant == value) return name;
  return std::nullopt;
}

const TTypeInfo& BooleanType() {
  static const TTypeInfo type{"Boolean", {"False", "True"}, {}};
  return type;
}

bool TPropInfo::IsStored(const TPersistent& instance) const {
  switch (stored) {
    case Stored::Always: return true;
    case Stored::Never: return false;
    case Stored::Test: break;
  }
  return storedTest(instance);
}

TClass::TClass(std::string name, const TClass* parent, std::vector<TPropInfo> ownProperties,
               Factory factory)
    : name_(std::move(name)), parent_(parent), factory_(std::move(factory)) {
  // A copy, so the parent must be fully constructed by now. With parent properties A, B and own B,
  // C the list becomes A, the new B, C.
  if (parent_ != nullptr) properties_ = parent_->properties_;
  for (TPropInfo& property : ownProperties) {
    const auto inherited =
        std::find_if(properties_.begin(), properties_.end(),
                     [&](const TPropInfo& p) { return SameText(p.name, property.name); });
    if (inherited != properties_.end())
      *inherited = std::move(property);
    else
      properties_.push_back(std::move(property));
  }
}

bool TClass::InheritsFrom(const TClass& other) const {
  // Starts at this class itself, which therefore counts as inheriting from itself; descriptors are
  // compared by address, not name.
  for (const TClass* cls = this; cls != nullptr; cls = cls->parent_)
    if (cls == &other) return true;
  return false;
}

const TPropInfo* TClass::FindProperty(std::string_view name) const {
  for (const TPropInfo& property : properties_)
    if (SameText(property.name, name)) return &property;
  return nullptr;
}

TComponent* TClass::Create(TComponent* owner) const {
  // With NDEBUG the assert is gone, and calling an empty factory throws std::bad_function_call.
  assert(factory_ && "only classes with a factory are created");
  return factory_(owner);
}

void RegisterClass(const TClass& cls) {
  if (FindClass(cls.Name()) == nullptr) Registry().push_back(&cls);
}

const TClass* FindClass(std::string_view name) {
  for (const TClass* cls : Registry())
    if (SameText(cls->Name(), name)) return cls;
  return nullptr;
}

}  // namespace platform
