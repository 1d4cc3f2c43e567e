// formtool verify: a verdict that a script can trust, by exit status alone.
// The file is sound when its description reads as the installer reads it,
// every file it carries expands to the size its stream states, and, where it
// is signed, the image is what was signed and the signature is the
// signer's. Who the signer is, and whether anyone vouches for the signer's
// certificate, is not verified: no chain is built, no trust consulted.
#include <optional>
#include <string>

#include "platform/runtime/exception.h"
#include "tools/formtool/command.h"
#include "tools/formtool/examination.h"
#include "tools/formtool/files.h"
#include "tools/formtool/installer.h"
#include "tools/formtool/json.h"
#include "tools/formtool/shown.h"
#include "tools/formtool/signature_check.h"
#include "tools/formtool/standard_output.h"

namespace formtool {
namespace {

int RunVerify(const Arguments& arguments);

// Why a file that read whole is not sound; nothing when it is.
std::optional<std::string> Unsound(const Examination& examination, bool requireSignature) {
  if (!examination.Description())
    return "not an installer: the executable carries no RCDATA " + DescriptionResource();
  const auto& check = examination.Check();
  if (!check) {
    if (requireSignature) return std::string("not signed, and --require-signature was given");
    return std::nullopt;
  }
  switch (check->digest) {
    case Verdict::Holds: break;
    case Verdict::Fails:
      return "signature INVALID: the digest (" + check->digestAlgorithm +
             ") does not match the signed one: this is not the file that was signed";
    case Verdict::NotChecked:
      return "signature not verified: its digest algorithm (" + check->digestAlgorithm +
             ") is not one this build computes";
  }
  switch (check->signature) {
    case Verdict::Holds: break;
    case Verdict::Fails: return "signature INVALID: " + check->why;
    case Verdict::NotChecked: return "signature not verified: " + check->why;
  }
  return std::nullopt;
}

// What was found sound, for the one line that says so.
std::string Sound(const Examination& examination) {
  const std::size_t count = examination.Carried().size();
  std::string said = "sound: the form description reads and its " + std::to_string(count) +
                     (count == 1 ? " carried file expands" : " carried files expand") +
                     " to the stated size";
  if (const auto& signature = examination.Signature())
    return said + "; signed by " + signature->signer + ", the digest (" +
           examination.Check()->digestAlgorithm +
           ") matches and the signature verifies (the certificate's chain and trust were "
           "not verified)";
  return said + "; not signed";
}

int RunVerify(const Arguments& options) {
  Arguments arguments;
  bool requireSignature = false;
  bool asJson = false;
  ParseOptions(Verify, options, {},
               {{"--require-signature", &requireSignature}, {"--json", &asJson}}, &arguments);
  ExpectArguments(Verify, arguments, 1);
  const std::string& path = arguments[0];
  std::optional<Examination> examination;
  std::optional<std::string> reason;
  try {
    examination.emplace(path);
    if (auto unsound = Unsound(*examination, requireSignature)) reason = path + ": " + *unsound;
  } catch (const ExplainedFailure& error) {
    reason = error.Message();
  } catch (const platform::Exception& error) {
    reason = Explained(error);
  }
  if (asJson) {
    json::Value verdict = examination ? examination->Json() : json::Value::Object();
    if (!examination) verdict.Set("file", json::Value::String(path));
    verdict.Set("sound", json::Value::Bool(!reason));
    verdict.Set("reason", reason ? json::Value::String(*reason) : json::Value::Null());
    PrintOut(verdict.Text());
  } else if (!reason) {
    PrintOut(path + ": " + Sound(*examination) + "\n");
  }
  if (!reason) return 0;
  PrintError("formtool verify: " + Printable(*reason) + "\n");
  return ExitFailure;
}

}  // namespace

const Command Verify{
    "verify", "verify [--require-signature] [--json] FILE",
    "exits 0 only when the installer or form description FILE is sound: its description "
    "reads, each carried file expands to its size and a signature, where there is one, "
    "matches the file and verifies (the certificate chain is not verified); "
    "--require-signature: and it is signed",
    RunVerify};
}  // namespace formtool
