/*
 * Applies a description to a live form in one forward pass. After the signature, each record is
 * read as names, a property list and a child list, whose components are read recursively. A
 * published property gets its value through its setter; any other name is offered to the object's
 * DeclareProperties, which calls back into DefineProperty or DefineBinaryProperty. All of these
 * draw on the one cursor in_, so each must consume exactly its own value or the next read starts
 * in the wrong place. EndLoading waits until the whole description has been read.
 */
#include <string>
#include <vector>

#include "formstream/format.h"
#include "formstream/formstream.h"
#include "platform/runtime/exception.h"

namespace formstream {

namespace {

using platform::PropValue;
using platform::TComponent;
using platform::TPersistent;
using platform::TPropInfo;
using platform::TypeKind;

constexpr char PathSeparator = '.';

[[noreturn]] void Fail(const std::string& message) { throw platform::EStreamError(message); }

// "Error reading <component>.<property>: ", in front of why.
std::string ErrorReading(const TComponent& component, const std::string& path) {
  // A component without a name is reported by its class name.
  const std::string& who = component.Name().empty() ? component.ClassName() : component.Name();
  return "Error reading " + who + "." + path + ": ";
}

// Serves for one description: the cursor, loaded_ and depth_ are not reset after ReadRoot.
class DescriptionReader final : public platform::TReader {
 public:
  DescriptionReader(platform::TForm& root, std::span<const std::uint8_t> bytes)
      : root_(root), in_(bytes) {}

  void ReadRoot();

  std::int32_t ReadInteger() override;
  void DefineProperty(std::string_view name, ReadProc read, WriteProc write, bool hasData) override;
  void DefineBinaryProperty(std::string_view name, StreamProc read, StreamProc write,
                            bool hasData) override;

 private:
  void ReadComponent(TComponent& parent);
  void ReadPropertyList(TComponent& component);
  void ReadChildList(TComponent& parent);
  void ReadProperty(TComponent& component);
  void ApplyProperty(TPersistent& instance, const std::string& path);
  PropValue ReadValue(const TPropInfo& property);
  std::int32_t ReadIdentValue(const TPropInfo& property);
  std::int32_t ReadSetValue(const TPropInfo& property);

