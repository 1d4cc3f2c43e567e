// Run-time type information of the component model: what a form description
// may name. A class descriptor (TClass) gives the class name as stored, the
// parent class, the published properties in order and a factory; a property
// descriptor (TPropInfo) gives a property's name, kind, type, accessors,
// default and stored rule. The description reader and writer
// (formstream/formstream.h) reach every published property through these;
// what a class stores beside them (a file source's file) it declares to the
// filer itself (TPersistent::DeclareProperties, component.h).
//
// Declaring a class (see platform/components/forms.cpp for TButton and
// TForm):
//
//   const TClass& TThing::StaticClass() {
//     static const TClass cls("TThing", &TComponent::StaticClass(),
//         {IntegerProperty<TThing>("Count", &TThing::Count, &TThing::SetCount)
//              .WithDefault(0),
//          StringProperty<TThing>("Label", &TThing::Label, &TThing::SetLabel)},
//         ComponentFactory<TThing>());
//     return cls;
//   }
//
// Every name look-up here compares without regard to the case of ASCII
// letters, as form descriptions require.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/runtime/ascii.h"

namespace platform {

class TPersistent;
class TComponent;

// An event property's value: the form's handler method, bound to the form,
// and the name under which the form publishes it (written to descriptions).
struct TNotifyEvent {
  std::string name;
  std::function<void(TComponent* sender)> handler;

  explicit operator bool() const { return static_cast<bool>(handler); }
};

enum class TypeKind { Integer, Enumeration, Set, String, Event, Object };

// The names belonging to a property's type: the members of an enumeration
// (by ordinal), the members of a set's element type (bit n: ordinal n), or
// the named constants of an integer type (TColor, TFontCharset).
struct TTypeInfo {
  std::string name;
  std::vector<std::string> members;
  std::vector<std::pair<std::string, std::int32_t>> constants;

  // A member's ordinal or a constant's value.
  std::optional<std::int32_t> IdentToInt(std::string_view ident) const;
  // A member's or a constant's name as declared; nothing when none has the value.
  std::optional<std::string> IntToIdent(std::int32_t value) const;
};

const TTypeInfo& BooleanType();  // False (0), True (1)

// Integers, enumerations and sets travel as 32-bit numbers (a set as its
// mask), strings as bytes, events as bound handlers.
using PropValue = std::variant<std::int32_t, std::string, TNotifyEvent>;

struct TPropInfo {
  enum class Stored { Always, Never, Test };

  std::string name;
  TypeKind kind = TypeKind::Integer;
  const TTypeInfo* type = nullptr;                   // Enumeration and Set always; Integer may
  std::function<PropValue(const TPersistent&)> get;  // all kinds but Object
  std::function<void(TPersistent&, const PropValue&)> set;  // empty: read-only
  std::function<TPersistent*(TPersistent&)> object;         // Object kind only
  std::optional<std::int32_t> defaultValue;                 // Integer, Enumeration, Set
  Stored stored = Stored::Always;
  std::function<bool(const TPersistent&)> storedTest;

  TPropInfo WithDefault(std::int32_t value) && {
    defaultValue = value;
    return std::move(*this);
  }
  TPropInfo StoredNever() && {
    stored = Stored::Never;
    return std::move(*this);
  }
  template <class C, class Test>
  TPropInfo StoredIf(Test test) && {
    stored = Stored::Test;
    storedTest = [test](const TPersistent& p) {
      return static_cast<bool>(std::invoke(test, static_cast<const C&>(p)));
    };
    return std::move(*this);
  }

  // The stored rule: always, never, or the test on `instance`.
  bool IsStored(const TPersistent& instance) const;
};

class TClass {
 public:
  using Factory = std::function<TComponent*(TComponent* owner)>;

  // Own properties run after the parent's; one that the parent already
  // publishes replaces it at the parent's place.
  TClass(std::string name, const TClass* parent, std::vector<TPropInfo> ownProperties,
         Factory factory = {});
  TClass(const TClass&) = delete;
  TClass& operator=(const TClass&) = delete;

  const std::string& Name() const { return name_; }
  const TClass* Parent() const { return parent_; }
  bool InheritsFrom(const TClass& other) const;

  // All published properties, from the root class to this one.
  const std::vector<TPropInfo>& Properties() const { return properties_; }
  const TPropInfo* FindProperty(std::string_view name) const;

  // Creates an instance owned by `owner`; only for classes with a factory.
  TComponent* Create(TComponent* owner) const;

