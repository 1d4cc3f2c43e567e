// The installer's form as its author laid it out: caption, size, fonts, the
// button, and the two file sources with their names and extensions. This is
// where the form's design is changed; `formtool build` writes its
// description from it.
#pragma once

#include <string>

#include "app/installer_form.h"

namespace app {

// Lays the form out on `form`, freshly constructed, around the input-method
// module and its code table at the paths given: their file sources carry
// them compressed, or uncompressed (`stored`). The files are not read here;
// writing the form's description reads them.
void DesignForm1(TForm1& form, const std::string& module, const std::string& codeTable,
                 bool stored);

}  // namespace app
