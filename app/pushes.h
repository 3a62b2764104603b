// The functions the application calls in the page. The page declares the same names in its list
// of push handlers; a test holds the two lists together.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quietfile::app {

inline constexpr std::array<std::string_view, 9> PUSH_NAMES = {
    "patchFiles",      // what changed in the file list
    "scanProgress",    // progress of a reading run or a batch
    "showToast",       // a notice
    "ratePrompt",      // the rating prompt is due
    "tipPrompt",       // the tip prompt is due
    "updateFound",     // the background check's answer
    "updateProgress",  // an installer download's progress
    "updateInstalling",
    "confirmClose",  // the window is closing while a clean runs: ask whether to stop
};

constexpr bool is_push_name(std::string_view name) {
    for (std::string_view n : PUSH_NAMES)
        if (n == name) return true;
    return false;
}

// A push's name: written as a literal it must be one of PUSH_NAMES or the program does not
// compile; a name that comes as text at run time (the updater's hooks) goes through find().
class PushName {
  public:
    consteval PushName(const char* name) : name_(name) {
        // Not a constant expression, so an undeclared literal stops the build here.
        if (!is_push_name(name_)) throw "undeclared push: add it to PUSH_NAMES and the page's handlers";
    }
    static std::optional<PushName> find(std::string_view name) {
        for (std::string_view n : PUSH_NAMES)
            if (n == name) return PushName(n, 0);
        return std::nullopt;
    }
    constexpr std::string_view str() const { return name_; }

  private:
    constexpr PushName(std::string_view declared, int) : name_(declared) {}
    std::string_view name_;
};

}  // namespace quietfile::app
