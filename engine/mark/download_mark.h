// The mark by which the system records that a file was downloaded: on Windows the
// "Zone.Identifier" stream, on Linux the same text in the user.Zone.Identifier extended
// attribute plus the origin addresses that browsers store in user.xdg.origin.url and
// user.xdg.referrer.url.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/findings.h"

namespace quietfile::engine {

// How much of the stream is read, in characters.
inline constexpr std::size_t ZONE_TEXT_MAX_CHARS = 65536;

// The value of a key in Zone.Identifier text: the first line that starts with the key (any
// letter case), optional white space, "=", optional white space and a non-blank value.
std::string _val(std::string_view text, std::string_view key);
// The name of a zone number given as decimal text (optionally signed), e.g. "Internet".
std::string zone_name(std::string_view zone_number);

// Findings of Zone.Identifier text (already decoded and cut to its first 65,536 characters).
std::vector<Field> zone_fields_from_text(std::string_view text);
// Findings of browser-recorded origin addresses (empty strings when absent).
std::vector<Field> origin_fields(std::string_view host_url, std::string_view referrer_url);

// All downloaded-file findings of a regular file; never throws.
std::vector<Field> _zone_identifier_fields(const fs::path& path);

// Decodes stream bytes as UTF-8 with replacement and keeps the first max_chars characters.
std::string decode_zone_text(ByteSpan raw, std::size_t max_chars = ZONE_TEXT_MAX_CHARS);

}  // namespace quietfile::engine
