#include <string>

#include "formstream/formstream.h"
#include "platform/exception.h"
#include "platform/os.h"

namespace formstream {

namespace {

// Resource names are held in upper case.
std::string ResourceName(std::string className) {
  for (char& c : className)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return className;
}

}  // namespace

void ReadFormResource(platform::TForm& form) {
  const std::string& className = form.ClassName();
  const auto bytes = platform::FindRcData(ResourceName(className));
  if (!bytes) throw platform::Exception("Resource " + className + " not found");
  ReadFormDescription(form, *bytes);
}

}  // namespace formstream
