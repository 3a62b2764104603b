// Checking an update address and downloading the installer. Redirects are followed here rather
// than by libcurl, so every target is checked before anything is sent to it.
#include "updater/updater.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>

#include "i18n/i18n.h"

namespace quietfile::updater {

using i18n::tr;

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlString {
    char* p = nullptr;
    ~CurlString() { curl_free(p); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool has_scheme(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(url[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        char c = url[i];
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// Splits and checks url with libcurl's own parser, so the host checked is the host connected to.
UrlHandle parse_checked(const std::string& url, const std::vector<std::string>& allowed) {
    init_curl();
    // A text without a scheme splits into a path alone: it is not an https address.
    if (!has_scheme(url)) throw UpdateError(tr("The update location was not a secure (https) address."));
    UrlHandle u(curl_url());
    if (!u) throw UpdateError(tr("The update location was not a usable address."));
    CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc == CURLUE_NO_HOST && lower(url.substr(0, 6)) == "https:")
        throw UpdateError(tr("The update location pointed somewhere unexpected."));
    if (rc != CURLUE_OK) throw UpdateError(tr("The update location was not a usable address."));
    CurlString scheme;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme.p, 0) != CURLUE_OK || lower(scheme.p) != "https")
        throw UpdateError(tr("The update location was not a secure (https) address."));
    CurlString host;
    if (curl_url_get(u.get(), CURLUPART_HOST, &host.p, 0) != CURLUE_OK || !host.p || !*host.p ||
        std::find(allowed.begin(), allowed.end(), lower(host.p)) == allowed.end())
        throw UpdateError(tr("The update location pointed somewhere unexpected."));
    return u;
}

UpdateError download_failed() { return UpdateError(tr("The update could not be downloaded.")); }
UpdateError too_large() { return UpdateError(tr("The update was unexpectedly large.")); }

// The Content-Length value as a whole number: 0 when empty, saturating when huge. Anything else
// is not a length at all.
std::uint64_t parse_length(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
        v.remove_suffix(1);
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') throw std::invalid_argument("Content-Length is not a number");
        n = n > (UINT64_MAX - 9) / 10 ? UINT64_MAX : n * 10 + unsigned(c - '0');
    }
    return n;
}

// One request of the download: either a redirect to follow, or the installer's body.
struct Hop {
    CURL* easy = nullptr;
    const fs::path* dest = nullptr;
    const std::function<void(int)>* on_progress = nullptr;
    const std::vector<std::string>* allowed = nullptr;

    std::optional<std::string> content_length;
    long status = 0;
    bool body = false;      // headers of a successful answer are in; bytes go to the file
    bool redirect = false;  // a redirect answer; its body is dropped
    std::size_t dropped = 0;
    std::uint64_t length = 0;
    std::uint64_t received = 0;
    std::ofstream out;
    std::exception_ptr error;

    // Called once the headers of an answer are complete. Returns false to stop the transfer.
    bool headers_done() {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status < 200) {  // an interim answer; the real one follows
            content_length.reset();
            return true;
        }
        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
            redirect = true;
            return true;
        }
        if (status < 200 || status > 299) {
            error = std::make_exception_ptr(download_failed());
            return false;
        }
        char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        parse_checked(effective ? effective : "", *allowed);
        length = content_length ? parse_length(*content_length) : 0;
        if (length > MAX_BYTES) throw too_large();
        out.open(*dest, std::ios::binary | std::ios::trunc);
        if (!out) throw download_failed();
        body = true;
        return true;
    }

    void piece(const char* data, std::size_t n) {
        received += n;
        if (received > MAX_BYTES) throw too_large();
        out.write(data, std::streamsize(n));
        if (!out) throw download_failed();
        if (on_progress && *on_progress && length > 0)
            (*on_progress)(int(std::min<std::uint64_t>(100, received * 100 / length)));
    }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* p) {
    auto& hop = *static_cast<Hop*>(p);
    std::size_t n = size * count;
    std::string_view line(data, n);
    // Trailers after a chunked body also arrive here; the answer's headers are settled by then.
    if (hop.body) return n;
    try {
        if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
            hop.content_length.reset();
        } else if (line == "\r\n" || line == "\n") {
            if (!hop.headers_done()) return 0;
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            if (lower(line.substr(0, colon)) == "content-length" && !hop.content_length)
                hop.content_length = std::string(line.substr(colon + 1));
        }
    } catch (...) {
        hop.error = std::current_exception();
        return 0;
    }
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* p) {
    auto& hop = *static_cast<Hop*>(p);
    std::size_t n = size * count;
    if (hop.redirect) {
        hop.dropped += n;
        return hop.dropped > 65536 ? 0 : n;
    }
    if (!hop.body) return 0;
    try {
        for (std::size_t off = 0; off < n;) {
            std::size_t k = std::min(PIECE_BYTES, n - off);
            hop.piece(data + off, k);
            off += k;
        }
    } catch (...) {
        hop.error = std::current_exception();
        return 0;
    }
    return n;
}

}  // namespace

void init_curl() {
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

std::string _check_url(const std::string& url, const std::vector<std::string>& allowed_hosts) {
    parse_checked(url, allowed_hosts);
    return url;
}

void _download(const std::string& url, const fs::path& dest, const std::function<void(int)>& on_progress,
               const Settings& settings) {
    std::string target = url;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings.download_deadline);
    for (int hops = 0;; ++hops) {
        UrlHandle u = parse_checked(target, settings.allowed_hosts);
        if (hops > MAX_REDIRECTS) throw download_failed();
        // One deadline for the whole download, redirects included.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) throw download_failed();

        EasyHandle easy(curl_easy_init());
        if (!easy) throw download_failed();
        Hop hop;
        hop.easy = easy.get();
        hop.dest = &dest;
        hop.on_progress = &on_progress;
        hop.allowed = &settings.allowed_hosts;
        CURL* c = easy.get();
        std::string agent(USER_AGENT);
        curl_easy_setopt(c, CURLOPT_CURLU, u.get());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings.connect_timeout);
        // A read that brings nothing for the time-out ends the download.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings.connect_timeout);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(left.count()));
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, long(PIECE_BYTES));
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
        if (!settings.ca_file.empty()) {
            curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
            curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
        }

        CURLcode rc = curl_easy_perform(c);
        if (hop.error) std::rethrow_exception(hop.error);
        // libcurl itself turns down a malformed answer, such as a Content-Length that is not a
        // number, before it shows us the header; like our own check, that is no download failure.
        if (rc == CURLE_WEIRD_SERVER_REPLY)
            throw std::runtime_error("malformed answer from the update server");
        if (rc != CURLE_OK) throw download_failed();
        if (hop.redirect) {
            char* next = nullptr;
            if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next)
                throw download_failed();
            target = next;
            continue;
        }
        if (!hop.body) throw download_failed();
        hop.out.close();
        if (!hop.out) throw download_failed();
        if (hop.received == 0) throw UpdateError(tr("The update came back empty."));
        return;
    }
}

}  // namespace quietfile::updater