 private:
  std::string name_;
  const TClass* parent_;
  std::vector<TPropInfo> properties_;
  Factory factory_;
};

template <class C>
TClass::Factory ComponentFactory() {
  return [](TComponent* owner) -> TComponent* { return new C(owner); };
}

// The classes that descriptions may name besides the form's field classes.
// Registering a second class of a known name keeps the first.
void RegisterClass(const TClass& cls);
const TClass* FindClass(std::string_view name);

// --- Property builders ------------------------------------------------------
// `get` is a const member function or a callable taking const C&; `set` a
// member function or a callable taking (C&, value), or nullptr for a
// read-only property.

namespace detail {

template <class C, class Get, class ToValue>
std::function<PropValue(const TPersistent&)> Getter(Get get, ToValue toValue) {
  return [get, toValue](const TPersistent& p) -> PropValue {
    return toValue(std::invoke(get, static_cast<const C&>(p)));
  };
}

template <class C, class Set, class FromValue>
std::function<void(TPersistent&, const PropValue&)> Setter(Set set, FromValue fromValue) {
  if constexpr (std::is_null_pointer_v<Set>) {
    return {};
  } else {
    return [set, fromValue](TPersistent& p, const PropValue& value) {
      std::invoke(set, static_cast<C&>(p), fromValue(value));
    };
  }
}

inline std::int32_t Ordinal(const PropValue& value) { return std::get<std::int32_t>(value); }

// Integers, enumerations, Booleans and sets all travel as their ordinal.
inline constexpr auto AsOrdinal = [](auto v) { return PropValue(static_cast<std::int32_t>(v)); };

// What every builder but ObjectProperty makes: the value converted each way
// between the accessors' type and PropValue.
template <class C, class Get, class Set, class ToValue, class FromValue>
TPropInfo Property(std::string name, TypeKind kind, const TTypeInfo* type, Get get, Set set,
                   ToValue toValue, FromValue fromValue) {
  TPropInfo info;
  info.name = std::move(name);
  info.kind = kind;
  info.type = type;
  info.get = Getter<C>(get, toValue);
  info.set = Setter<C>(set, fromValue);
  return info;
}

}  // namespace detail

// `constants`: the type's named constants, written as identifiers.
template <class C, class Get, class Set>
TPropInfo IntegerProperty(std::string name, Get get, Set set,
                          const TTypeInfo* constants = nullptr) {
  return detail::Property<C>(std::move(name), TypeKind::Integer, constants, get, set,
                             detail::AsOrdinal, detail::Ordinal);
}

// E: the C++ enumeration whose enumerators are the members of `type`.
template <class C, class E, class Get, class Set>
TPropInfo EnumProperty(std::string name, const TTypeInfo& type, Get get, Set set) {
  return detail::Property<C>(std::move(name), TypeKind::Enumeration, &type, get, set,
                             detail::AsOrdinal,
                             [](const PropValue& v) { return static_cast<E>(detail::Ordinal(v)); });
}

template <class C, class Get, class Set>
TPropInfo BooleanProperty(std::string name, Get get, Set set) {
  return detail::Property<C>(std::move(name), TypeKind::Enumeration, &BooleanType(), get, set,
                             detail::AsOrdinal,
                             [](const PropValue& v) { return detail::Ordinal(v) != 0; });
}

// The value is the set's mask: bit n for the member of ordinal n.
template <class C, class Get, class Set>
TPropInfo SetProperty(std::string name, const TTypeInfo& type, Get get, Set set) {
  return detail::Property<C>(
      std::move(name), TypeKind::Set, &type, get, set, detail::AsOrdinal,
      [](const PropValue& v) { return static_cast<std::uint32_t>(detail::Ordinal(v)); });
}

template <class C, class Get, class Set>
TPropInfo StringProperty(std::string name, Get get, Set set) {
  return detail::Property<C>(
      std::move(name), TypeKind::String, nullptr, get, set,
      [](const std::string& v) { return PropValue(v); },
      [](const PropValue& v) { return std::get<std::string>(v); });
}

template <class C, class Get, class Set>
TPropInfo EventProperty(std::string name, Get get, Set set) {
  return detail::Property<C>(
      std::move(name), TypeKind::Event, nullptr, get, set,
      [](const TNotifyEvent& v) { return PropValue(v); },
      [](const PropValue& v) { return std::get<TNotifyEvent>(v); });
}

// A property that holds a sub-object (Font): descriptions reach the
// sub-object's properties through paths ("Font.Height"). `get` is a member
// function or callable taking C& and returning a reference to the object.
template <class C, class Get>
TPropInfo ObjectProperty(std::string name, Get get) {
  TPropInfo info;
  info.name = std::move(name);
  info.kind = TypeKind::Object;
  info.object = [get](TPersistent& p) -> TPersistent* {
    return &std::invoke(get, static_cast<C&>(p));
  };
  return info;
}

}  // namespace platform
