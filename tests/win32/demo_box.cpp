// The installer's question box alone, for proving the Wine harness: exits
// with the answer (6 Yes, 7 No). Texts in code page 936: the caption "询问",
// the text "开始安装Quorvex吗？".
#include <windows.h>

int main() {
  return ::MessageBoxA(nullptr,
                       "\xBF\xAA\xCA\xBC\xB0\xB2\xD7\xB0"
                       "Quorvex"
                       "\xC2\xF0\xA3\xBF",
                       "\xD1\xAF\xCE\xCA", MB_YESNO | MB_ICONQUESTION);
}
