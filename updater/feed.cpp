// The update feed: one small JSON object on the maker's web site naming the newest build.
#include "updater/updater.h"

#include <curl/curl.h>

#include <chrono>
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

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Reads the feed, following redirects by hand: each target must be https on an allowed host
// before anything is sent to it, as the download's are.
std::optional<std::string> fetch(const Settings& settings) {
    init_curl();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings.feed_timeout);
    std::string target = settings.feed_url;
    for (int hops = 0; hops <= MAX_REDIRECTS; ++hops) {
        if (hops > 0) _check_url(target, settings.allowed_hosts);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
        if (!easy) return std::nullopt;
        CURL* c = easy.get();
        Body body;
        std::string agent(USER_AGENT);
        curl_easy_setopt(c, CURLOPT_URL, target.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(left.count()));
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
        if (!settings.ca_file.empty()) {
            curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
            curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
        }
        if (curl_easy_perform(c) != CURLE_OK) return std::nullopt;
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (is_redirect(status)) {
            char* next = nullptr;
            if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next) return std::nullopt;
            target = next;
            continue;
        }
        if (status < 200 || status > 299) return std::nullopt;
        return std::move(body.text);
    }
    return std::nullopt;
}

// The download page to link to: the feed's own when it is https on an allowed host or on the
// fallback page's host (the maker's site), else the fallback. The page becomes a link the user
// follows, so the feed cannot send them anywhere else.
std::string page_url(const std::string& page, const Settings& settings) {
    if (page.empty()) return settings.page_fallback;
    std::vector<std::string> hosts = settings.allowed_hosts;
    try {
        std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
        char* host = nullptr;
        if (u && curl_url_set(u.get(), CURLUPART_URL, settings.page_fallback.c_str(), 0) == CURLUE_OK &&
            curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
            std::string h(host);
            for (auto& ch : h)
                if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
            hosts.push_back(h);
        }
        curl_free(host);
        return _check_url(page, hosts);
    } catch (const UpdateError&) {
        return settings.page_fallback;
    }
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
        record["updateAvailable"] = !latest.empty() && is_newer(latest, current_version);
        record["currentVersion"] = current_version;
        record["latestVersion"] = latest;
        record["name"] = name.empty() ? std::string(APP_NAME) : name;
        record["pageUrl"] = page_url(page, settings);
        record["downloadUrl"] = download;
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
