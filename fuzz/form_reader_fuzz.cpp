// Arbitrary bytes as a form description: reading them into a form must
// either build it or raise the system's exception, and destroying the form
// afterwards must release every component, whatever the reading left behind.
#include <cstddef>
#include <cstdint>
#include <span>

#include "filesrc/file_source.h"
#include "formstream/formstream.h"
#include "platform/components/forms.h"
#include "platform/runtime/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Descriptions may name file sources, as the installer's do.
  filesrc::StartUp();
  platform::TForm form(nullptr);
  try {
    formstream::ReadFormDescription(form, std::span<const std::uint8_t>(data, size));
  } catch (const platform::Exception&) {
    // Rejecting a description is a correct answer to malformed input.
  }
  return 0;
}
