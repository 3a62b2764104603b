// Stand-ins for the cleaning operations until the scrub orchestration lands: the page can call
// them, and they answer as a call that found nothing to do.
#include "app/api.h"

namespace quietfile::app {

std::string API::scrub_file(const std::string&) { return R"({"ok": false})"; }
std::string API::scrub_all() { return R"({"ok": false, "count": 0})"; }
std::string API::scrub_selected(const std::string&) { return R"({"ok": false, "count": 0})"; }
std::string API::reveal_path(const std::string&) { return "ok"; }

}  // namespace quietfile::app
