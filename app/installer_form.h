// TForm1, the installer's one form. Its description carries the input-method
// module (FileSource1) and its code table (FileSource2); by the time OnCreate
// runs both have been written out to temporary files, and FormCreate installs
// them: the module through the Input Method Manager, the code table into the
// system directory.
#pragma once

#include "filesrc/file_source.h"
#include "platform/components/forms.h"

namespace app {

// The names that TForm1's description gives its components and handlers,
// which reading binds to the published members below and the design writes.
namespace names {
inline constexpr const char* ModuleSource = "FileSource1";
inline constexpr const char* CodeTableSource = "FileSource2";
inline constexpr const char* Button = "Button1";
inline constexpr const char* OnCreate = "FormCreate";
inline constexpr const char* ButtonClick = "Button1Click";
}  // namespace names

// TForm1's published members, in the order in which it publishes them: the
// one list of them. TForm1 derives from it, and so does a form that stands in
// for TForm1 to read its description with components and handlers of its own
// (formtool's): `Form` supplies FormCreate and Button1Click, `FileSource` is
// the class of the file sources that reading creates.
template <class Form, class FileSource>
class TForm1Published : public platform::TForm {
 public:
  // Published component fields, bound by name while the description is read.
  FileSource* FileSource1 = nullptr;
  FileSource* FileSource2 = nullptr;
  platform::TButton* Button1 = nullptr;

 protected:
  explicit TForm1Published(platform::TComponent* owner) : TForm(owner) {
    PublishField(names::ModuleSource, FileSource1);
    PublishField(names::CodeTableSource, FileSource2);
    PublishField(names::Button, Button1);
    PublishMethod(names::OnCreate,
                  [this](platform::TComponent* sender) { Self().FormCreate(sender); });
    PublishMethod(names::ButtonClick,
                  [this](platform::TComponent* sender) { Self().Button1Click(sender); });
  }

 private:
  Form& Self() { return static_cast<Form&>(*this); }
};

class TForm1 : public TForm1Published<TForm1, filesrc::TFileSource> {
 public:
  // Publishes the fields and handler methods (TForm1Published).
  explicit TForm1(platform::TComponent* owner);

  static const platform::TClass& StaticClass();
  const platform::TClass& ClassType() const override { return StaticClass(); }

  // OnCreate: asks whether to install and on Yes installs both files. A step
  // that fails, or an exception that ends it (running out of memory), is
  // reported in an error box; the installation stops there, nothing of it
  // is left installed or behind and platform::ExitCode becomes 1.
  // Whatever happened, the form then shrinks to zero size and the
  // application's termination is requested. Works on Form1.
  void FormCreate(platform::TComponent* sender);
  // OnClick of Button1: closes the form (for the main form, the end of the
  // application).
  void Button1Click(platform::TComponent* sender);
};

// The one TForm1 of the program; set before the form is constructed, so that
// FormCreate finds it.
extern TForm1* Form1;

}  // namespace app
