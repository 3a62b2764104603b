// Stand-ins for the updater until it lands: the version of a build without a VERSION reader,
// no background check, and check and install answers that offer nothing.
#include "app/api.h"
#include "app/config.h"
#include "app/seams.h"

namespace quietfile::app {

std::string app_version() { return "1.0"; }

void start_update_check_thread(API&) {}

Json API::check_updates() {
    return {{"ok", false}, {"updateAvailable", false}, {"currentVersion", app_version()},
            {"pageUrl", updates_page_fallback()}, {"canInstall", false}};
}

Json API::install_update() { return {{"ok", false}, {"pageUrl", updates_page_fallback()}}; }

}  // namespace quietfile::app
