// Stand-ins for the feedback prompts and outbound links until they land.
#include "app/api.h"

namespace quietfile::app {

void API::open_link(const std::string&) {}
std::string API::report_issue() { return "ok"; }
std::string API::open_review() { return "ok"; }
std::string API::open_tip() { return "ok"; }
std::string API::rate_respond(const std::string&) { return "ok"; }
std::string API::tip_respond(const std::string&) { return "ok"; }

}  // namespace quietfile::app
