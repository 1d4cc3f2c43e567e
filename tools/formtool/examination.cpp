/*
 * Reads a file into memory, finds out whether it is an executable or a bare form description, and
 * keeps what info and verify report of it. The constructor does the work in order: the executable,
 * its description, the carried files, then signature and version. Description() picks the buffer
 * that holds the description, for the constructor and Json() alike. Json() builds its tree from
 * the stored results, hashing the file and the description as it goes, and the helpers before it
 * turn names and texts of several encodings into UTF-8.
 */
#include "tools/formtool/examination.h"

#include <memory>

#include "platform/os/os.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/utf8.h"
#include "tools/formtool/files.h"
#include "tools/formtool/installer.h"
#include "tools/formtool/sha256.h"
#include "tools/formtool/shown.h"

namespace formtool {
namespace {

using json::Value;

// Two digits a byte, the high half first: 0x3A gives "3a". No bytes give an empty string.
std::string LowerHex(std::span<const std::uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 0xF];
  }
  return hex;
}

// The value of the `count` hexadecimal digits at `at`, if they are such.
std::optional<char32_t> HexAt(std::string_view text, std::size_t at, std::size_t count) {
  // Digits cut off by the end of the text make no number, so a truncated escape is not read past
  // the end.
  if (at + count > text.size()) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    // Each digit moves the earlier ones up four bits: "E9" goes from 0 to 14 to 14 * 16 + 9 = 233.
    value = value << 4 | static_cast<char32_t>(digit);
  }
  return value;
}

// A text of the executable (a signer's name, a version string) back from
// the form in which the executable's reader gives it, where every
// backslash starts an escape: \uXXXX for a control character, a backslash
// or an unpaired surrogate (which becomes U+FFFD), \xNN for a byte that is
// no UTF-8 (U+FFFD).
std::string Unshown(std::string_view shown) {
  std::string text;
  for (std::size_t i = 0; i < shown.size();) {
    // A backslash that ends the text has no kind and is copied as it stands.
    const char kind = shown[i] == '\\' && i + 1 < shown.size() ? shown[i + 1] : '\0';
    const std::size_t digits = kind == 'u' ? 4 : kind == 'x' ? 2 : 0;
    const std::optional<char32_t> value =
        digits != 0 ? HexAt(shown, i + 2, digits) : std::optional<char32_t>();
    if (!value) {
      text += shown[i++];
      continue;
    }
    const bool character = kind == 'u' && !(*value >= 0xD800 && *value < 0xE000);
    platform::AppendUtf8(text, character ? *value : platform::ReplacementCharacter);
    i += 2 + digits;
  }
  return text;
}

// A resource's name: its number as "#N", or its text from its UTF-16 code
// units, an unpaired surrogate as U+FFFD.
std::string ResourceName(const peimage::ResourceId& name) {
  if (name.number) return name.Display();
  std::string text;
  for (std::size_t i = 0; i < name.Length(); ++i) {
    const char32_t unit = name.CodeUnit(i);
    const bool high = unit >= 0xD800 && unit < 0xDC00;
    // Zero stands for "no next unit"; it is no low surrogate, so a high one at the very end counts
    // as unpaired.
    const char32_t next = i + 1 < name.Length() ? name.CodeUnit(i + 1) : 0;
    if (high && next >= 0xDC00 && next < 0xE000) {
      // Each half of the pair gives ten bits: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600. The extra ++i then skips the low half, which would otherwise be added again as
      // U+FFFD.
      platform::AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
      ++i;
    } else {
      platform::AppendUtf8(text,
                           unit >= 0xD800 && unit < 0xE000 ? platform::ReplacementCharacter : unit);
    }
  }
  return text;
}

// A text of the description (a component's or a file's name) for JSON: it
// is in code page 936, converted whole where it converts; where it does
// not, ASCII stays and every other byte stands as U+FFFD. Its bytes are
// given beside it in hexadecimal, exactly.
std::string FromDescription(const std::string& text) {
  if (auto converted = platform::Utf8From936(text)) return *converted;
  std::string replaced;
  // The char is taken as unsigned: where plain char is signed, a byte such as 0xC4 would be
  // negative and pass for ASCII.
  for (const unsigned char c : text) {
    if (c < 0x80)
      replaced += static_cast<char>(c);
    else
      platform::AppendUtf8(replaced, platform::ReplacementCharacter);
  }
  return replaced;
}

// Lets each key word the same three verdicts in its own way. NotChecked leaves the switch for the
// last return, so a value outside the enumeration also reads as not checked, never as holding.
const char* VerdictWord(Verdict verdict, const char* holds, const char* fails,
                        const char* notChecked) {
  switch (verdict) {
    case Verdict::Holds: return holds;
    case Verdict::Fails: return fails;
    case Verdict::NotChecked: break;
  }
  return notChecked;
}

