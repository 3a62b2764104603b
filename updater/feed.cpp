// The update feed: one small JSON object on the maker's web site naming the newest build.
#include "updater/updater.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

namespace quietfile::updater {

namespace {

struct Body {
    std::string text;
    bool too_long = false;
};

// Returning less than n makes libcurl abort the transfer, so fetch() reports an oversized feed as
// no answer. The test comes before the append, so the text never grows past MAX_FEED_BYTES.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* p) {
    auto& body = *static_cast<Body*>(p);
    std::size_t n = size * count;
    if (body.text.size() + n > MAX_FEED_BYTES) {
        body.too_long = true;
        return 0;
    }
    body.text.append(data, n);
    return n;
}

// Gives the body of a 2xx answer, or nothing on any transfer error or other status. An empty body
// still comes back as text, and the parser then rejects it.
std::optional<std::string> fetch(const Settings& settings) {
    init_curl();
    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return std::nullopt;
    CURL* c = easy.get();
    Body body;
    std::string agent(USER_AGENT);
    curl_easy_setopt(c, CURLOPT_URL, settings.feed_url.c_str());
    // The feed is read over https only, redirects included: what it says decides what is offered.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    // The option call is variadic and libcurl reads a long here, so the width has to match.
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, long(MAX_REDIRECTS));
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT, settings.feed_timeout);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    if (!settings.ca_file.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
        // Drops libcurl's default certificate directory, so that it does not add to the given
        // file.
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    if (curl_easy_perform(c) != CURLE_OK) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // libcurl counts a 404 or 500 page as a successful transfer, so the status needs its own test.
    if (status < 200 || status > 299) return std::nullopt;
    return std::move(body.text);
}

// A feed value as text: strings as they are, numbers as written; anything else counts as missing.
std::string text_of(const nlohmann::json& feed, const char* key) {
    auto it = feed.find(key);
    if (it == feed.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return {};
}

}  // namespace

// Failures while fetching or reading the feed become a record with ok false and the fallback page;
// callers test ok instead of catching.
Json check_updates(const Settings& settings, const std::string& current_version, bool self_update) {
    Json failed = {{"ok", false}, {"pageUrl", settings.page_fallback}};
    try {
        auto body = fetch(settings);
        if (!body) return failed;
        // The parser rejects text that is not UTF-8.
        auto feed = nlohmann::json::parse(*body);
        if (!feed.is_object()) return failed;
        std::string latest = text_of(feed, "latestVersion");
        std::string download = text_of(feed, "downloadUrl");
        std::string name = text_of(feed, "name");
        std::string page = text_of(feed, "pageUrl");
        Json record;
        record["ok"] = true;
        // A feed without a version is still a good answer, just one that offers nothing.
        record["updateAvailable"] = !latest.empty() && is_newer(latest, current_version);
        record["currentVersion"] = current_version;
        record["latestVersion"] = latest;
        record["name"] = name.empty() ? std::string(APP_NAME) : name;
        record["pageUrl"] = page.empty() ? settings.page_fallback : page;
        record["downloadUrl"] = download;
        // Says nothing about whether the build is newer: a current copy can have this true, and
        // stage_update() makes the version test itself.
        record["canInstall"] = !download.empty() && self_update;
        return record;
    } catch (...) {
        return failed;
    }
}

Json check_updates() {
    try {
        // These three arguments are worked out before the inner function's try block is entered,
        // so they need the catch here.
        return check_updates(default_settings(), app_version(), can_self_update());
    } catch (...) {
        return {{"ok", false}, {"pageUrl", default_settings().page_fallback}};
    }
}

}  // namespace quietfile::updater
