/*
 * Turns a form into description bytes by walking it depth first from the root. Each component's
 * record holds its class name, its name, its properties and then its children's records. Published
 * properties are written straight from the class's property table; the others come from
 * DeclareProperties, which calls back into DefineProperty and DefineBinaryProperty, with prefix_
 * telling them the path to put in front. Everything is appended to out_, which Write hands over at
 * the end. Records are written without a prefix byte, so inherited flags and child positions do
 * not occur.
 */
#include <cassert>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "formstream/format.h"
#include "formstream/formstream.h"
#include "platform/runtime/byte_order.h"
#include "platform/runtime/exception.h"

namespace formstream {

namespace {

using platform::PropValue;
using platform::TComponent;
using platform::TPersistent;
using platform::TPropInfo;
using platform::TypeKind;

class DescriptionWriter final : public platform::TWriter {
 public:
  explicit DescriptionWriter(platform::TForm& root) : root_(root) {}

  std::vector<std::uint8_t> Write();

  void WriteInteger(std::int32_t value) override;
  void DefineProperty(std::string_view name, ReadProc read, WriteProc write, bool hasData) override;
  void DefineBinaryProperty(std::string_view name, StreamProc read, StreamProc write,
                            bool hasData) override;

 private:
  void WriteComponent(TComponent& component);
  void WriteProperties(TPersistent& instance, const std::string& prefix);
  void WriteProperty(TPersistent& instance, const TPropInfo& property, const std::string& prefix);
  std::vector<TComponent*> Children(TComponent& component);

  void WriteByte(std::uint8_t byte) { out_.push_back(byte); }
  void WriteTag(ValueTag tag) { WriteByte(static_cast<std::uint8_t>(tag)); }
  void WriteBytes(const void* bytes, std::size_t count);
  void WriteLe16(std::int16_t value);
  void WriteLe32(std::int32_t value);
  void WriteShortString(std::string_view text);
  void WriteString(const std::string& text);
  void WriteIdent(const std::string& ident);

