/*
 * Feeds Shift_JIS bytes through iconv into a 1024-byte buffer until the input is used up; empty
 * input gives an empty string, not an absent one.
 */
#include "engine/io/text.h"

#include <iconv.h>
#include <cerrno>
#include <vector>

namespace quietfile::engine {

std::optional<std::string> shift_jis_to_utf8(ByteSpan b) {
    iconv_t cd = iconv_open("UTF-8", "SHIFT_JIS");
    if (cd == (iconv_t)-1) return std::nullopt;
    std::string out;
    std::vector<char> in(b.begin(), b.end());
    char* ip = in.data();
    std::size_t il = in.size();
    char buf[1024];
    while (il > 0) {
        char* op = buf;
        std::size_t ol = sizeof buf;
        std::size_t r = iconv(cd, &ip, &il, &op, &ol);
        // Kept before the result is checked: iconv may have converted characters ahead of the one
        // it stopped at.
        out.append(buf, op - buf);
        if (r == (std::size_t)-1) {
            if (errno == E2BIG) continue;
            // An undecodable or truncated sequence: replace one byte and go on.
            out += "\xEF\xBF\xBD";
            ++ip;
            --il;
            // Puts the converter back in its initial state before it resumes at the next byte.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace quietfile::engine
