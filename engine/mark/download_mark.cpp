/*
 * Turns the text of a download mark into findings, working on strings and bytes alone. Raw bytes
 * are decoded and cut first; the text is then searched for its zone number, host and referrer. The
 * zone is judged on its normalized decimal digits, while the two addresses go through a step that
 * also serves callers holding addresses from elsewhere. A missing or unusable value drops its own
 * finding and leaves the others.
 */
#include "engine/mark/download_mark.h"

namespace quietfile::engine {

namespace {

// Splits a number's text into sign and digits without leading zeros; false when not a number.
bool parse_decimal(std::string_view s, bool& negative, std::string& digits) {
    s = trim_ascii(s);
    negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
    // Kept as text, so a number of any length cannot overflow. "-007" gives negative and "7"; "-0"
    // gives a plain "0".
    digits = std::string(s);
    if (digits == "0") negative = false;
    return true;
}

}  // namespace

std::string _val(std::string_view text, std::string_view key) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // One past the end marks the last line as done, since the loop still runs at pos ==
        // text.size().
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        if (!istarts_with_ascii(line, key)) continue;
        std::string_view rest = line.substr(key.size());
        while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
        // The key must be the whole name: for "ZoneId", a line "ZoneIdX=3" leaves "X=3" and is
        // passed over.
        if (rest.empty() || rest[0] != '=') continue;
        rest.remove_prefix(1);
        while (!rest.empty() && is_space_ascii(rest[0])) rest.remove_prefix(1);
        while (!rest.empty() && is_space_ascii(rest.back())) rest.remove_suffix(1);
        // A blank value does not end the search; a later line with the same key can still supply
        // one.
        if (rest.empty()) continue;
        return std::string(rest);
    }
    return {};
}

std::string zone_name(std::string_view zone_number) {
    bool negative;
    std::string digits;
    if (!parse_decimal(zone_number, negative, digits)) return {};
    if (!negative && digits.size() == 1) {
        switch (digits[0]) {
            case '0':
                return "Local machine";
            case '1':
                return "Local intranet";
            case '2':
                return "Trusted sites";
            case '3':
                return "Internet";
            case '4':
                return "Restricted sites";
            default:
                break;
        }
    }
    // Reached by negative numbers and those above 4: "-1" gives "zone -1", "012" gives "zone 12".
    return "zone " + std::string(negative ? "-" : "") + digits;
}

std::vector<Field> zone_fields_from_text(std::string_view text) {
    std::vector<Field> out;
    std::string zone = _val(text, "ZoneId");
    std::string host = _val(text, "HostUrl");
    std::string referrer = _val(text, "ReferrerUrl");
    bool negative;
    std::string digits;
    if (parse_decimal(zone, negative, digits)) {
        std::string name = zone_name(zone);
        // The length test comes first because digits are compared as characters: "10" starts with
        // '1' but is not a low zone.
        bool low = negative || (digits.size() == 1 && digits[0] < '3');
        std::string value;
        if (low)
            value = "Windows origin mark: " + name;
        else if (digits.size() == 1 && digits[0] <= '4')
            value = "yes — Windows marked this file (" + name + " zone)";
        else
            // Zones past 4 are custom zones; they count as downloads like 3 and 4.
            value = "yes — Windows marked this file (" + name + ")";
        out.push_back(_field(GROUP_HISTORY, N_("Downloaded from the internet"), value));
    }
    // Added even when the zone is missing or not a number.
    auto more = origin_fields(host, referrer);
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

std::vector<Field> origin_fields(std::string_view host_url, std::string_view referrer_url) {
    std::vector<Field> out;
    if (!host_url.empty() && !iequals_ascii(host_url, "about:internet"))
        out.push_back(_field(GROUP_HISTORY, N_("Downloaded from"), std::string(host_url)));
    // A referrer identical to the host address would only repeat it.
    if (!referrer_url.empty() && referrer_url != host_url)
        out.push_back(_field(GROUP_HISTORY, N_("Download referrer"), std::string(referrer_url)));
    return out;
}

std::string decode_zone_text(ByteSpan raw, std::size_t max_chars) {
    std::string text = decode_utf8(raw);
    // Cut after max_chars code points (continuation bytes do not start a character).
    std::size_t chars = 0;
    // The cut falls on a lead byte, so no character is split: with max_chars 2, "aéb" (four bytes)
    // is cut at index 3, leaving "aé".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((std::uint8_t(text[i]) & 0xC0) != 0x80) {
            if (chars == max_chars) {
                text.resize(i);
                break;
            }
            ++chars;
        }
    }
    return text;
}

}  // namespace quietfile::engine
