/*
 * Looks up a form's description among the executable's resources by its class name in upper case
 * and passes the bytes on to ReadFormDescription.
 */
#include <string>
#include <string_view>

#include "formstream/formstream.h"
#include "platform/os/os.h"
#include "platform/runtime/ascii.h"
#include "platform/runtime/exception.h"

namespace formstream {

std::string DescriptionResourceName(std::string_view className) {
  std::string name(className);
  for (char& c : name) c = platform::AsciiUpper(c);
  return name;
}

void ReadFormResource(platform::TForm& form) {
  const std::string& className = form.ClassName();
  const platform::RcData description = platform::FindRcData(DescriptionResourceName(className));
  // Tested before the form is touched; the message gives the class name as spelled, not the
  // upper-case key.
  if (!description) throw platform::Exception("Resource " + className + " not found");
  ReadFormDescription(form, description.Bytes());
}

}  // namespace formstream
