// What info and verify read of an installer, a description or an
// executable: everything read and checked before anything is printed, so
// that a malformed part fails the command whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "peimage/pe_image.h"
#include "platform/runtime/stream.h"
#include "tools/formtool/json.h"
#include "tools/formtool/signature_check.h"

namespace formtool {

// A file that the description carries, as it expanded: read a chunk at a
// time from its temporary file, never held whole.
struct CarriedSummary {
  std::string component;  // the file source's name, as the description holds it
  std::string name;       // <component name><Extension>, as extract writes it
  std::uint64_t size = 0;
  std::string sha256;
};

// Names for what info prints of an executable.
std::string MachineName(std::uint16_t machine);         // "i386", "x86-64"
std::string SubsystemName(std::uint16_t subsystem);     // "Windows GUI"
std::string TypeName(const peimage::ResourceId& type);  // "RCDATA", "#5"
std::string Dotted(const std::uint16_t (&version)[4]);  // "1.0.0.0"

// What the installer does with the file that a component carries ("the
// input-method module, installed as quorv07.ime through ImmInstallIME"),
// and the name it installs it under (none for a file it does not install).
std::string InstalledAs(const std::string& component);
std::optional<std::string> InstalledName(const std::string& component);

class Examination {
 public:
  // Reads the file at `path` whole: an executable (its headers, signature
  // and version resource, and the description it carries, if any) or a
  // form description. Raises, naming `path`, on anything malformed, a
  // description that does not read or a carried file that does not expand.
  explicit Examination(const std::string& path);
  Examination(const Examination&) = delete;
  Examination& operator=(const Examination&) = delete;

  const std::string& Path() const { return path_; }
  std::span<const std::uint8_t> File() const { return file_; }
  const std::optional<peimage::Image>& Executable() const { return executable_; }
  const std::optional<peimage::SignedClaims>& Signature() const { return signature_; }
  // The check of the signature, when there is one.
  const std::optional<SignatureCheck>& Check() const { return check_; }
  const std::optional<peimage::VersionInfo>& Version() const { return version_; }
  // The form description, when the file is one or the executable carries
  // one.
  std::optional<std::span<const std::uint8_t>> Description() const;
  const std::vector<CarriedSummary>& Carried() const { return carried_; }

  // The keys that info --json prints (doc/man/formtool.1).
  json::Value Json() const;

 private:
  std::string path_;
  platform::ByteBuffer file_;
  std::optional<peimage::Image> executable_;  // views into file_
  std::optional<peimage::SignedClaims> signature_;
  std::optional<SignatureCheck> check_;
  std::optional<peimage::VersionInfo> version_;
  bool carriesDescription_ = true;
  std::vector<std::uint8_t> extracted_;  // an executable's description
  std::vector<CarriedSummary> carried_;
};

// Whether a signature vouches for the file: Holds only when the digest
// matches and the signer's signature verifies, Fails when either fails.
Verdict SignatureVerdict(const SignatureCheck& check);

}  // namespace formtool
