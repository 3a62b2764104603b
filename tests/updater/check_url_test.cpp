/*
 * Runs _check_url over a table of addresses with a fixed list of allowed hosts. A helper turns
 * each outcome into text, empty for an accepted address and otherwise the message of the
 * UpdateError, so that the reason for a refusal is tested too.
 */
#include <gtest/gtest.h>

#include "updater/updater.h"

namespace quietfile::updater {
namespace {

const char* NOT_USABLE = "The update location was not a usable address.";
const char* NOT_HTTPS = "The update location was not a secure (https) address.";
const char* UNEXPECTED = "The update location pointed somewhere unexpected.";

// An accepted address must come back unchanged, capitals included. An exception of another type is
// not caught and fails the test.
std::string refusal(const std::string& url, const std::vector<std::string>& hosts) {
    try {
        EXPECT_EQ(_check_url(url, hosts), url);
        return "";
    } catch (const UpdateError& e) {
        return e.what();
    }
}

TEST(CheckUrl, HttpsOnAnAllowedHostOnly) {
    const std::vector<std::string> hosts = {"ostrel.example", "www.ostrel.example", "api.ostrel.example"};
    struct Case {
        const char* url;
        const char* refusal;  // "" when accepted
    };
    // The host is compared whole and without regard to case, so an allowed name at its start or in
    // the path does not help. Text before "@" is user information, which leaves evil.example as
    // the host. A missing scheme counts as not https. The last two cannot be parsed: one bracket
    // is never closed, and the port is above 65535.
    const Case cases[] = {
        {"https://ostrel.example/dl/quietfile/Setup.exe", ""},
        {"HTTPS://WWW.Ostrel.Example/Setup.exe", ""},
        {"https://api.ostrel.example:8443/a/b?c=d#e", ""},  // ports, paths and queries are free
        {"http://ostrel.example/Setup.exe", NOT_HTTPS},
        {"ftp://ostrel.example/Setup.exe", NOT_HTTPS},
        {"file:///tmp/Setup.exe", NOT_HTTPS},
        {"ostrel.example/Setup.exe", NOT_HTTPS},
        {"//ostrel.example/Setup.exe", NOT_HTTPS},
        {"", NOT_HTTPS},
        {"https://evil.example/Setup.exe", UNEXPECTED},
        {"https://ostrel.example.evil.example/Setup.exe", UNEXPECTED},
        {"https://evil.example/ostrel.example", UNEXPECTED},
        {"https://ostrel.example@evil.example/Setup.exe", UNEXPECTED},
        {"https://127.0.0.1/Setup.exe", UNEXPECTED},
        {"https://", UNEXPECTED},
        {"https://[::1/Setup.exe", NOT_USABLE},
        {"https://ostrel.example:99999999/Setup.exe", NOT_USABLE},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.url, hosts), c.refusal) << c.url;
}

}  // namespace
}  // namespace quietfile::updater
