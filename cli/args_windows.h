// The command line on Windows as UTF-8. The C runtime's argv is in the ANSI code page, which
// cannot hold every file name; the wide command line can.
#pragma once

#include <string>
#include <vector>

namespace quietfile::cli {

class Utf8Arguments {
  public:
    // Reads the process's wide command line; falls back to the given arguments when it cannot.
    Utf8Arguments(int argc, char** argv);
    int argc() const { return int(args_.size()); }
    char** argv() { return pointers_.data(); }

  private:
    std::vector<std::string> args_;
    std::vector<char*> pointers_;
};

// Makes the console show the UTF-8 the program prints, and writes standard output and error as
// bytes, so that a line ends in "\n" as on every other system.
void use_utf8_console();

}  // namespace quietfile::cli