// Keeps an absent text (null) apart from an empty one ("").
Value OrNull(const std::optional<std::string>& text) {
  return text ? Value::String(*text) : Value::Null();
}

// Gives the overall state and also the two checks behind it, so a reader can see which one failed.
// The signed digest is what the signature claims and the computed one what the file yields; the
// latter is null when none was computed.
Value SignatureJson(const peimage::SignedClaims& claims, const SignatureCheck& check) {
  Value signature = Value::Object();
  signature.Set("state", Value::String(VerdictWord(SignatureVerdict(check), "valid", "invalid",
                                                   "unverified")));
  signature.Set("signer", Value::String(Unshown(claims.signer)));
  signature.Set("digest_algorithm",
                check.algorithmKnown ? Value::String(check.digestAlgorithm) : Value::Null());
  signature.Set("signed_digest", Value::String(LowerHex(claims.imageDigest)));
  signature.Set("computed_digest", check.computedDigest
                                       ? Value::String(LowerHex(*check.computedDigest))
                                       : Value::Null());
  signature.Set("digest",
                Value::String(VerdictWord(check.digest, "matches", "differs", "not checked")));
  signature.Set("signer_signature",
                Value::String(VerdictWord(check.signature, "valid", "invalid", "not verified")));
  signature.Set("reason", check.why.empty() ? Value::Null() : Value::String(check.why));
  // Constant, because the state rests on the digest and the signer's signature alone; "valid" says
  // nothing of who issued the certificate.
  signature.Set("chain_verified", Value::Bool(false));
  return signature;
}

Value VersionJson(const peimage::VersionInfo& version) {
  // An array of key and value pairs rather than one object, so that the order and any repeated key
  // survive.
  Value strings = Value::Array();
  for (const auto& [key, value] : version.strings)
    strings.Add(Value::Object()
                    .Set("key", Value::String(Unshown(key)))
                    .Set("value", Value::String(Unshown(value))));
  return Value::Object()
      .Set("file_version", Value::String(Dotted(version.fileVersion)))
      .Set("product_version", Value::String(Dotted(version.productVersion)))
      .Set("strings", std::move(strings));
}

}  // namespace

std::string MachineName(std::uint16_t machine) {
  switch (machine) {
    case peimage::MachineI386: return "i386";
    case peimage::MachineAmd64: return "x86-64";
    // The high byte comes first: 0x01C4 is written from 0x01 and then 0xC4.
    default: return "unknown (0x" + HexByte(machine >> 8) + HexByte(machine & 0xFF) + ")";
  }
}

std::string SubsystemName(std::uint16_t subsystem) {
  switch (subsystem) {
    case peimage::SubsystemWindowsGui: return "Windows GUI";
    case peimage::SubsystemWindowsCui: return "Windows console";
    default: return "other (" + std::to_string(subsystem) + ")";
  }
}

// Types without a name here, and types given by text, fall through to Display().
std::string TypeName(const peimage::ResourceId& type) {
  if (type.Matches(peimage::ResourceTypeRcData)) return "RCDATA";
  if (type.Matches(peimage::ResourceTypeManifest)) return "MANIFEST";
  if (type.Matches(peimage::ResourceTypeVersion)) return "VERSION";
  return type.Display();
}

std::string Dotted(const std::uint16_t (&version)[4]) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
         std::to_string(version[2]) + "." + std::to_string(version[3]);
}

// InstalledAs tests the same component names and repeats these file names in its sentences, so the
// two functions must be changed together. The comparison is exact, case included.
std::optional<std::string> InstalledName(const std::string& component) {
  if (component == "FileSource1") return "quorv07.ime";
  if (component == "FileSource2") return "quorv07.mb";
  return std::nullopt;
}

std::string InstalledAs(const std::string& component) {
  if (component == "FileSource1")
    return "the input-method module, installed as quorv07.ime through ImmInstallIME";
  if (component == "FileSource2")
    return "the code table, installed as quorv07.mb in the system directory";
  return "not installed";
}

// A failure is looked for first, so one failed check decides even when the other was not made. A
// digest that holds beside an unchecked signature gives NotChecked, not Holds.
Verdict SignatureVerdict(const SignatureCheck& check) {
  if (check.digest == Verdict::Fails || check.signature == Verdict::Fails) return Verdict::Fails;
  if (check.digest == Verdict::Holds && check.signature == Verdict::Holds) return Verdict::Holds;
  return Verdict::NotChecked;
}

