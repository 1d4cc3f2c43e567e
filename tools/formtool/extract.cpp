// formtool extract: gives back the files that an installer's form description
// carries, read exactly as the installer reads them but without installing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/unit1.h"
#include "formstream/formstream.h"
#include "platform/exception.h"
#include "platform/os.h"
#include "platform/stream.h"
#include "tools/formtool/command.h"

namespace formtool {
namespace {

using namespace platform;

int RunExtract(const Arguments& arguments);

const Command Extract{"extract", "extract FILE DIR",
                      "writes each file that the form description FILE carries into DIR "
                      "as <component name><Extension>",
                      70, RunExtract};
const FormtoolCommand registerExtract(Extract);

std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  TFileStream file(path, TFileStream::Mode::OpenRead);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
  file.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

// The names come from the description: one that could lead out of DIR is
// refused rather than followed.
std::string OutputName(const filesrc::TFileSource& source) {
  const std::string name = source.Name() + source.Extension();
  const bool leadsElsewhere = name.empty() || name == "." || name == ".." ||
                              name.find_first_of(std::string("/\\:") + PathDelim) !=
                                  std::string::npos;
  if (leadsElsewhere) throw Exception("Invalid file name: " + name);
  return name;
}

std::string InDirectory(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == PathDelim) return directory + name;
  return directory + PathDelim + name;
}

// A failed copy leaves no partial file.
void CopyOut(const std::string& source, const std::string& target) {
  TFileStream in(source, TFileStream::Mode::OpenRead);
  bool created = false;
  try {
    TFileStream out(target, TFileStream::Mode::Create);
    created = true;
    out.CopyFrom(in, in.Size());
  } catch (const EStreamError&) {
    if (created) DeleteFile(target);
    throw;
  }
}

int RunExtract(const Arguments& arguments) {
  ExpectArguments(Extract, arguments, 2);
  const std::vector<std::uint8_t> description = ReadWhole(arguments[0]);
  // Owns the temporary files; destroying it, on every path, deletes them.
  app::TForm1 form(nullptr);
  // No OnCreate: that would install.
  formstream::ReadFormDescription(form, description);
  for (TComponent* component : form.Components()) {
    const auto* source = dynamic_cast<const filesrc::TFileSource*>(component);
    if (source == nullptr || !source->Store()) continue;
    const std::string file = source->FileName();
    if (file.empty()) throw Exception(source->Name() + " carries no file");
    CopyOut(file, InDirectory(arguments[1], OutputName(*source)));
  }
  return 0;
}

}  // namespace
}  // namespace formtool