  platform::TForm& root_;
  ByteCursor in_;
  // Filled as records end, with the form put in first, so a child comes before the parent that
  // holds it: a form with a button on a panel gives form, button, panel.
  std::vector<TComponent*> loaded_;
  int depth_ = 0;  // child lists open
  // While DeclareProperties runs: the defined property being looked for.
  std::string_view wanted_;
  // Set by the definition that matches wanted_. If it is still false after DeclareProperties, the
  // object has no such property.
  bool acted_ = false;
};

void DescriptionReader::ReadRoot() {
  ReadSignature(in_);
  // The root is the form itself, whatever its record says of inheritance
  // or position; its class name is not checked against the form's.
  ReadRecordPrefix(in_);
  in_.ReadShortString();
  root_.SetName(in_.ReadShortString());
  root_.BeginLoading();
  loaded_.push_back(&root_);
  ReadPropertyList(root_);
  ReadChildList(root_);
  // Runs only when every record has been read, so a Loaded() call finds all components in place;
  // after a failure none is made.
  for (TComponent* component : loaded_) component->EndLoading();
}

void DescriptionReader::ReadComponent(TComponent& parent) {
  const RecordPrefix prefix = ReadRecordPrefix(in_);
  const std::string className = in_.ReadShortString();
  const std::string name = in_.ReadShortString();
  TComponent* component = nullptr;
  if (prefix.Inherited()) {
    // An inherited record creates nothing: it changes a component that the form already has, found
    // by name alone. Its class name is read but not used.
    component = root_.FindComponent(name);
    if (component == nullptr) Fail("Ancestor for '" + name + "' not found");
  } else {
    // The class of a field that the form declares takes precedence over a registered class of the
    // same name.
    const platform::TClass* cls = root_.FindFieldClass(className);
    if (cls == nullptr) cls = platform::FindClass(className);
    if (cls == nullptr) Fail("Class " + className + " not found");
    component = cls->Create(&root_);
  }
  try {
    component->BeginLoading();
    if (!prefix.Inherited()) {
      auto* control = dynamic_cast<platform::TControl*>(component);
      auto* parentControl = dynamic_cast<platform::TControl*>(&parent);
      // Done before the property list is read, so the setters already find the control under its
      // parent. Where either side is no control, the component is only owned by the form.
      if (control != nullptr && parentControl != nullptr) control->SetParent(parentControl);
      component->SetName(name);
    }
    ReadPropertyList(*component);
    ReadChildList(*component);
    // Applied after the component's own lists. Later siblings are not there yet, so the position
    // counts among those present now.
    if (prefix.childPosition) parent.SetChildOrder(component, *prefix.childPosition);
  } catch (...) {
    // Only a component created here is deleted; an inherited one stays with the form. It has not
    // entered loaded_ yet, so no pointer to it is left there.
    if (!prefix.Inherited()) delete component;
    throw;
  }
  loaded_.push_back(component);
}

void DescriptionReader::ReadPropertyList(TComponent& component) {
  while (in_.PeekByte() != static_cast<std::uint8_t>(ValueTag::EndOfList)) ReadProperty(component);
  in_.ReadByte();
}

void DescriptionReader::ReadChildList(TComponent& parent) {
  // The form's own child list counts as 1 and an empty list counts too, so components may stand at
  // most 255 levels below the form: one at level 256 would open list 257.
  if (++depth_ > MaxNesting) Fail(NestedTooDeeply);
  while (in_.PeekByte() != static_cast<std::uint8_t>(ValueTag::EndOfList)) ReadComponent(parent);
  in_.ReadByte();
  --depth_;
}

void DescriptionReader::ReadProperty(TComponent& component) {
  // Read outside the try block: if the path itself is cut short, there is no property to name and
  // the plain read error goes up.
  const std::string path = in_.ReadShortString();
  try {
    // Child records are not read from within this call, so a failure deep in the tree gets the
    // "Error reading" text once, with the innermost component.
    ApplyProperty(component, path);
  } catch (const platform::Exception& error) {
    // The failure keeps its cause (a temporary file that could not be
    // written, and why) for whoever shows the message.
    throw platform::EStreamError(ErrorReading(component, path) + error.Message(), error);
  } catch (const std::exception& error) {
    Fail(ErrorReading(component, path) + error.what());
  }
}

// Walks the path up to its last dot through object properties, then applies the value to the last
// part. For "Font.Size" the loop looks up "Font", moves to that object and sets start to 5, which
// leaves "Size". A path without a dot skips the loop.
void DescriptionReader::ApplyProperty(TPersistent& instance, const std::string& path) {
  TPersistent* current = &instance;
  std::size_t start = 0;
  for (std::size_t dot; (dot = path.find(PathSeparator, start)) != std::string::npos;
       start = dot + 1) {
    const TPropInfo* head =
        current->ClassType().FindProperty(std::string_view(path).substr(start, dot - start));
    if (head == nullptr) Fail(PropertyDoesNotExist);
    if (head->kind != TypeKind::Object) Fail(InvalidPropertyPath);
    current = head->object(*current);
    if (current == nullptr) Fail(InvalidPropertyPath);
  }
  const std::string_view name = std::string_view(path).substr(start);
  if (const TPropInfo* property = current->ClassType().FindProperty(name)) {
    if (property->kind == TypeKind::Object) Fail(InvalidPropertyValue);
    // Checked before ReadValue, as are the kinds above, so these failures leave the value unread.
    if (!property->set) Fail(PropertyIsReadOnly);
    property->set(*current, ReadValue(*property));
    return;
  }
  // A view into path, valid only while this call runs, hence the reset after DeclareProperties.
  wanted_ = name;
  acted_ = false;
  current->DeclareProperties(*this);
  wanted_ = {};
  if (!acted_) Fail(PropertyDoesNotExist);
}

PropValue DescriptionReader::ReadValue(const TPropInfo& property) {
  switch (property.kind) {
    case TypeKind::Integer: {
      const ValueTag tag = in_.ReadTag();
      // Any of the three integer widths is accepted. For another tag nothing more has been read,
      // so the identifier can still be tried.
      if (const auto value = in_.ReadIntegerPayload(tag)) return *value;
      if (tag == ValueTag::Ident && property.type != nullptr) {
        if (const auto value = property.type->IdentToInt(in_.ReadShortString())) return *value;
      }
      break;
    }
    case TypeKind::Enumeration: return ReadIdentValue(property);
    case TypeKind::Set: return ReadSetValue(property);
    case TypeKind::String: {
      const ValueTag tag = in_.ReadTag();
      if (tag == ValueTag::String) return in_.ReadShortString();
      if (tag == ValueTag::LongString) {
        const std::int32_t length = in_.ReadInt32();
        // Must come before the cast, which would turn a negative length into a huge one.
        if (length < 0) break;
        const auto bytes = in_.ReadBytes(static_cast<std::size_t>(length));
        return std::string(bytes.begin(), bytes.end());
      }
      break;
    }
    case TypeKind::Event: {
      if (in_.ReadTag() != ValueTag::Ident) break;
      if (auto handler = root_.FindMethod(in_.ReadShortString())) return std::move(*handler);
      break;
    }
    case TypeKind::Object: break;
  }
  Fail(InvalidPropertyValue);
}

// False and True have tags of their own with no text behind them. They are turned into names here,
// so that they take the same lookup as any other member.
std::int32_t DescriptionReader::ReadIdentValue(const TPropInfo& property) {
  std::string ident;
  switch (in_.ReadTag()) {
    case ValueTag::Ident: ident = in_.ReadShortString(); break;
    case ValueTag::False: ident = "False"; break;
    case ValueTag::True: ident = "True"; break;
    default: Fail(InvalidPropertyValue);
  }
  const auto ordinal = property.type->IdentToInt(ident);
  if (!ordinal) Fail(InvalidPropertyValue);
  return *ordinal;
}

std::int32_t DescriptionReader::ReadSetValue(const TPropInfo& property) {
  if (in_.ReadTag() != ValueTag::Set) Fail(InvalidPropertyValue);
  std::uint32_t mask = 0;
  // The names run up to an empty one, which ends the set. Members of ordinals 0 and 2 give the
  // mask 5; a name listed twice changes nothing.
  for (std::string member; !(member = in_.ReadShortString()).empty();) {
    const auto ordinal = property.type->IdentToInt(member);
    if (!ordinal) Fail(InvalidPropertyValue);
    if (*ordinal < SetBits) mask |= 1u << *ordinal;
  }
  return static_cast<std::int32_t>(mask);
}

// Serves the read routines of defined properties, which call it on the reader they are handed.
std::int32_t DescriptionReader::ReadInteger() {
  const auto value = in_.ReadIntegerPayload(in_.ReadTag());
  if (!value) Fail(InvalidPropertyValue);
  return *value;
}

void DescriptionReader::DefineProperty(std::string_view name, ReadProc read, WriteProc, bool) {
  // DeclareProperties offers each of its definitions in turn. Those of another name, without a
  // read routine, or after the first match are passed over without touching the cursor.
  if (acted_ || !read || !platform::SameText(name, wanted_)) return;
  acted_ = true;
  read(*this);
}

void DescriptionReader::DefineBinaryProperty(std::string_view name, StreamProc read, StreamProc,
                                             bool) {
  if (acted_ || !read || !platform::SameText(name, wanted_)) return;
  acted_ = true;
  if (in_.ReadTag() != ValueTag::Binary) Fail(InvalidPropertyValue);
  const std::int32_t length = in_.ReadInt32();
  if (length < 0) Fail(InvalidPropertyValue);
  // The value is handed on where it lies: a carried file is unpacked from
  // the description's own bytes, a chunk at a time, never copied whole.
  const auto bytes = in_.ReadBytes(static_cast<std::size_t>(length));
  // The cursor already stands behind the value, so a read routine that stops early does not
  // disturb the next property. The payload is a view and must not be kept beyond the call.
  platform::TMemoryStream payload(platform::TMemoryStream::Viewing{bytes});
  read(payload);
}

}  // namespace

void ReadFormDescription(platform::TForm& form, std::span<const std::uint8_t> bytes) {
  DescriptionReader(form, bytes).ReadRoot();
}

}  // namespace formstream
