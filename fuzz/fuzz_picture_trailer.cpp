// What follows a photo's picture: the end of the picture in each format, a motion photo's video
// by Samsung's trailer directory or Google's XMP, the video's stated length, and the blanking of
// the XMP pointers, and the EXIF blocks kept inside an EXIF block. The first byte picks the format and how
// much of the rest is the XMP packet.
#include <cstddef>
#include <cstdint>

#include "engine/formats/image/embedded_exif.h"
#include "engine/formats/image/trailer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qe = quietfile::engine;
    namespace qi = quietfile::engine::image;
    if (size < 1) return 0;
    const qi::Format formats[] = {qi::Format::Jpeg, qi::Format::Png, qi::Format::Gif, qi::Format::Tiff};
    qi::Format format = formats[data[0] & 3];
    qe::ByteSpan in(data + 1, size - 1);
    // The packet is a prefix of the file, as Google's XMP sits in the header it points from.
    qe::ByteSpan xmp = in.first(std::min<std::size_t>(in.size(), std::size_t(data[0] >> 2) * 64));
    if (auto t = qi::picture_trailer(in, format, xmp)) {
        if (t->start >= in.size() || t->bytes.data() != in.data() + t->start) __builtin_trap();
        if (t->bytes.size() != in.size() - t->start) __builtin_trap();
        if (!t->video.empty() && (t->video.data() < t->bytes.data() ||
                                  t->video.data() + t->video.size() > t->bytes.data() + t->bytes.size()))
            __builtin_trap();
        std::vector<qe::Field> rows;
        qi::trailer_findings(*t, rows);
        if (rows.empty()) __builtin_trap();
        (void)qi::video_has_location(*t);
        (void)qi::trailer_holds_metadata(*t);
    }
    (void)qi::mp4_seconds(in);
    qe::Bytes copy(in.begin(), in.end());
    qi::blank_motion_pointers(copy);
    if (copy.size() != in.size()) __builtin_trap();
    // EXIF blocks inside the input, read as an EXIF block: each lies inside it.
    for (std::size_t at : qi::embedded_exif_offsets(in))
        if (at == 0 || at + 8 > in.size()) __builtin_trap();
    (void)qi::remove_embedded_gps(copy);
    if (copy.size() != in.size()) __builtin_trap();
    return 0;
}
