// PNG raw profiles (hexadecimal text) with their findings and location edit, and the other
// small readers of comments, trailers and Photoshop version info.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/formats/image/image_tags.h"
#include "engine/formats/image/png_profiles.h"
#include "engine/metadata/findings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qi = quietfile::engine::image;
    namespace qm = quietfile::engine::metadata;
    quietfile::engine::ByteSpan in(data, size);
    std::string_view text = quietfile::engine::as_chars(in);
    std::vector<quietfile::engine::Field> out;
    (void)qi::decode_raw_profile(text);
    for (const char* keyword : {"Raw profile type exif", "Raw profile type APP1", "Raw profile type iptc",
                                "Raw profile type 8bim", "Raw profile type xmp"}) {
        qi::raw_profile_findings(keyword, text, out);
        // The same text as the body of a tEXt chunk under that keyword.
        std::string_view k(keyword);
        quietfile::engine::Bytes body(k.begin(), k.end());
        body.push_back(0);
        body.insert(body.end(), in.begin(), in.end());
        qi::PngChunk c;
        c.type = "tEXt";
        c.data = body;
        auto edit = qi::raw_profile_without_location(c, qi::png_text(c));
        if (edit.action == qi::ProfileEdit::Replace) {
            c.type = edit.type;
            c.data = edit.data;
            (void)qi::raw_profile_without_location(c, qi::png_text(c));
        }
    }
    // The input as a raw chunk too (zTXt, iTXt).
    for (const char* type : {"zTXt", "iTXt"}) {
        qi::PngChunk c;
        c.type = type;
        c.data = in;
        (void)qi::raw_profile_without_location(c, qi::png_text(c));
    }
    (void)qi::ducky_text(in);
    (void)qi::afcp_iptc(in);
    (void)qm::psd_version_names(in);
    (void)qi::png_time(in);
    (void)qi::photoshop_segments_without_location(in);
    if (auto layout = qi::walk_gif(in)) (void)qi::gif_comments(in, *layout);
    return 0;
}
