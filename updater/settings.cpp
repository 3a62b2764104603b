/*
 * Turns build-time macros into the Settings that the feed check, download and signature check work
 * from. Each macro has a default that a build can override by defining it first. The feed and
 * fallback page addresses are both built on the site host, while the hosts allowed for downloads
 * come from a separate list, so changing one does not change the other.
 */
#include "updater/updater.h"

#ifndef QUIETFILE_SITE_HOST
#define QUIETFILE_SITE_HOST "ostrel.example"
#endif
#ifndef QUIETFILE_UPDATE_HOSTS
#define QUIETFILE_UPDATE_HOSTS "ostrel.example,www.ostrel.example,api.ostrel.example"
#endif
#ifndef QUIETFILE_SIGNER
#define QUIETFILE_SIGNER "Ostrel Example Ltd"
#endif

// The signer's certificates, pinned by fingerprint: none unless the build names them.
#ifndef QUIETFILE_SIGNER_CERTIFICATES
#define QUIETFILE_SIGNER_CERTIFICATES ""
#endif

namespace quietfile::updater {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // Only ASCII letters change, whatever the locale.
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::vector<std::string> split_hosts(std::string_view text) {
    std::vector<std::string> out;
    // Empty items are dropped: "A.example, ,b.example," gives a.example and b.example. Without a
    // comma, find returns npos and substr takes the whole rest as the last item.
    while (!text.empty()) {
        auto comma = text.find(',');
        auto item = text.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (!item.empty()) out.push_back(lower(item));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

std::string_view site_host() { return QUIETFILE_SITE_HOST; }

bool update_check_by_default() {
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

Settings default_settings() {
    Settings s;
    std::string base = "https://" + std::string(site_host());
    s.feed_url = base + "/dl/quietfile/windows-latest.json";
    s.page_fallback = base + "/quietfile/windows/";
    s.allowed_hosts = split_hosts(QUIETFILE_UPDATE_HOSTS);
    s.expected_signer_cn = QUIETFILE_SIGNER;
    s.signer_certificates = split_hosts(QUIETFILE_SIGNER_CERTIFICATES);  // a comma list as the hosts are
    return s;
}

}  // namespace quietfile::updater
