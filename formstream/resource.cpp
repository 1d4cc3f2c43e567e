#include <string>

#include "formstream/formstream.h"
#include "platform/os/os.h"
#include "platform/runtime/ascii.h"
#include "platform/runtime/exception.h"

namespace formstream {

namespace {

// Resource names are held in upper case.
std::string ResourceName(std::string className) {
  for (char& c : className) c = platform::AsciiUpper(c);
  return className;
}

}  // namespace

void ReadFormResource(platform::TForm& form) {
  const std::string& className = form.ClassName();
  const platform::RcData description = platform::FindRcData(ResourceName(className));
  if (!description) throw platform::Exception("Resource " + className + " not found");
  ReadFormDescription(form, description.Bytes());
}

}  // namespace formstream
