// formtool info: what an installer is and carries, for someone deciding
// whether to run it: for an executable its machine, subsystem, who signed it,
// its version resource, its resources and the execution level its manifest
// asks for; for any installer the files its description carries, with their
// sizes, their SHA-256 and what the installer makes of each.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "peimage/pe_image.h"
#include "platform/runtime/exception.h"
#include "tools/formtool/command.h"
#include "tools/formtool/files.h"
#include "tools/formtool/installer.h"
#include "tools/formtool/sha256.h"
#include "tools/formtool/shown.h"
#include "tools/formtool/signature_check.h"
#include "tools/formtool/standard_output.h"

namespace formtool {
namespace {

int RunInfo(const Arguments& arguments);

std::string MachineName(std::uint16_t machine) {
  switch (machine) {
    case peimage::MachineI386: return "i386";
    case peimage::MachineAmd64: return "x86-64";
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

std::string TypeName(const peimage::ResourceId& type) {
  if (type.Matches(peimage::ResourceTypeRcData)) return "RCDATA";
  if (type.Matches(peimage::ResourceTypeManifest)) return "MANIFEST";
  if (type.Matches(peimage::ResourceTypeVersion)) return "VERSION";
  return type.Display();
}

// What an executable says of itself beyond its headers: read before
// anything is printed, so that a malformed part fails the command whole.
struct Claims {
  std::optional<peimage::SignedClaims> signature;
  std::optional<SignatureCheck> check;  // of the signature, when there is one
  std::optional<peimage::VersionInfo> version;
};

std::string Dotted(const std::uint16_t (&version)[4]) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
         std::to_string(version[2]) + "." + std::to_string(version[3]);
}

// "signed: yes" only when the file is what was signed and the signature is
// the signer's; the lines after it say what was checked and what was not.
void PrintSignature(const std::string& signer, const SignatureCheck& check) {
  const bool fails = check.digest == Verdict::Fails || check.signature == Verdict::Fails;
  const bool holds = check.digest == Verdict::Holds && check.signature == Verdict::Holds;
  PrintOutF("signed: %s\n", fails ? "INVALID" : holds ? "yes" : "unverified");
  PrintOutF("signer: %s\n", signer.c_str());
  const char* algorithm = check.digestAlgorithm.c_str();
  switch (check.digest) {
    case Verdict::Holds: PrintOutF("digest: matches the signed one (%s)\n", algorithm); break;
    case Verdict::Fails:
      PrintOutF(
          "digest: DOES NOT MATCH the signed one (%s): this is not the file that was "
          "signed\n",
          algorithm);
      break;
    case Verdict::NotChecked: PrintOutF("digest: not checked (%s)\n", algorithm); break;
  }
  switch (check.signature) {
    case Verdict::Holds:
      PrintOutF(
          "signature: valid, made with the key of the signer's certificate; that "
          "certificate's chain and trust were not verified\n");
      break;
    case Verdict::Fails: PrintOutF("signature: INVALID: %s\n", check.why.c_str()); break;
    case Verdict::NotChecked: PrintOutF("signature: not verified: %s\n", check.why.c_str()); break;
  }
}

void PrintExecutable(const peimage::Image& image, const Claims& claims) {
  PrintOutF("executable: %s (%s)\n", MachineName(image.Machine()).c_str(),
            image.Is64() ? "PE32+" : "PE32");
  PrintOutF("subsystem: %s\n", SubsystemName(image.Subsystem()).c_str());
  if (claims.signature)
    PrintSignature(claims.signature->signer, *claims.check);
  else
    PrintOutF("signed: no\n");
  if (const auto& version = claims.version) {
    PrintOutF("version: %s (product %s)\n", Dotted(version->fileVersion).c_str(),
              Dotted(version->productVersion).c_str());
    for (const auto& [key, value] : version->strings)
      PrintOutF("  %s: %s\n", key.c_str(), value.c_str());
  } else {
    PrintOutF("version: none\n");
  }
  PrintOutF("resources:\n");
  for (const peimage::Resource& resource : image.Resources())
    PrintOutF("  %s %s (language %u): %u bytes\n", TypeName(resource.type).c_str(),
              resource.name.Display().c_str(), resource.language, resource.size);
  const auto level = image.RequestedExecutionLevel();
  PrintOutF("execution level: %s\n", level ? Shown(*level).c_str() : "none requested");
}

// What the installer does with the file that a component carries: its form
// takes the module and the code table from these two, and nothing else.
std::string InstalledAs(const std::string& component) {
  if (component == "FileSource1")
    return "the input-method module, installed as quorv07.ime through ImmInstallIME";
  if (component == "FileSource2")
    return "the code table, installed as quorv07.mb in the system directory";
  return "not installed";
}

// What is printed of a carried file.
struct Summary {
  std::string component;
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;
};

// Each carried file hashed from its temporary file a chunk at a time, never
// held whole, and all of them before anything is printed.
std::vector<Summary> Summarized(const std::string& path, const CarriedFiles& carried) {
  std::vector<Summary> summaries;
  for (const CarriedFile& file : carried.Files()) {
    Sha256 digest;
    std::uint64_t size = 0;
    Reading(path, [&] {
      size = ReadCarried(file, [&](std::span<const std::uint8_t> chunk) { digest.Add(chunk); });
    });
    summaries.push_back({file.component, file.name, size, digest.Hex()});
  }
  return summaries;
}

int RunInfo(const Arguments& options) {
  const Arguments arguments = Operands(Info, options, 1);
  const std::string& path = arguments[0];
  const platform::ByteBuffer file = ReadWholeFile(path);
  std::optional<peimage::Image> executable;
  if (peimage::Image::LooksLikeExecutable(file)) executable.emplace(ExecutableIn(path, file));
  ExpectDescription(path, file);
  // An executable that is no installer (formtool.exe, say) is still
  // described: what it is, who signed it, its version.
  bool carriesDescription = true;
  if (executable)
    Reading(path, [&] {
      carriesDescription = executable->Find(peimage::ResourceTypeRcData, DescriptionResource());
    });
  // The description is the file itself, or a copy out of the executable.
  std::vector<std::uint8_t> extracted;
  if (executable && carriesDescription) extracted = DescriptionOf(path, *executable);
  const std::span<const std::uint8_t> description =
      executable ? std::span<const std::uint8_t>(extracted) : std::span<const std::uint8_t>(file);
  std::unique_ptr<CarriedFiles> carried;
  if (carriesDescription)
    Reading(path, [&] { carried = std::make_unique<CarriedFiles>(description); });
  const std::vector<Summary> summaries =
      carried ? Summarized(path, *carried) : std::vector<Summary>();
  Claims claims;
  if (executable)
    Reading(path, [&] {
      claims.signature = executable->Signature();
      if (claims.signature) claims.check = CheckSignature(*executable, *claims.signature);
      claims.version = executable->Version();
    });
  PrintOutF("sha256: %s\n", Sha256Hex(file).c_str());
  if (executable) PrintExecutable(*executable, claims);
  if (!carriesDescription) {
    PrintOutF("form description: none (no installer of this system)\n");
    return 0;
  }
  PrintOutF("form description: %zu bytes\n", description.size());
  PrintOutF("carried files:\n");
  for (const Summary& summary : summaries) {
    PrintOutF("  %s: %llu bytes\n", Shown(summary.name).c_str(),
              static_cast<unsigned long long>(summary.size));
    PrintOutF("    sha256: %s\n", summary.sha256.c_str());
    PrintOutF("    %s\n", InstalledAs(summary.component).c_str());
  }
  return 0;
}

}  // namespace

const Command Info{"info", "info FILE",
                   "describes the installer or form description FILE: for an executable its "
                   "machine, subsystem, signer, version, resources and requested execution "
                   "level; the files it carries with their sizes and what the installer "
                   "installs them as; the SHA-256 of each",
                   RunInfo};
}  // namespace formtool
