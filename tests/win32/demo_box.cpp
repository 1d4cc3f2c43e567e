// The installer's question box alone, for proving the Wine harness: exits
// with the answer (6 Yes, 7 No).
#include <windows.h>

#include "tests/support/box_texts.h"

int main() {
  using namespace testsupport::boxtext;
  return ::MessageBoxA(nullptr, StartQuestion.cp936.data(), QuestionCaption.cp936.data(),
                       MB_YESNO | MB_ICONQUESTION);
}
