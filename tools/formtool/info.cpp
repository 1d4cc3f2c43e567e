// formtool info: what an installer is and carries, for someone deciding
// whether to run it: for an executable its machine, subsystem, who signed it,
// its version resource, its resources and the execution level its manifest
// asks for; for any installer the files its description carries, with their
// sizes, their SHA-256 and what the installer makes of each. As text, or as
// JSON for a script.
#include <string>

#include "peimage/pe_image.h"
#include "tools/formtool/command.h"
#include "tools/formtool/examination.h"
#include "tools/formtool/sha256.h"
#include "tools/formtool/shown.h"
#include "tools/formtool/signature_check.h"
#include "tools/formtool/standard_output.h"

namespace formtool {
namespace {

int RunInfo(const Arguments& arguments);

// "signed: yes" only when the file is what was signed and the signature is
// the signer's; the lines after it say what was checked and what was not.
void PrintSignature(const std::string& signer, const SignatureCheck& check) {
  const Verdict verdict = SignatureVerdict(check);
  PrintOutF("signed: %s\n", verdict == Verdict::Fails   ? "INVALID"
                            : verdict == Verdict::Holds ? "yes"
                                                        : "unverified");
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

void PrintExecutable(const Examination& examination) {
  const peimage::Image& image = *examination.Executable();
  PrintOutF("executable: %s (%s)\n", MachineName(image.Machine()).c_str(),
            image.Is64() ? "PE32+" : "PE32");
  PrintOutF("subsystem: %s\n", SubsystemName(image.Subsystem()).c_str());
  if (const auto& signature = examination.Signature())
    PrintSignature(signature->signer, *examination.Check());
  else
    PrintOutF("signed: no\n");
  if (const auto& version = examination.Version()) {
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

int RunInfo(const Arguments& options) {
  Arguments arguments;
  bool asJson = false;
  ParseOptions(Info, options, {}, {{"--json", &asJson}}, &arguments);
  ExpectArguments(Info, arguments, 1);
  const Examination examination(arguments[0]);
  if (asJson) {
    PrintOut(examination.Json().Text());
    return 0;
  }
  PrintOutF("sha256: %s\n", Sha256Hex(examination.File()).c_str());
  if (examination.Executable()) PrintExecutable(examination);
  const auto description = examination.Description();
  if (!description) {
    PrintOutF("form description: none (no installer of this system)\n");
    return 0;
  }
  PrintOutF("form description: %zu bytes\n", description->size());
  PrintOutF("carried files:\n");
  for (const CarriedSummary& summary : examination.Carried()) {
    PrintOutF("  %s: %llu bytes\n", Shown(summary.name).c_str(),
              static_cast<unsigned long long>(summary.size));
    PrintOutF("    sha256: %s\n", summary.sha256.c_str());
    PrintOutF("    %s\n", InstalledAs(summary.component).c_str());
  }
  return 0;
}

}  // namespace

const Command Info{"info", "info [--json] FILE",
                   "describes the installer or form description FILE: for an executable its "
                   "machine, subsystem, signer, version, resources and requested execution "
                   "level; the files it carries with their sizes and what the installer "
                   "installs them as; the SHA-256 of each; --json as JSON",
                   RunInfo};
}  // namespace formtool
