// Maker notes: the input is the note of an EXIF block whose camera maker is chosen by the first
// byte; the same bytes are also edited as a TIFF with IPTC and Photoshop blocks.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/formats/image/image_tags.h"
#include "engine/metadata/findings.h"

namespace {

void put(std::vector<std::uint8_t>& out, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}

void entry(std::vector<std::uint8_t>& out, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
           std::uint32_t value) {
    put(out, tag, 2);
    put(out, type, 2);
    put(out, count, 4);
    put(out, value, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qe = quietfile::engine;
    if (size == 0) return 0;
    static constexpr std::string_view MAKES[] = {"Canon",   "NIKON",  "FUJIFILM", "Panasonic",
                                                 "OLYMPUS", "PENTAX", "Apple",    "SONY"};
    std::string_view make = MAKES[data[0] % std::size(MAKES)];
    qe::ByteSpan note(data + 1, size - 1);

    // Big-endian: header, IFD0 (Make, EXIF pointer) at 8, the EXIF directory (MakerNote), the
    // make's text, then the note.
    std::vector<std::uint8_t> tiff{'M', 'M', 0, 42, 0, 0, 0, 8};
    const std::uint32_t ifd0 = 8, exif = ifd0 + 2 + 24 + 4, text = exif + 2 + 12 + 4;
    const std::uint32_t note_at = text + std::uint32_t(make.size()) + 1;
    put(tiff, 2, 2);
    entry(tiff, 271, 2, std::uint32_t(make.size() + 1), text);
    entry(tiff, 34665, 4, 1, exif);
    put(tiff, 0, 4);
    put(tiff, 1, 2);
    entry(tiff, 37500, 7, std::uint32_t(note.size()), note_at);
    put(tiff, 0, 4);
    tiff.insert(tiff.end(), make.begin(), make.end());
    tiff.push_back(0);
    tiff.insert(tiff.end(), note.begin(), note.end());
    std::vector<qe::Field> out;
    qe::metadata::exif_findings(tiff, out);

    std::vector<std::uint8_t> copy(data, data + size);
    if (qe::metadata::tiff_iptc_location_in_place(copy)) qe::metadata::exif_findings(copy, out);
    return 0;
}
