/*
 * Builds the installer form's design in code by setting properties on a form the caller has
 * already constructed, then creating a button and two file sources with that form as their owner.
 * Event handlers are looked up by name among the methods the form published in its constructor, so
 * the form must be a fully constructed TForm1. The paths are only passed on to the file sources.
 */
#include "app/design.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "filesrc/file_source.h"
#include "platform/components/forms.h"

namespace app {
namespace {

using namespace platform;

// The design position of a component that is no control, as the designer
// keeps it: Left in the low half, Top in the high one.
constexpr std::int32_t DesignPosition(std::uint16_t left, std::uint16_t top) {
  // Top is widened to 32 bits before the shift so its bits are not lost: (5, 51) gives 51 * 65536
  // + 5 = 3342341.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(top) << 16 | left);
}

void SetFont(TFont& font, TFontCharset charset, std::int32_t height, std::string name) {
  font.SetCharset(charset);
  font.SetColor(clWindowText);
  font.SetHeight(height);
  font.SetName(std::move(name));
  font.SetStyle(0);
}

// The lookup result is dereferenced unchecked, so `name` must be one the form has published;
// TForm1Published registers both names used here.
TNotifyEvent Handler(const TForm& form, std::string_view name) { return *form.FindMethod(name); }

void AddFileSource(TForm1& form, const std::string& name, const std::string& path,
                   const std::string& extension, bool stored, std::int32_t designPosition) {
  auto* source = new filesrc::TFileSource(&form);
  source->SetName(name);
  source->SetFileName(path);
  source->SetExtension(extension);
  // Exactly one of the two properties is set, so `stored` false selects compression.
  if (stored)
    source->SetStore(true);
  else
    source->SetCompress(true);
  source->SetDesignInfo(designPosition);
}

}  // namespace

void DesignForm1(TForm1& form, const std::string& module, const std::string& codeTable,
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
  form.SetOnCreate(Handler(form, names::OnCreate));
  form.SetPixelsPerInch(TForm::DefaultPixelsPerInch);
  form.SetTextHeight(TForm::DefaultTextHeight);

  auto* button = new TButton(&form);
  button->SetParent(&form);
  button->SetName(names::Button);
  button->SetLeft(133);
  button->SetTop(183);
  button->SetWidth(75);
  button->SetHeight(25);
  button->SetCaption("\xC8\xB7\xB6\xA8");                            // 确定 (OK)
  // The caption's bytes are code page 936, so the button needs a GB2312 font, unlike the form's
  // default charset.
  SetFont(button->Font(), GB2312_CHARSET, -16, "\xCB\xCE\xCC\xE5");  // 宋体 (SimSun)
  button->SetParentFont(false);
  button->SetTabOrder(0);
  button->SetOnClick(Handler(form, names::ButtonClick));

  AddFileSource(form, names::ModuleSource, module, ".IME", stored, DesignPosition(2, 5));
  AddFileSource(form, names::CodeTableSource, codeTable, ".MB", stored, DesignPosition(5, 51));
}

}  // namespace app
