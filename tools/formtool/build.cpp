// formtool build: designs the installer's form around an author's two files
// and writes its description, the resource the installer is built with.
#include <cstdint>
#include <string>
#include <vector>

#include "app/unit1.h"
#include "formstream/formstream.h"
#include "platform/os/file_stream.h"
#include "platform/os/os.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"
#include "tools/formtool/command.h"
#include "tools/formtool/files.h"
#include "tools/formtool/installer.h"

namespace formtool {
namespace {

using namespace platform;

int RunBuild(const Arguments& arguments);

const Command Build{"build", "build --ime FILE --mb FILE [--stored] [--threads N] -o OUT",
                    "writes the installer's form description, carrying the input-method module "
                    "and its code table, to OUT",
                    60, RunBuild};
const FormtoolCommand registerBuild(Build);

// The design position of a component that is no control, as the designer
// keeps it: Left in the low half, Top in the high one.
constexpr std::int32_t DesignPosition(std::uint16_t left, std::uint16_t top) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(top) << 16 | left);
}

void SetFont(TFont& font, TFontCharset charset, std::int32_t height, std::string name) {
  font.SetCharset(charset);
  font.SetColor(clWindowText);
  font.SetHeight(height);
  font.SetName(std::move(name));
  font.SetStyle(0);
}

TNotifyEvent Handler(const TForm& form, std::string_view name) { return *form.FindMethod(name); }

void AddFileSource(app::TForm1& form, const std::string& name, const std::string& path,
                   const std::string& extension, bool stored, std::int32_t designPosition) {
  auto* source = new filesrc::TFileSource(&form);
  source->SetName(name);
  source->SetFileName(path);
  source->SetExtension(extension);
  if (stored)
    source->SetStore(true);
  else
    source->SetCompress(true);
  source->SetDesignInfo(designPosition);
}

// The form as the installer's author laid it out.
void DesignForm(app::TForm1& form, const std::string& module, const std::string& codeTable,
                bool stored) {
  form.SetName("Form1");
  form.SetLeft(200);
  form.SetTop(108);
  form.SetBorderIcons(SetMember(biSystemMenu));
  // Before the client size, which is measured inside the dialog frame.
  form.SetBorderStyle(bsDialog);
  form.SetCaption("Setup");
  form.SetClientHeight(229);
  form.SetClientWidth(351);
  SetFont(form.Font(), DEFAULT_CHARSET, -11, "MS Sans Serif");
  form.SetPosition(poScreenCenter);
  form.SetOnCreate(Handler(form, "FormCreate"));
  form.SetPixelsPerInch(TForm::DefaultPixelsPerInch);
  form.SetTextHeight(TForm::DefaultTextHeight);

  auto* button = new TButton(&form);
  button->SetParent(&form);
  button->SetName("Button1");
  button->SetLeft(133);
  button->SetTop(183);
  button->SetWidth(75);
  button->SetHeight(25);
  button->SetCaption("\xC8\xB7\xB6\xA8");                            // 确定 (OK)
  SetFont(button->Font(), GB2312_CHARSET, -16, "\xCB\xCE\xCC\xE5");  // 宋体 (SimSun)
  button->SetParentFont(false);
  button->SetTabOrder(0);
  button->SetOnClick(Handler(form, "Button1Click"));

  AddFileSource(form, "FileSource1", module, ".IME", stored, DesignPosition(2, 5));
  AddFileSource(form, "FileSource2", codeTable, ".MB", stored, DesignPosition(5, 51));
}

int RunBuild(const Arguments& arguments) {
  BuildOptions options;
  std::string output;  // -o
  std::vector<ValueOption> values = options.Values();
  values.push_back({"-o", &output});
  ParseOptions(Build, arguments, values, options.Flags());
  if (options.module.empty() || options.codeTable.empty() || output.empty())
    throw UsageError{Build.usage};
  const unsigned threads = PackThreads(Build, options.threads);
  // A description cut short would be worse than none, and the one it was to
  // replace may be the author's only copy.
  WriteWholeFile(output,
                 InstallerDescription(options.module, options.codeTable, options.stored, threads));
  return 0;
}

// An input that cannot be opened is named by the option that gave it, not by
// the component of the form that would have read it.
void ExpectReadable(const char* option, const std::string& path) {
  try {
    TFileStream file(path, TFileStream::Mode::OpenRead);
  } catch (const EFOpenError&) {
    const Failure& failure = LastFailure();
    throw ExplainedFailure(std::string(option) + ": " + path +
                           (failure.reason.empty() ? "" : ": " + failure.reason));
  }
}

}  // namespace

std::vector<ValueOption> BuildOptions::Values() {
  return {{"--ime", &module}, {"--mb", &codeTable}, {"--threads", &threads}};
}

std::vector<FlagOption> BuildOptions::Flags() { return {{"--stored", &stored}}; }

std::vector<std::uint8_t> InstallerDescription(const std::string& module,
                                               const std::string& codeTable, bool stored,
                                               unsigned threads) {
  ExpectReadable("--ime", module);
  ExpectReadable("--mb", codeTable);
  app::TForm1 form(nullptr);
  DesignForm(form, module, codeTable, stored);
  // How fast the files are packed is the tool's choice, not the design's.
  for (TComponent* component : form.Components())
    if (auto* source = dynamic_cast<filesrc::TFileSource*>(component))
      source->SetPackThreads(threads);
  return formstream::WriteFormDescription(form);
}
}  // namespace formtool
