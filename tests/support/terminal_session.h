// The POSIX stand-in's terminal, fed and read by a test: the boxes and forms
// read their answers from it and print into it.
#pragma once

#include <stdio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/posix/terminal.h"

namespace testsupport {

// Feeds `input` to the boxes and forms and collects what they print in
// `encoding`; the terminal in use before comes back when the object goes.
class TerminalSession {
 public:
  explicit TerminalSession(const std::string& input, const char* encoding = "UTF-8")
      : in_(std::tmpfile()),
        out_(::open_memstream(&printed_, &printedSize_)),
        previous_(platform::posix::SetTerminal({in_, out_, encoding})) {
    std::fputs(input.c_str(), in_);
    std::rewind(in_);
  }
  ~TerminalSession() {
    platform::posix::SetTerminal(previous_);
    std::fclose(in_);
    std::fclose(out_);
    std::free(printed_);
  }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  std::string Printed() {
    std::fflush(out_);
    return std::string(printed_, printedSize_);
  }

 private:
  std::FILE* in_;
  char* printed_ = nullptr;
  std::size_t printedSize_ = 0;
  std::FILE* out_;
  platform::posix::Terminal previous_;
};

}  // namespace testsupport
