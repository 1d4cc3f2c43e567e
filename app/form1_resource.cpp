// Prints the name of the RCDATA resource that carries TForm1's description,
// for the build to embed a description under (cmake/embed_description.cmake):
// the name is derived from the form's class in one place, the description
// reader, which looks it up by that name.
#include <cstdio>
#include <string>

#include "app/installer_form.h"
#include "formstream/formstream.h"

int main() {
  const std::string name = formstream::DescriptionResourceName(app::TForm1::StaticClass().Name());
  return std::printf("%s\n", name.c_str()) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
