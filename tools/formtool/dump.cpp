// formtool dump: any form description as indented text, without knowing its
// classes. Each object record opens with "object Name: Class" ("inherited"
// when its prefix says so) and closes with "end"; each property stands on a
// line of its own with its value as the value's tag gives it. Texts in code
// page 936 are shown in UTF-8.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formstream/format.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"
#include "tools/formtool/command.h"
#include "tools/formtool/files.h"
#include "tools/formtool/installer.h"
#include "tools/formtool/shown.h"
#include "tools/formtool/standard_output.h"

namespace formtool {
namespace {

using formstream::ByteCursor;
using formstream::ValueTag;

// Spaces for each level of nesting: a property of the root stands at depth 1, after two spaces.
constexpr int IndentWidth = 2;
// How many bytes of a binary value are shown.
constexpr std::size_t BinaryShown = 16;

// A string value in single quotes, a quote inside doubled.
std::string Quoted(const std::string& text) {
  // Shown runs first and the doubling works on its result, so it's comes out as 'it''s'.
  std::string quoted = "'";
  for (const char c : Shown(text)) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// Walks the description once from front to back, appending finished lines to out_. Object calls
// itself for child records and Value for each property. Neither the cursor nor out_ is ever reset,
// so a Dumper serves for one call of Dump.
class Dumper {
 public:
  // A span owns nothing: the caller keeps the bytes alive until Dump returns.
  explicit Dumper(std::span<const std::uint8_t> bytes) : in_(bytes) {}

  std::string Dump();

 private:
  void Object(int depth);
  std::string Value();
  void Line(int depth, const std::string& text) {
    out_ += std::string(static_cast<std::size_t>(depth * IndentWidth), ' ') + text + '\n';
  }
  // Only peeks, so the marker stays in the input and whoever ends the list must read it.
  bool AtEndOfList() { return in_.PeekByte() == static_cast<std::uint8_t>(ValueTag::EndOfList); }

  ByteCursor in_;
  std::string out_;
};

// The signature has to be read before the root record, which follows it. Bytes left after the root
// are reported in a last line and are no error.
std::string Dumper::Dump() {
  formstream::ReadSignature(in_);
  Object(0);
  if (in_.Remaining() != 0)
    Line(0, std::string("(").append(std::to_string(in_.Remaining())) +
                " bytes after the root, not read)");
  return out_;
}

void Dumper::Object(int depth) {
  // The root has depth 0, so a record at depth MaxNesting is still read and the next deeper one
  // throws. This bounds the recursion whatever the input holds.
  if (depth > formstream::MaxNesting) throw platform::EStreamError(formstream::NestedTooDeeply);
  const formstream::RecordPrefix prefix = formstream::ReadRecordPrefix(in_);
  // The class name is stored before the object's name, though the line shows them the other way
  // round.
  const std::string className = in_.ReadShortString();
  const std::string name = in_.ReadShortString();
  std::string head =
      (prefix.Inherited() ? "inherited " : "object ") + Shown(name) + ": " + Shown(className);
  // The position and the prefix byte are printed only when the record has them; a child position
  // of 3 adds " [3]".
  if (prefix.childPosition) head += " [" + std::to_string(*prefix.childPosition) + "]";
  if (prefix.byte) head += " {prefix " + HexByte(*prefix.byte) + "}";
  Line(depth, head);
  while (!AtEndOfList()) {
    // The name is read in a statement of its own because + does not fix which operand is evaluated
    // first, and Value() moves the same cursor.
    const std::string property = Shown(in_.ReadShortString());
    Line(depth + 1, property + " = " + Value());
  }
  // Takes the marker that ends the properties; the child records follow, with a marker of their
  // own.
  in_.ReadByte();
  while (!AtEndOfList()) Object(depth + 1);
  in_.ReadByte();
  Line(depth, "end");
}

std::string Dumper::Value() {
  // Taken before the tag is read, so that the error below gives the offset of the tag itself.
  const std::size_t at = in_.Position();
  const ValueTag tag = in_.ReadTag();
  // A case that breaks, and a tag that matches no case, both reach the throw after the switch.
  switch (tag) {
    // ReadTag has already consumed the tag, so it is handed on to tell which integer follows.
    case ValueTag::Int8: return std::to_string(*in_.ReadIntegerPayload(tag)) + " (Int8)";
    case ValueTag::Int16: return std::to_string(*in_.ReadIntegerPayload(tag)) + " (Int16)";
    case ValueTag::Int32: return std::to_string(*in_.ReadIntegerPayload(tag)) + " (Int32)";
    case ValueTag::String: return Quoted(in_.ReadShortString()) + " (String)";
    case ValueTag::LongString: {
      const std::int32_t length = in_.ReadInt32();
      // Refused before the cast, which would turn -1 into an enormous size.
      if (length < 0) break;
      const auto bytes = in_.ReadBytes(static_cast<std::size_t>(length));
      return Quoted(std::string(bytes.begin(), bytes.end())) + " (LongString)";
    }
    case ValueTag::Ident: return Shown(in_.ReadShortString());
    case ValueTag::False: return "False";
    case ValueTag::True: return "True";
    case ValueTag::Set: {
      std::string members;
      // An empty name ends the set, so a set without members prints as "[]".
      for (std::string member; !(member = in_.ReadShortString()).empty();)
        members += (members.empty() ? "" : ", ") + Shown(member);
      return "[" + members + "]";
    }
    case ValueTag::Binary: {
      const std::int32_t length = in_.ReadInt32();
      if (length < 0) break;
      const auto bytes = in_.ReadBytes(static_cast<std::size_t>(length));
      std::string shown = std::to_string(bytes.size()) + " bytes";
      if (!bytes.empty()) shown += ":";
      // Twenty bytes print as "20 bytes:", the first sixteen in hexadecimal and " ..."; an empty
      // value prints as "0 bytes" without the colon.
      for (std::size_t i = 0; i < bytes.size() && i < BinaryShown; ++i)
        shown.append(" ").append(HexByte(bytes[i]));
      if (bytes.size() > BinaryShown) shown += " ...";
      return shown;
    }
    case ValueTag::EndOfList: break;
  }
  throw platform::Exception("Invalid value (tag " + std::to_string(static_cast<int>(tag)) +
                            ") at offset " + std::to_string(at));
}

int Run(const Arguments& arguments);

// The whole text is built before any of it is printed, so a description that fails halfway prints
// no partial dump.
int Run(const Arguments& options) {
  const Arguments arguments = Operands(DumpCommand, options, 1);
  const std::string& path = arguments[0];
  const std::vector<std::uint8_t> bytes = DescriptionIn(path, ReadWholeFile(path));
  std::string text;
  Reading(path, [&] { text = Dumper(bytes).Dump(); });
  PrintOut(text);
  return 0;
}

}  // namespace

const Command DumpCommand{
    "dump", "dump FILE",
    "prints the form description FILE (or an installer's) as indented text, one property a line",
    &Run};
}  // namespace formtool
