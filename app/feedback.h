// The addresses of the maker's pages that the feedback links open, and the facts they carry.
#pragma once

#include <string>
#include <string_view>

namespace quietfile::app {

// Percent-encodes every byte except ASCII letters, digits and "_.-~/" ("%20" for a space).
std::string percent_encode(std::string_view text);

// The report ("report") or review ("review") page with the app, its version and the system,
// for example "https://<site>/report/?app=quietfile&version=1.4.2&os=Windows%2010".
std::string feedback_address(std::string_view page, std::string_view version, std::string_view os);

// The system as the report page is told it: "Windows 10", "Windows 11", "Windows unknown";
// "Linux " with the distribution's version, or "Linux unknown".
std::string os_label();
// The Linux form from the text of an os-release file.
std::string linux_os_label(std::string_view os_release);

}  // namespace quietfile::app