// Anything that throws in here leaves no Examination at all, so callers never see a half-read one.
// file_ is declared before executable_ and so is filled before it and destroyed after it, as the
// views into it need.
Examination::Examination(const std::string& path) : path_(path), file_(ReadWholeFile(path)) {
  if (peimage::Image::LooksLikeExecutable(file_)) executable_.emplace(ExecutableIn(path, file_));
  ExpectDescription(path, file_);
  // An executable that is no installer (formtool.exe, say) is still
  // described: what it is, who signed it, its version.
  if (executable_)
    Reading(path, [&] {
      // For a bare description this is not run and the member keeps its initial true, which is
      // what makes Description() return the file itself.
      carriesDescription_ = executable_->Find(peimage::ResourceTypeRcData, DescriptionResource());
    });
  if (executable_ && carriesDescription_) extracted_ = DescriptionOf(path, *executable_);
  if (const auto description = Description()) {
    std::unique_ptr<CarriedFiles> files;
    // CarriedFiles lives only to the end of this block; what outlasts it is the summaries, with
    // sizes and digests but no contents.
    Reading(path, [&] { files = std::make_unique<CarriedFiles>(*description); });
    // Each carried file hashed from its temporary file a chunk at a time.
    for (const CarriedFile& file : files->Files()) {
      // A fresh hash for each file, fed in the same pass that gives its size.
      Sha256 digest;
      std::uint64_t size = 0;
      Reading(path, [&] {
        size = ReadCarried(file, [&](std::span<const std::uint8_t> chunk) { digest.Add(chunk); });
      });
      carried_.push_back({file.component, file.name, size, digest.Hex()});
    }
  }
  if (executable_)
    Reading(path, [&] {
      signature_ = executable_->Signature();
      // check_ is set exactly when signature_ is; Json() relies on this when it dereferences
      // check_ after testing only signature_.
      if (signature_) check_ = CheckSignature(*executable_, *signature_);
      version_ = executable_->Version();
    });
}

// The span points into a member of this object, so it must not outlive the Examination. Nothing is
// returned only for an executable that carries no description.
std::optional<std::span<const std::uint8_t>> Examination::Description() const {
  if (!carriesDescription_) return std::nullopt;
  if (executable_) return std::span<const std::uint8_t>(extracted_);
  return std::span<const std::uint8_t>(file_);
}

json::Value Examination::Json() const {
  const auto description = Description();
  Value root = Value::Object();
  root.Set("file", Value::String(path_));
  // The order of the tests matters: without an executable it is a description, and only then does
  // having a description tell an installer from another executable.
  root.Set("kind", Value::String(!executable_  ? "description"
                                 : description ? "installer"
                                               : "executable"));
  root.Set("size", Value::Number(file_.size()));
  root.Set("sha256", Value::String(Sha256Hex(file_)));
  if (executable_) {
    const peimage::Image& image = *executable_;
    Value executable = Value::Object();
    executable.Set("format", Value::String(image.Is64() ? "PE32+" : "PE32"));
    executable.Set("machine", Value::String(MachineName(image.Machine())));
    executable.Set("machine_code", Value::Number(image.Machine()));
    executable.Set("subsystem", Value::String(SubsystemName(image.Subsystem())));
    executable.Set("subsystem_code", Value::Number(image.Subsystem()));
    executable.Set("signature", signature_ ? SignatureJson(*signature_, *check_) : Value::Null());
    executable.Set("version", version_ ? VersionJson(*version_) : Value::Null());
    Value resources = Value::Array();
    // A numbered type goes through TypeName to get its familiar word, while a type given by text
    // is converted from UTF-16 by ResourceName; names always take the latter way.
    for (const peimage::Resource& resource : image.Resources())
      resources.Add(
          Value::Object()
              .Set("type", Value::String(resource.type.number ? TypeName(resource.type)
                                                              : ResourceName(resource.type)))
              .Set("name", Value::String(ResourceName(resource.name)))
              .Set("language", Value::Number(resource.language))
              .Set("size", Value::Number(resource.size)));
    executable.Set("resources", std::move(resources));
    executable.Set("execution_level", OrNull(image.RequestedExecutionLevel()));
    root.Set("executable", std::move(executable));
  } else {
    // The key is present with null, so the root object has the same keys for each kind of file.
    root.Set("executable", Value::Null());
  }
  // Past this point description is set, and the code below dereferences it freely.
  if (!description) {
    root.Set("description", Value::Null());
    return root;
  }
  Value files = Value::Array();
  // Size and digest were taken while the constructor expanded the file, so nothing is expanded
  // again here. installed_as is null for a component that InstalledName does not know.
  for (const CarriedSummary& file : carried_)
    files.Add(Value::Object()
                  .Set("component", Value::String(FromDescription(file.component)))
                  .Set("name", Value::String(FromDescription(file.name)))
                  .Set("name_hex", Value::String(LowerHex(std::span(
                                       reinterpret_cast<const std::uint8_t*>(file.name.data()),
                                       file.name.size()))))
                  .Set("size", Value::Number(file.size))
                  .Set("sha256", Value::String(file.sha256))
                  .Set("installed_as", OrNull(InstalledName(file.component))));
  root.Set("description", Value::Object()
                              .Set("size", Value::Number(description->size()))
                              .Set("sha256", Value::String(Sha256Hex(*description)))
                              .Set("carried_files", std::move(files)));
  return root;
}

}  // namespace formtool