  platform::TForm& root_;
  std::vector<std::uint8_t> out_;
  // The path to the object whose definitions are being written ("Font.").
  std::string prefix_;
};

// To be called once, as it moves out_ away.
std::vector<std::uint8_t> DescriptionWriter::Write() {
  WriteBytes(Signature, SignatureSize);
  WriteComponent(root_);
  return std::move(out_);
}

// Both lists get their end mark even when empty, because the reader expects each. A TBox named B1
// with nothing to record becomes 04 "TBox" 02 "B1" 00 00.
void DescriptionWriter::WriteComponent(TComponent& component) {
  WriteShortString(component.ClassName());
  WriteShortString(component.Name());
  WriteProperties(component, "");
  WriteTag(ValueTag::EndOfList);
  for (TComponent* child : Children(component)) WriteComponent(*child);
  WriteTag(ValueTag::EndOfList);
}

// Decides under which record a component appears, so that each is written in one place: a control
// under its parent, any other component under the form.
std::vector<TComponent*> DescriptionWriter::Children(TComponent& component) {
  std::vector<TComponent*> children;
  if (auto* control = dynamic_cast<platform::TControl*>(&component)) {
    // A control with another owner than the form is left out, along with whatever it holds.
    for (platform::TControl* child : control->Controls())
      if (child->Owner() == &root_) children.push_back(child);
  }
  if (&component == &root_) {
    for (TComponent* owned : root_.Components())
      if (!owned->IsControl()) children.push_back(owned);
  }
  return children;
}

// Writes the properties of a component or of an object inside it; prefix is empty for the former
// and, for instance, "Font." for the latter.
void DescriptionWriter::WriteProperties(TPersistent& instance, const std::string& prefix) {
  for (const TPropInfo& property : instance.ClassType().Properties())
    if (property.IsStored(instance)) WriteProperty(instance, property, prefix);
  // The callbacks made by DeclareProperties have no parameter for the path, so it is passed in
  // prefix_. The old value is put back, since this method calls itself through WriteProperty.
  const std::string outer = std::exchange(prefix_, prefix);
  instance.DeclareProperties(*this);
  prefix_ = outer;
}

void DescriptionWriter::WriteProperty(TPersistent& instance, const TPropInfo& property,
                                      const std::string& prefix) {
  // An object gets no entry of its own, only its properties do, under names such as "Font.Size";
  // the reader refuses a value for the object itself.
  if (property.kind == TypeKind::Object) {
    if (TPersistent* object = property.object(instance))
      WriteProperties(*object, prefix + property.name + ".");
    return;
  }
  // The reader could not apply a value recorded for it.
  if (!property.set) return;
  const PropValue value = property.get(instance);
  if (property.kind == TypeKind::String) {
    const auto& text = std::get<std::string>(value);
    // Here and below, the name is written only after the last check that may leave the property
    // out: a name without a value would make the reader take the next bytes for one.
    if (text.empty()) return;
    WriteShortString(prefix + property.name);
    WriteString(text);
    return;
  }
  if (property.kind == TypeKind::Event) {
    // A handler that the form does not publish has no name to record.
    const auto& event = std::get<platform::TNotifyEvent>(value);
    if (!event || event.name.empty()) return;
    WriteShortString(prefix + property.name);
    WriteIdent(event.name);
    return;
  }
  const std::int32_t ordinal = std::get<std::int32_t>(value);
  if (property.defaultValue == ordinal) return;
  WriteShortString(prefix + property.name);
  switch (property.kind) {
    case TypeKind::Integer: {
      // An integer whose type has a name for this value is recorded by that name, otherwise as a
      // number; the reader takes either.
      const auto ident =
          property.type != nullptr ? property.type->IntToIdent(ordinal) : std::nullopt;
      if (ident)
        WriteIdent(*ident);
      else
        WriteInteger(ordinal);
      break;
    }
    case TypeKind::Enumeration: {
      const auto ident = property.type->IntToIdent(ordinal);
      assert(ident && "an enumeration holds one of its members");
      // The two Boolean values fit in their tag alone: True is the single byte 09, where an
      // identifier would take six.
      if (*ident == "False")
        WriteTag(ValueTag::False);
      else if (*ident == "True")
        WriteTag(ValueTag::True);
      else
        WriteIdent(*ident);
      break;
    }
    case TypeKind::Set: {
      WriteTag(ValueTag::Set);
      const auto mask = static_cast<std::uint32_t>(ordinal);
      const auto& members = property.type->members;
      // Names are written in ordinal order: the mask 5 gives members 0 and 2. Bits without a
      // member are dropped.
      for (std::size_t bit = 0; bit < members.size() && bit < SetBits; ++bit)
        if ((mask >> bit & 1u) != 0) WriteShortString(members[bit]);
      // The empty name, a single zero byte, ends the set for the reader.
      WriteShortString("");
      break;
    }
    // These kinds have returned above; the cases keep the switch complete.
    case TypeKind::String:
    case TypeKind::Event:
    case TypeKind::Object: break;
  }
}

// Picks the narrowest form that holds the value with its sign: 100 becomes 02 64, 200 is above 127
// and becomes 03 C8 00, and 40000 becomes 04 40 9C 00 00.
void DescriptionWriter::WriteInteger(std::int32_t value) {
  using Limits8 = std::numeric_limits<std::int8_t>;
  using Limits16 = std::numeric_limits<std::int16_t>;
  if (value >= Limits8::min() && value <= Limits8::max()) {
    WriteTag(ValueTag::Int8);
    WriteByte(static_cast<std::uint8_t>(value));
  } else if (value >= Limits16::min() && value <= Limits16::max()) {
    WriteTag(ValueTag::Int16);
    WriteLe16(static_cast<std::int16_t>(value));
  } else {
    WriteTag(ValueTag::Int32);
    WriteLe32(value);
  }
}

void DescriptionWriter::DefineProperty(std::string_view name, ReadProc, WriteProc write,
                                       bool hasData) {
  // Nothing may be written for a property without data, not even its name.
  if (!hasData || !write) return;
  WriteShortString(prefix_ + std::string(name));
  write(*this);
}

void DescriptionWriter::DefineBinaryProperty(std::string_view name, StreamProc, StreamProc write,
                                             bool hasData) {
  if (!hasData || !write) return;
  WriteShortString(prefix_ + std::string(name));
  // The length stands in front of the bytes and is known only once the write routine has finished,
  // so the payload is collected separately and then copied. If the routine throws, the name is
  // already in out_, but the exception ends the whole writing and no description is returned.
  platform::TMemoryStream payload;
  write(payload);
  const auto& bytes = payload.Bytes();
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw platform::Exception("Binary property " + std::string(name) + " exceeds 2 GB");
  WriteTag(ValueTag::Binary);
  WriteLe32(static_cast<std::int32_t>(bytes.size()));
  WriteBytes(bytes.data(), bytes.size());
}

void DescriptionWriter::WriteBytes(const void* bytes, std::size_t count) {
  // With nothing to copy, out_[at] would index one past the end and bytes might be null.
  if (count == 0) return;
  const std::size_t at = out_.size();
  out_.resize(at + count);
  std::memcpy(&out_[at], bytes, count);
}

void DescriptionWriter::WriteLe16(std::int16_t value) {
  std::uint8_t bytes[sizeof value];
  platform::write_le16(bytes, static_cast<std::uint16_t>(value));
  WriteBytes(bytes, sizeof bytes);
}

void DescriptionWriter::WriteLe32(std::int32_t value) {
  std::uint8_t bytes[sizeof value];
  platform::write_le32(bytes, static_cast<std::uint32_t>(value));
  WriteBytes(bytes, sizeof bytes);
}

void DescriptionWriter::WriteShortString(std::string_view text) {
  // A longer name cannot be recorded; cutting it would corrupt the record.
  if (text.size() > MaxShortString)
    throw platform::Exception("Name longer than 255 bytes: " + std::string(text));
  WriteByte(static_cast<std::uint8_t>(text.size()));
  WriteBytes(text.data(), text.size());
}

// The short form has one length byte and so ends at 255 characters. A text of 256 gets the long
// form, with the length bytes 00 01 00 00.
void DescriptionWriter::WriteString(const std::string& text) {
  if (text.size() <= MaxShortString) {
    WriteTag(ValueTag::String);
    WriteShortString(text);
    return;
  }
  WriteTag(ValueTag::LongString);
  WriteLe32(static_cast<std::int32_t>(text.size()));
  WriteBytes(text.data(), text.size());
}

void DescriptionWriter::WriteIdent(const std::string& ident) {
  WriteTag(ValueTag::Ident);
  WriteShortString(ident);
}

}  // namespace

std::vector<std::uint8_t> WriteFormDescription(platform::TForm& form) {
  return DescriptionWriter(form).Write();
}

}  // namespace formstream
