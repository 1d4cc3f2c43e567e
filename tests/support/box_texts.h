// The installer's box texts as its tests expect them, each written once and
// apart from app/: a test that took them from the installer's own code would
// pass whatever that code said. Each in code page 936, as the form hands it
// to a box, and in UTF-8, as the terminal shows it in the C locale. The shell
// tests read them from here too, through box_text.sh.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

struct BoxText {
  std::string_view cp936;
  std::string_view utf8;
};

namespace boxtext {

// 询问  (the question's caption)
inline constexpr BoxText QuestionCaption{"\xD1\xAF\xCE\xCA", "\xE8\xAF\xA2\xE9\x97\xAE"};
// 开始安装Quorvex吗？
inline constexpr BoxText StartQuestion{
    "\xBF\xAA\xCA\xBC\xB0\xB2\xD7\xB0Quorvex\xC2\xF0\xA3\xBF",
    "\xE5\xBC\x80\xE5\xA7\x8B\xE5\xAE\x89\xE8\xA3\x85Quorvex\xE5\x90\x97\xEF\xBC\x9F"};
// 安装信息  (the completion's caption)
inline constexpr BoxText InfoCaption{"\xB0\xB2\xD7\xB0\xD0\xC5\xCF\xA2",
                                     "\xE5\xAE\x89\xE8\xA3\x85\xE4\xBF\xA1\xE6\x81\xAF"};
// Quorvex安装完成。
inline constexpr BoxText Completed{
    "Quorvex\xB0\xB2\xD7\xB0\xCD\xEA\xB3\xC9\xA1\xA3",
    "Quorvex\xE5\xAE\x89\xE8\xA3\x85\xE5\xAE\x8C\xE6\x88\x90\xE3\x80\x82"};
// 安装错误  (every failure's caption)
inline constexpr BoxText ErrorCaption{"\xB0\xB2\xD7\xB0\xB4\xED\xCE\xF3",
                                      "\xE5\xAE\x89\xE8\xA3\x85\xE9\x94\x99\xE8\xAF\xAF"};
// 要复制的文件已丢失，无法复制到：  (followed by the target)
inline constexpr BoxText SourceMissing{
    "\xD2\xAA\xB8\xB4\xD6\xC6\xB5\xC4\xCE\xC4\xBC\xFE\xD2\xD1\xB6\xAA\xCA\xA7\xA3\xAC\xCE\xDE\xB7"
    "\xA8\xB8\xB4\xD6\xC6\xB5\xBD\xA3\xBA",
    "\xE8\xA6\x81\xE5\xA4\x8D\xE5\x88\xB6\xE7\x9A\x84\xE6\x96\x87\xE4\xBB\xB6\xE5\xB7\xB2\xE4\xB8"
    "\xA2\xE5\xA4\xB1\xEF\xBC\x8C\xE6\x97\xA0\xE6\xB3\x95\xE5\xA4\x8D\xE5\x88\xB6\xE5\x88\xB0\xEF"
    "\xBC\x9A"};
// 安装输入法失败：  (followed by the path and the reason)
inline constexpr BoxText InstallFailed{
    "\xB0\xB2\xD7\xB0\xCA\xE4\xC8\xEB\xB7\xA8\xCA\xA7\xB0\xDC\xA3\xBA",
    "\xE5\xAE\x89\xE8\xA3\x85\xE8\xBE\x93\xE5\x85\xA5\xE6\xB3\x95\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC"
    "\x9A"};
// 复制文件失败：  (followed by source, arrow, target and reason)
inline constexpr BoxText CopyFailed{
    "\xB8\xB4\xD6\xC6\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC\xA3\xBA",
    "\xE5\xA4\x8D\xE5\x88\xB6\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x9A"};
// 内存不足  (out of memory, after what failed)
inline constexpr BoxText OutOfMemory{"\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3",
                                     "\xE5\x86\x85\xE5\xAD\x98\xE4\xB8\x8D\xE8\xB6\xB3"};
// " → "  (between a copy's source and target)
inline constexpr BoxText CopyArrow{" \xA1\xFA ", " \xE2\x86\x92 "};
// ：  (before a reason)
inline constexpr BoxText Colon{"\xA3\xBA", "\xEF\xBC\x9A"};
// [是(Y)] [否(N)]  (the question's buttons)
inline constexpr BoxText YesNo{"[\xCA\xC7(Y)] [\xB7\xF1(N)]",
                               "[\xE6\x98\xAF(Y)] [\xE5\x90\xA6(N)]"};
// [确定]  (the other boxes' button)
inline constexpr BoxText Ok{"[\xC8\xB7\xB6\xA8]", "[\xE7\xA1\xAE\xE5\xAE\x9A]"};

inline constexpr BoxText All[] = {
    QuestionCaption, StartQuestion, InfoCaption, Completed,   ErrorCaption,
    SourceMissing,   InstallFailed, CopyFailed,  OutOfMemory, CopyArrow,
    Colon,           YesNo,         Ok};

}  // namespace boxtext

enum class Shown { Cp936, Utf8 };

inline std::string In(Shown shown, BoxText text) {
  return std::string(shown == Shown::Cp936 ? text.cp936 : text.utf8);
}

// A box as the terminal prints it: caption, text, buttons.
inline std::string Box(Shown shown, BoxText caption, const std::string& text, BoxText buttons) {
  return "== " + In(shown, caption) + " ==\n" + text + "\n" + In(shown, buttons) + "\n";
}

}  // namespace testsupport
