// Text for a Windows console. The program prints UTF-8; a console shown those bytes as they come
// (one at a time, from an unbuffered stream) turns every character outside ASCII into U+FFFD.
// While a ConsoleOutput lives, standard output and error that are consoles are written with
// WriteConsoleW instead, whole characters at a time; pipes and files keep getting the UTF-8
// bytes unchanged. Nothing to do on Linux, where a terminal takes bytes.
#pragma once

#include <memory>

namespace quietfile::cli {

class ConsoleOutput {
  public:
    ConsoleOutput();
    // Writes out what was printed before the streams go back to the console.
    ~ConsoleOutput();
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

#ifdef _WIN32
  private:
    struct Stream;
    std::unique_ptr<Stream> out_, err_;
#endif
};

#ifndef _WIN32
inline ConsoleOutput::ConsoleOutput() = default;
inline ConsoleOutput::~ConsoleOutput() = default;
#endif

}  // namespace quietfile::cli
