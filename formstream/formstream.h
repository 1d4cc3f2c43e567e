// Reading and writing form descriptions: the "TPF0" byte stream that lists a
// form's objects and their property values (doc/form-description.md).
//
// Reading applies each property the moment it is met, in the order in which
// it stands, so a component's binary property (a file source's FileData) is
// consumed while the component's own record is read. Every failure stops the
// reading at once and raises a platform::Exception; a failure while a
// property is applied carries "Error reading <component>.<property>: <why>".
// Bytes after the root's record are never looked at.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/components/forms.h"

namespace formstream {

// Applies a description to `form`, already constructed with its creation
// defaults. The components it creates are owned by the form; the one whose
// record fails is destroyed again, and the caller destroys the form (and so
// every other component) after a failure. On success every object read has
// left the loading state and had its Loaded() call, the form first, the
// others in the order in which they were read.
void ReadFormDescription(platform::TForm& form, std::span<const std::uint8_t> bytes);

// The name of the RCDATA resource that holds the description of a form of
// class `className`: the class name with its ASCII letters in upper case
// ("TFORM1" for TForm1), as resource names are held. Whoever embeds, stamps
// or looks for a form's description names it by this.
std::string DescriptionResourceName(std::string_view className);

// Reads the description of `form`'s class from the executable's RCDATA
// resource DescriptionResourceName(class name). Fails with "Resource <class
// name> not found" when there is none.
void ReadFormResource(platform::TForm& form);

// The description of `form`: its published properties that are stored and
// not at their default, then its defined ones; then its controls in their
// parent's order and the other components it owns in creation order. Fails
// with the failure of a component's write routine.
std::vector<std::uint8_t> WriteFormDescription(platform::TForm& form);

}  // namespace formstream
