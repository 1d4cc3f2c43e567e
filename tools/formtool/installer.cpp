#include "tools/formtool/installer.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/installer_form.h"
#include "filesrc/file_source.h"
#include "formstream/format.h"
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

// A file source that keeps the temporary file its FileData gave it. A
// FileName that the description assigns afterwards would point the
// component at a file of this machine and delete what it carried: only its
// one effect on what is carried is kept, the Extension that it sets.
class CarryingFileSource : public filesrc::TFileSource {
 public:
  using TFileSource::TFileSource;

  // Named as the class it stands in for, which descriptions name.
  static const TClass& StaticClass() {
    static const TClass cls(
        TFileSource::StaticClass().Name(), &TFileSource::StaticClass(),
        {StringProperty<CarryingFileSource>("FileName", &CarryingFileSource::FileName,
                                            &CarryingFileSource::TakeExtensionOf)},
        ComponentFactory<CarryingFileSource>());
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }

  void ReadFileData(TStream& stream) override {
    carried_.clear();
    TFileSource::ReadFileData(stream);
    carried_ = FileName();
  }

  // The temporary file's path; empty when FileData was never read.
  const std::string& Carried() const { return carried_; }

 private:
  void TakeExtensionOf(std::string path) {
    // The Extension as the file source derives it from a path, taken from
    // one that holds no file of its own.
    TFileSource derived(nullptr);
    derived.SetFileName(std::move(path));
    SetExtension(derived.Extension());
  }

  std::string carried_;
};

}  // namespace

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

const std::string& DescriptionResource() {
  static const std::string name =
      formstream::DescriptionResourceName(app::TForm1::StaticClass().Name());
  return name;
}

std::vector<std::uint8_t> DescriptionIn(const std::string& path,
                                        std::span<const std::uint8_t> file) {
  if (peimage::Image::LooksLikeExecutable(file))
    return DescriptionOf(path, ExecutableIn(path, file));
  ExpectDescription(path, file);
  return {file.begin(), file.end()};
}

void ExpectDescription(const std::string& path, std::span<const std::uint8_t> file) {
  if (peimage::Image::LooksLikeExecutable(file)) return;
  // The signature read as the reader reads it, so that its message is the
  // one that the installer would give.
  try {
    formstream::ByteCursor signature(file);
    formstream::ReadSignature(signature);
  } catch (const Exception& error) {
    throw Exception(path + ": " + error.Message() + ": not an installer or a form description");
  }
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

CarriedFiles::CarriedFiles(std::span<const std::uint8_t> description)
    : form_(std::make_unique<CarryingForm>()) {
  formstream::ReadFormDescription(*form_, description);
  for (TComponent* component : form_->Components()) {
    const auto* source = dynamic_cast<const CarryingFileSource*>(component);
    if (source == nullptr || !source->Store()) continue;
    if (source->Carried().empty()) throw Exception(Shown(source->Name()) + " carries no file");
    files_.push_back(
        {source->Name(), source->Name() + source->Extension(), source->File(), source->Carried()});
  }
}

// Destroying the form, on every path, deletes the temporary files.
CarriedFiles::~CarriedFiles() = default;

std::uint64_t ReadCarried(const CarriedFile& file,
                          const std::function<void(std::span<const std::uint8_t>)>& take) {
  TFileStream in(file.file, file.path);
  // Read to the length the file has, so that a read that fails part-way is
  // an error rather than a shorter file.
  const std::uint64_t total = static_cast<std::uint64_t>(in.Seek(0, TStream::Origin::End));
  in.Seek(0, TStream::Origin::Begin);
  std::vector<std::uint8_t> chunk(CarriedChunkSize);
  for (std::uint64_t left = total; left > 0;) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    in.ReadBuffer(chunk.data(), count);
    take(std::span(chunk.data(), count));
    left -= count;
  }
  return total;
}

}  // namespace formtool
