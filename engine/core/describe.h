// The short description of a failure that user-facing messages quote.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <system_error>

namespace quietfile::engine {

// The system's text for a file error (without the call that failed), "out of memory", or the
// exception's own message.
inline std::string describe(const std::exception& e) {
    if (auto* se = dynamic_cast<const std::system_error*>(&e)) return se->code().message();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "out of memory";
    return e.what();
}

}  // namespace quietfile::engine
