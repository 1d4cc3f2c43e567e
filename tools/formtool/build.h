// formtool build: the installer's form description made from an author's
// module and code table, which stamp makes too when it is not given one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/formtool/command.h"

namespace formtool {

// build's options, which stamp takes as well when it builds the description
// itself.
struct BuildOptions {
  std::string module;     // --ime
  std::string codeTable;  // --mb
  bool stored = false;    // --stored: FileData uncompressed
  std::string threads;    // --threads: packing threads, all when empty

  // The options that set these, for ParseOptions.
  std::vector<ValueOption> Values();
  std::vector<FlagOption> Flags();
};

// The installer's form description, carrying the module and the code table
// whose paths are given, as `formtool build` writes it (stored: FileData
// uncompressed, else packed on `threads` threads). A file that cannot be
// opened is refused as "--ime: PATH: <reason>" (--mb for the code table).
std::vector<std::uint8_t> InstallerDescription(const std::string& module,
                                               const std::string& codeTable, bool stored,
                                               unsigned threads);

}  // namespace formtool
