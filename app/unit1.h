// TForm1, the installer's one form. Its description carries the input-method
// module (FileSource1) and its code table (FileSource2); by the time OnCreate
// runs both have been written out to temporary files, and FormCreate installs
// them: the module through the Input Method Manager, the code table into the
// system directory.
#pragma once

#include "filesrc/file_source.h"
#include "platform/components/forms.h"

namespace app {

class TForm1 : public platform::TForm {
 public:
  // Publishes the fields and handler methods below, in their order.
  explicit TForm1(platform::TComponent* owner);

  static const platform::TClass& StaticClass();
  const platform::TClass& ClassType() const override { return StaticClass(); }

  // Published component fields, bound by name while the description is read.
  filesrc::TFileSource* FileSource1 = nullptr;
  filesrc::TFileSource* FileSource2 = nullptr;
  platform::TButton* Button1 = nullptr;

  // OnCreate: asks whether to install and on Yes installs both files. A step
  // that fails is reported in an error box; the installation stops there,
  // nothing of it is left installed and platform::ExitCode becomes 1.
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
