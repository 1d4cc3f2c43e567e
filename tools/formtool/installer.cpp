#include "tools/formtool/installer.h"

#include <limits>
#include <optional>

#include "app/installer_form.h"
#include "filesrc/file_source.h"
#include "formstream/formstream.h"
#include "peimage/pe_image.h"
#include "platform/components/forms.h"
#include "platform/os/file_stream.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"
#include "tools/formtool/shown.h"

namespace formtool {
namespace {

using namespace platform;

// A file source that keeps the bytes its FileData gave its temporary file
// the moment they are written. A FileName that the description assigns
// afterwards points the component elsewhere, but not what it carried.
class CarryingFileSource : public filesrc::TFileSource {
 public:
  using TFileSource::TFileSource;

  // Named as the class it stands in for, which descriptions name.
  static const TClass& StaticClass() {
    static const TClass cls(TFileSource::StaticClass().Name(), &TFileSource::StaticClass(), {},
                            ComponentFactory<CarryingFileSource>());
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }

  void ReadFileData(TStream& stream) override {
    carried_.reset();
    TFileSource::ReadFileData(stream);
    TFileStream file(FileName(), TFileStream::Mode::OpenRead);
    carried_ = ReadToEnd(file, std::numeric_limits<std::size_t>::max());
  }

  const std::optional<ByteBuffer>& Carried() const { return carried_; }

 private:
  std::optional<ByteBuffer> carried_;
};

// The installer's form as far as reading its description goes: TForm1's
// published fields and handlers, with file sources that keep what they
// carried. The handlers do nothing, and OnCreate is never called.
class CarryingForm : public app::TForm1Published<CarryingForm, CarryingFileSource> {
 public:
  CarryingForm() : TForm1Published(nullptr) {}
  ~CarryingForm() override { DestroyComponents(); }

  void FormCreate(TComponent*) {}
  void Button1Click(TComponent*) {}
};

}  // namespace

const std::string& DescriptionResource() {
  static const std::string name =
      formstream::DescriptionResourceName(app::TForm1::StaticClass().Name());
  return name;
}

std::vector<std::uint8_t> DescriptionIn(const std::string& path,
                                        std::span<const std::uint8_t> file) {
  if (!peimage::Image::LooksLikeExecutable(file)) return {file.begin(), file.end()};
  return DescriptionOf(path, ExecutableIn(path, file));
}

peimage::Image ExecutableIn(const std::string& path, std::span<const std::uint8_t> file) {
  try {
    return peimage::Image(file);
  } catch (const Exception& error) {
    throw Exception(path + ": " + error.Message());
  }
}

std::vector<std::uint8_t> DescriptionOf(const std::string& path, const peimage::Image& image) {
  const peimage::Resource* resource = nullptr;
  try {
    resource = image.Find(peimage::ResourceTypeRcData, DescriptionResource());
  } catch (const Exception& error) {
    throw Exception(path + ": " + error.Message());
  }
  if (resource == nullptr)
    throw Exception(path + ": not an installer: the executable carries no RCDATA " +
                    DescriptionResource());
  const std::span<const std::uint8_t> bytes = image.DataOf(*resource);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::vector<CarriedFile> CarriedFiles(std::span<const std::uint8_t> description) {
  // Owns the temporary files; destroying it, on every path, deletes them.
  CarryingForm form;
  formstream::ReadFormDescription(form, description);
  std::vector<CarriedFile> files;
  for (TComponent* component : form.Components()) {
    const auto* source = dynamic_cast<const CarryingFileSource*>(component);
    if (source == nullptr || !source->Store()) continue;
    if (!source->Carried()) throw Exception(Shown(source->Name()) + " carries no file");
    const ByteBuffer& bytes = *source->Carried();
    files.push_back(
        {source->Name(), source->Name() + source->Extension(), {bytes.begin(), bytes.end()}});
  }
  return files;
}

}  // namespace formtool
