// The smaller hiding places of photos: comments, Photoshop resources over several segments,
// trailers, PNG text of every kind and raw profiles, maker notes, IPTC character sets, and what
// each cleaning mode does with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/engine.h"
#include "engine/formats/image/containers.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/image_tags.h"
#include "engine/formats/image/png_profiles.h"
#include "engine/metadata/findings.h"
#include "engine/metadata/makernotes.h"
#include "engine/metadata/tiff_ifd.h"
#include "tests/image/fixtures.h"
#include "tests/image/planted.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace qi = quietfile::engine::image;
namespace qm = quietfile::engine::metadata;
using namespace qftest;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// ---- building blocks

void put(Bytes& out, std::uint64_t v, int n, bool little = false) {
    // Writes the low n bytes of v, high byte first unless little is set: 0x0102 in two bytes gives
    // 01 02, or 02 01. Bits above n bytes are dropped without notice.
    for (int i = 0; i < n; ++i) out.push_back(std::uint8_t(v >> (8 * (little ? i : n - 1 - i))));
}

// A plain literal ends at its first NUL here, so callers whose header contains one pass a
// string_view with an explicit length.
Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Dataset {
    std::uint8_t record, number;
    std::string value;
};

// Packs datasets as marker 0x1C, record, number, two-byte length and value, with no padding: {2,
// 90, "Lyon"} becomes 1C 02 5A 00 04 and four letters, nine bytes in all.
Bytes iptc(const std::vector<Dataset>& sets) {
    Bytes out;
    for (auto& d : sets) {
        out.insert(out.end(), {0x1C, d.record, d.number});
        put(out, d.value.size(), 2);
        out.insert(out.end(), d.value.begin(), d.value.end());
    }
    return out;
}

// Builds one Photoshop image resource. The size field gives the true length while the data is
// padded to an even one: five bytes are announced as 5 and take up 6.
Bytes resource(std::uint16_t id, const Bytes& data) {
    Bytes out = b("8BIM");
    put(out, id, 2);
    out.insert(out.end(), {0, 0});  // empty name and its pad
    put(out, data.size(), 4);
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2) out.push_back(0);
    return out;
}

Bytes app13(const Bytes& resources) { return cat({b(qm::PHOTOSHOP_SIGNATURE), resources}); }

// Correct for ASCII input alone, since the high byte of each unit is set to 0.
Bytes utf16be(std::string_view ascii) {
    Bytes out;
    for (char c : ascii) out.insert(out.end(), {0, std::uint8_t(c)});
    return out;
}

// Takes finished TIFF bytes instead of a builder, so that a block patched by hand can be put into
// a photo.
Bytes jpeg_with_exif(const Bytes& tiff) {
    return qe::jpeg_insert_segments(plain_jpeg(), {{0xE1, cat({b(qm::EXIF_SIGNATURE), tiff})}});
}

// Records follow the name, each with a two-byte type, a two-byte length and its data; type 1 is
// the quality, type 2 the comment, and type 0 ends the list.
Bytes ducky(std::string_view comment) {
    Bytes out = b("Ducky");
    put(out, 1, 2);
    put(out, 4, 2);
    put(out, 80, 4);  // quality
    Bytes text;
    // The count is in characters, while the record length further down covers these 4 bytes and
    // the UTF-16 text: "text" has count 4 and length 4 + 8 = 12.
    put(text, comment.size(), 4);
    auto u = utf16be(comment);
    text.insert(text.end(), u.begin(), u.end());
    put(out, 2, 2);
    put(out, text.size(), 2);
    out.insert(out.end(), text.begin(), text.end());
    put(out, 0, 2);
    return out;
}

// A file with an AFCP trailer holding `iptc_block`, big-endian ("AXS!").
Bytes with_afcp(Bytes file, const Bytes& iptc_block) {
    // The offsets in the trailer count from the start of the file, so the length before the
    // trailer is needed for both the entry and the footer.
    std::size_t start = file.size();
    Bytes t = b("AXS!");
    put(t, 0x0100, 2);
    put(t, 1, 2);
    put(t, 0, 4);
    t.insert(t.end(), {'I', 'P', 'T', 'C'});
    put(t, iptc_block.size(), 4);
    // The header and the single entry take 12 bytes each, so the block begins 24 bytes after
    // start: at 1024 for a file of 1000 bytes.
    put(t, start + 12 + 12, 4);
    t.insert(t.end(), iptc_block.begin(), iptc_block.end());
    // The footer is the last 12 bytes of the file and points back to the header, which lets a
    // reader find the trailer from the end.
    Bytes foot = b("AXS!");
    put(foot, start, 4);
    put(foot, 0, 4);
    return cat({file, t, foot});
}

// A GPS pointer stored as SLONG (type 9), as some cameras write it.
Bytes gps_pointer_as_slong(Bytes tiff) {
    // Tag 0x8825 followed by type 4 (LONG), in big-endian order. Changing the low type byte to 9
    // leaves the value and the length of the block as they were.
    const std::uint8_t pattern[] = {0x88, 0x25, 0x00, 0x04};
    auto it = std::search(tiff.begin(), tiff.end(), std::begin(pattern), std::end(pattern));
    EXPECT_NE(it, tiff.end());
    if (it != tiff.end()) it[3] = 9;
    return tiff;
}

// ---- maker notes

struct NoteTag {
    std::uint16_t tag, type;
    Bytes value;  // in the note's byte order
};

// Bytes per element, from which ifd_bytes derives the count field. Types not listed are taken as
// one byte wide, which fits ASCII (2) and UNDEFINED (7); a wider type has to be added here before
// a test uses it.
std::size_t unit_of(std::uint16_t type) {
    return type == 3 ? 2 : (type == 4 || type == 9 || type == 13) ? 4 : 1;
}

// A directory at offset `at` of the range its offsets count from, its values right after it.
Bytes ifd_bytes(bool little, std::size_t at, const std::vector<NoteTag>& tags) {
    Bytes out, data;
    // Values start after the two-byte count, 12 bytes for each entry and the four-byte link to the
    // next directory. One entry at offset 12 puts them at 12 + 2 + 12 + 4 = 30.
    const std::size_t data_at = at + 2 + 12 * tags.size() + 4;
    put(out, tags.size(), 2, little);
    for (auto& t : tags) {
        put(out, t.tag, 2, little);
        put(out, t.type, 2, little);
        put(out, t.value.size() / unit_of(t.type), 4, little);
        // A value of up to four bytes sits in the entry itself, filled up with zeros; a longer one
        // is stored behind the directory and the entry holds its offset.
        if (t.value.size() <= 4) {
            Bytes v = t.value;
            v.resize(4, 0);
            out.insert(out.end(), v.begin(), v.end());
        } else {
            put(out, data_at + data.size(), 4, little);
            data.insert(data.end(), t.value.begin(), t.value.end());
            // Keeps the next value on an even offset; the count written above still gives the
            // unpadded length.
            if (data.size() % 2) data.push_back(0);
        }
    }
    put(out, 0, 4, little);
    return cat({out, data});
}

// The closing NUL is part of the value and so of its count; a three-letter string thus still fits
// inside the entry.
NoteTag ascii(std::uint16_t tag, std::string_view s) {
    Bytes v = b(s);
    v.push_back(0);
    return {tag, 2, v};
}

NoteTag long_value(std::uint16_t tag, std::uint32_t n, bool little) {
    Bytes v;
    put(v, n, 4, little);
    return {tag, 4, v};
}

// An EXIF block whose maker note is built by `note(offset of the note in the block)`; the
// block is big-endian.
Bytes exif_with_note(std::string_view make, const std::function<Bytes(std::size_t)>& note) {
    // The first call serves to learn the size, so a builder must return the same length for any
    // offset. The note's place is known only once the block around it has been built.
    const Bytes probe = note(0);
    Bytes placeholder = b("@@NOTE@@");
    // At least 8 bytes, so the marker text is whole and the value is too long to be stored inside
    // its directory entry.
    placeholder.resize(std::max<std::size_t>(probe.size(), placeholder.size()), 0xA5);
    ExifBuilder e;
    e.ascii(Dir::Primary, 271, make).undefined(Dir::Exif, qm::TAG_MAKER_NOTE, placeholder);
    Bytes tiff = e.tiff();
    auto it = std::search(tiff.begin(), tiff.end(), placeholder.begin(), placeholder.begin() + 8);
    EXPECT_NE(it, tiff.end());
    std::size_t at = std::size_t(it - tiff.begin());
    // Built again with the real offset, for makers whose offsets count from the start of the EXIF
    // block. It overwrites the placeholder byte for byte, so nothing else in the block moves.
    Bytes real = note(at);
    real.resize(placeholder.size(), 0);
    std::copy(real.begin(), real.end(), tiff.begin() + at);
    return tiff;
}

// ---- PNG

Bytes png_with(const std::vector<PngChunkSpec>& after) { return make_png(8, 8, {}, after); }

// The profile as plain tEXt; raw_profile_ztxt wraps the same encoding in a compressed chunk, so
// both ways of reading get covered.
Bytes raw_profile_text(std::string_view keyword, std::string_view name, const Bytes& data) {
    return png_text_chunk(std::string(keyword), qi::encode_raw_profile(name, data));
}

Bytes raw_profile_ztxt(std::string_view keyword, std::string_view name, const Bytes& data) {
    return png_ztxt_chunk(std::string(keyword), qi::encode_raw_profile(name, data));
}

Bytes gps_exif_tiff(std::string_view make) {
    ExifBuilder e;
    e.ascii(Dir::Primary, 271, make).gps_position(38.61667, -90.18333);
    return e.tiff();
}

// ---- running

// The findings of the clean copy in `mode`; none, and the test failed, when the clean fails.
std::vector<std::string> clean_rows(const TempDir& dir, const std::string& name, const Bytes& data,
                                    const std::string& mode) {
    Bytes copy = clean_copy(dir, name, data, mode);
    // clean_copy has already failed the test in this case. Returning no rows spares a second
    // failure from inspecting an empty file.
    if (copy.empty()) return {};
    return inspect_rows(dir, "copy-" + mode + "-" + name, copy);
}

// One hiding place: how to build a file that uses it and which rows it must reveal. The file is
// built when the test reaches the case, so a failed check inside a builder is reported under the
// case's name.
struct Case {
    std::string name;  // also the file name, extension included
    std::function<Bytes()> build;
    std::vector<Planted> planted;
};

// The position set by gps_exif_tiff, written as the findings show it; rows are compared whole, so
// the rounding has to match.
const std::string COORDS = "Location|GPS coordinates|38.61667, -90.18333";

Bytes split_photoshop_jpeg() {
    Bytes res =
        resource(qm::PSD_IPTC_RESOURCE, iptc({{2, 90, "Lyon"}, {2, 80, "Ann Lee"}, {2, 25, "harbour"}}));
    // The cut falls inside a dataset. The resource has 12 header bytes, 33 of datasets and 1 of
    // padding, 46 in all, so the first 23 end two bytes into the "Ann Lee" dataset. Neither
    // segment can be read alone.
    std::size_t half = res.size() / 2;
    Bytes first(res.begin(), res.begin() + half), second(res.begin() + half, res.end());
    return plain_jpeg({{0xED, app13(first)}, {0xED, app13(second)}});
}

// Photoshop's version resource: a version, a flag byte, the writer's and the reader's names, and a
// file version. The number before a name counts characters and not bytes: 15 for "Adobe
// Photoshop", followed by 30 bytes.
Bytes version_info(std::string_view writer, std::string_view reader) {
    Bytes v;
    put(v, 1, 4);
    v.push_back(1);
    put(v, writer.size(), 4);
    auto w = utf16be(writer);
    v.insert(v.end(), w.begin(), w.end());
    put(v, reader.size(), 4);
    auto r = utf16be(reader);
    v.insert(v.end(), r.begin(), r.end());
    put(v, 1, 4);
    return v;
}

Bytes png_time_chunk() {
    Bytes t;
    // Year in two bytes, then month, day, hour, minute and second, which the findings show as
    // 2026-01-02 03:04:05.
    put(t, 2026, 2);
    t.insert(t.end(), {1, 2, 3, 4, 5});
    return t;
}

// The table behind the main test. Expected rows are marked KEPT or GONE for location-only
// cleaning; cleaning everything must remove both kinds, so it needs no mark of its own.
std::vector<Case> cases() {
    const bool LE = true;
    return {
        {"comment.jpg",
         [] {
             return plain_jpeg({{0xFE, b("shot by Ann")}});
         },
         {{"Other|Comment|shot by Ann", KEPT}}},
        {"ducky.jpg",
         [] {
             return plain_jpeg({{0xEC, ducky("saved for the web")}});
         },
         {{"Other|Comment|saved for the web", KEPT}}},
        {"split-photoshop.jpg",
         split_photoshop_jpeg,
         {{"Location|City|Lyon", GONE},
          {"Identity|Creator (IPTC by-line)|Ann Lee", KEPT},
          {"Other|Keywords|harbour", KEPT}}},
        {"writer-name.jpg",
         [] {
             // Two different names in one resource must give two rows, not one.
             return plain_jpeg(
                 {{0xED, app13(resource(qm::PSD_VERSION_INFO,
                                        version_info("Adobe Photoshop", "Adobe Photoshop CS6")))}});
         },
         {{"Device|Software|Adobe Photoshop", KEPT}, {"Device|Software|Adobe Photoshop CS6", KEPT}}},
        {"afcp.jpg",
         [] {
             return with_afcp(plain_jpeg(), iptc({{2, 90, "Oslo"}, {2, 101, "Norway"}}));
         },
         {{"Location|City|Oslo", GONE}, {"Location|Country|Norway", GONE}}},
        {"latin1-iptc.jpg",
         [] {
             // No dataset 1:90 declares a character set, and the lone byte FC is not valid UTF-8,
             // so the text has to be read as Latin-1, where FC is ü and E9 is é.
             return plain_jpeg({{0xED, app13(resource(qm::PSD_IPTC_RESOURCE,
                                                      iptc({{2, 90, "Z\xFCrich"}, {2, 80, "Ren\xE9"}})))}});
         },
         {{"Location|City|Zürich", GONE}, {"Identity|Creator (IPTC by-line)|René", KEPT}}},
        {"utf8-iptc.jpg",
         [] {
             // Dataset 1:90 with ESC % G declares UTF-8, so C3 BC is one ü and must not come out
             // as two Latin-1 letters.
             return plain_jpeg(
                 {{0xED, app13(resource(qm::PSD_IPTC_RESOURCE,
                                        iptc({{1, 90, "\x1b%G"}, {2, 90, "Z\xC3\xBCrich"}})))}});
         },
         {{"Location|City|Zürich", GONE}}},
        {"photoshop-copies.jpg",
         [] {
             std::string packet =
                 "<dc:creator><rdf:Seq><rdf:li>Ps "
                 "Ann</rdf:li></rdf:Seq></dc:creator><exif:GPSLatitude>1</exif:GPSLatitude>";
             // Photoshop can keep second copies of EXIF and XMP among its resources. Both copies
             // here carry a position, so cleaning only the usual segments would leave one behind.
             return plain_jpeg({{0xED, app13(cat({resource(qm::PSD_EXIF_RESOURCE, gps_exif_tiff("PsCam")),
                                                  resource(qm::PSD_XMP_RESOURCE, b(packet))}))}});
         },
         // The XMP copy loses its coordinates and keeps its creator.
         {{COORDS, GONE}, {"Device|Camera make|PsCam", KEPT}, {"Identity|XMP creator|Ps Ann", KEPT}}},
        {"slong-gps.jpg",
         [] { return jpeg_with_exif(gps_pointer_as_slong(gps_exif_tiff("SlongCam"))); },
         {{COORDS, GONE}, {"Device|Camera make|SlongCam", KEPT}}},
        // Maker notes, one per maker.
        {"canon.jpg",
         [] {
             return jpeg_with_exif(exif_with_note("Canon", [](std::size_t at) {
                 // This note has no header and its offsets count from the start of the EXIF block,
                 // which is why the builder needs the offset it is given.
                 return ifd_bytes(false, at,
                                  {ascii(0x0009, "Ann Owner"), long_value(0x000c, 123456789, false),
                                   ascii(0x0096, "GD0040687")});
             }));
         },
         {{"Identity|Camera owner|Ann Owner", KEPT},
          {"Device|Camera serial number|123456789", KEPT},
          {"Device|Internal serial number|GD0040687", KEPT}}},
        {"nikon.jpg",
         [] {
             // After ten header bytes the note has a TIFF header of its own and offsets count from
             // there. The directory is at 8 wherever the note lies, so the offset passed in goes
             // unused.
             return jpeg_with_exif(exif_with_note("NIKON CORPORATION", [](std::size_t) {
                 return cat({b(std::string_view("Nikon\0\x02\x10\0\0", 10)),
                             b(std::string_view("MM\0*\0\0\0\x08", 8)),
                             ifd_bytes(false, 8, {ascii(0x001d, "NK4455667")})});
             }));
         },
         {{"Device|Camera serial number|NK4455667", KEPT}}},
        {"fujifilm.jpg",
         [LE] {
             // Little-endian inside a big-endian block: the reader must take the byte order from
             // the note. The header is 8 letters and a four-byte offset, 12, counted from the
             // start of the note.
             return jpeg_with_exif(exif_with_note("FUJIFILM", [LE](std::size_t) {
                 Bytes head = b("FUJIFILM");
                 put(head, 12, 4, LE);
                 return cat({head, ifd_bytes(LE, 12, {ascii(0x0010, "FF02 59A1 7B")})});
             }));
         },
         {{"Device|Internal serial number|FF02 59A1 7B", KEPT}}},
        {"panasonic.jpg",
         [] {
             // The 12-byte header comes first, yet offsets count from the EXIF block, hence at +
             // 12. The value is of type 7 and has no closing NUL.
             return jpeg_with_exif(exif_with_note("Panasonic", [](std::size_t at) {
                 return cat({b(std::string_view("Panasonic\0\0\0", 12)),
                             ifd_bytes(false, at + 12, {{0x0025, 7, b("PN0099887766")}})});
             }));
         },
         {{"Device|Internal serial number|PN0099887766", KEPT}}},
        {"olympus.jpg",
         [LE] {
             return jpeg_with_exif(exif_with_note("OLYMPUS IMAGING CORP.", [LE](std::size_t) {
                 // Main directory at 12 with one entry (18 bytes), the Equipment directory after it.
                 Bytes ptr;
                 put(ptr, 30, 4, LE);
                 // Offsets count from the start of the note. Entry 0x2010 has type 13, a directory
                 // pointer, and the serial numbers are found only by following it to 30.
                 return cat({b(std::string_view("OLYMPUS\0II\x03\0", 12)),
                             ifd_bytes(LE, 12, {{0x2010, 13, ptr}}),
                             ifd_bytes(LE, 30, {ascii(0x0101, "OLY123456"), ascii(0x0102, "4100SA9032")})});
             }));
         },
         {{"Device|Camera serial number|OLY123456", KEPT},
          {"Device|Internal serial number|4100SA9032", KEPT}}},
        {"pentax.jpg",
         [] {
             return jpeg_with_exif(exif_with_note("PENTAX", [](std::size_t) {
                 // A six-byte header whose last two letters give the byte order, with the
                 // directory right behind it and offsets counted from the start of the note.
                 return cat(
                     {b(std::string_view("AOC\0MM", 6)), ifd_bytes(false, 6, {ascii(0x0229, "PX7778889")})});
             }));
         },
         {{"Device|Camera serial number|PX7778889", KEPT}}},
        {"apple.jpg",
         [] {
             return jpeg_with_exif(exif_with_note("Apple", [](std::size_t) {
                 return cat({b(std::string_view("Apple iOS\0\0\x01MM", 14)),
                             ifd_bytes(false, 14, {ascii(0x0011, "5F1C2C7E-0D1B-4B8E-9B55-3C1A2B3C4D5E")})});
             }));
         },
         {{"History|Content identifier|5F1C2C7E-0D1B-4B8E-9B55-3C1A2B3C4D5E", KEPT}}},
        // GIF
        {"comment.gif", [] { return make_gif(8, 8, 1, "gif words"); }, {{"Other|Comment|gif words", KEPT}}},
        // PNG text of every kind
        {"text.png",
         [] {
             // The keywords test the mapping to keys: "comment" must match in lower case, and an
             // unknown one such as "Camera notes" is shown as a text entry with the keyword in its
             // value. The tIME chunk and date:modify both give a modification date, so two rows
             // with different values are expected.
             return png_with({{"tEXt", png_text_chunk("comment", "lower-case comment")},
                              {"zTXt", png_ztxt_chunk("Author", "Ann Lee")},
                              {"iTXt", png_itxt_chunk("Copyright", "(c) Ann", true)},
                              {"tEXt", png_text_chunk("Warning", "do not crop")},
                              {"tEXt", png_text_chunk("Disclaimer", "no rights")},
                              {"tEXt", png_text_chunk("date:create", "2026-01-02T03:04:05+00:00")},
                              {"tEXt", png_text_chunk("date:modify", "2026-02-03T04:05:06+00:00")},
                              {"tEXt", png_text_chunk("Camera notes", "tripod")},
                              {"tIME", png_time_chunk()}});
         },
         {{"Other|User comment|lower-case comment", KEPT},
          {"Identity|Author / artist|Ann Lee", KEPT},
          {"Identity|Copyright|(c) Ann", KEPT},
          {"Other|Warning|do not crop", KEPT},
          {"Other|Disclaimer|no rights", KEPT},
          {"Timestamps|Date created|2026-01-02T03:04:05+00:00", KEPT},
          {"Timestamps|Date modified|2026-02-03T04:05:06+00:00", KEPT},
          {"Other|Text entry|Camera notes: tripod", KEPT},
          {"Timestamps|Date modified|2026-01-02 03:04:05", KEPT}}},
        {"raw-exif.png",
         [] {
             // The profile holds what a JPEG's APP1 segment would, the EXIF signature included,
             // and the next case stores the same layout under the keyword for APP1.
             return png_with(
                 {{"zTXt", raw_profile_ztxt("Raw profile type exif", "exif",
                                            cat({b(qm::EXIF_SIGNATURE), gps_exif_tiff("RawCam")}))}});
         },
         {{COORDS, GONE}, {"Device|Camera make|RawCam", KEPT}}},
        {"raw-app1.png",
         [] {
             return png_with(
                 {{"tEXt", raw_profile_text("Raw profile type APP1", "APP1",
                                            cat({b(qm::EXIF_SIGNATURE), gps_exif_tiff("App1Cam")}))}});
         },
         {{COORDS, GONE}, {"Device|Camera make|App1Cam", KEPT}}},
        {"raw-iptc.png",
         [] {
             // Bare datasets without a Photoshop resource around them; the 8bim case below has
             // that wrapper.
             return png_with({{"zTXt", raw_profile_ztxt("Raw profile type iptc", "IPTC profile",
                                                        iptc({{2, 95, "Bavaria"}, {2, 80, "Ann Lee"}}))}});
         },
         {{"Location|State / province|Bavaria", GONE}, {"Identity|Creator (IPTC by-line)|Ann Lee", KEPT}}},
        {"raw-8bim.png",
         [] {
             return png_with(
                 {{"tEXt", raw_profile_text("Raw profile type 8bim", "8bim",
                                            resource(qm::PSD_IPTC_RESOURCE,
                                                     iptc({{2, 92, "Old Town"}, {2, 116, "(c) Ann"}})))}});
         },
         {{"Location|Sub-location|Old Town", GONE}, {"Identity|Copyright|(c) Ann", KEPT}}},
        {"raw-xmp.png",
         [] {
             std::string packet =
                 "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description photoshop:City=\"Lyon\">"
                 "<dc:creator><rdf:Seq><rdf:li>Xmp "
                 "Ann</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";
             return png_with({{"zTXt", raw_profile_ztxt("Raw profile type xmp", "xmp", b(packet))}});
         },
         // The packet mentions a city, so location-only cleaning drops the profile whole.
         {{"Identity|XMP creator|Xmp Ann", GONE}}},
        // TIFF
        {"iptc.tif",
         [] {
             ExifBuilder e;
             // The country code FRA has no row of its own below, but expect_planted still fails if
             // any Location row is left after location-only cleaning.
             e.undefined(Dir::Primary, qm::TAG_IPTC,
                         iptc({{2, 90, "Lyon"}, {2, 100, "FRA"}, {2, 80, "Ann Lee"}}));
             return make_tiff(8, 8, e);
         },
         {{"Location|City|Lyon", GONE}, {"Identity|Creator (IPTC by-line)|Ann Lee", KEPT}}},
        {"photoshop.tif",
         [] {
             ExifBuilder e;
             // Two resources in one tag: filtering the IPTC one must leave the version names next
             // to it readable.
             e.undefined(Dir::Primary, qm::TAG_PHOTOSHOP,
                         cat({resource(qm::PSD_IPTC_RESOURCE, iptc({{2, 101, "France"}, {2, 115, "Agency"}})),
                              resource(qm::PSD_VERSION_INFO,
                                       version_info("Adobe Photoshop", "Adobe Photoshop 2024"))}));
             return make_tiff(8, 8, e);
         },
         {{"Location|Country|France", GONE},
          {"Identity|Source|Agency", KEPT},
          {"Device|Software|Adobe Photoshop 2024", KEPT}}},
    };
}

}  // namespace

TEST(ImageTags, EachHidingPlaceIsRevealedAndCleaned) {
    TempDir dir;
    for (auto& c : cases()) {
        SCOPED_TRACE(c.name);
        Bytes data = c.build();
        // The source is checked first. An item that was not revealed there would be absent from
        // the clean copy as well, and its removal would prove nothing.
        expect_planted(inspect_rows(dir, c.name, data), c.planted);
        for (std::string mode : {"everything", "gps_only"}) {
            SCOPED_TRACE(mode);
            expect_planted(clean_rows(dir, c.name, data, mode), c.planted, mode);
        }
    }
}

TEST(ImageTags, LocationOnlyRewritesPhotoshopSplitOverSegments) {
    // The filtered resources are written once, at the first segment's place, and read back
    // whole; the other segments do not come along.
    TempDir dir;
    write_bytes(dir / "s.jpg", split_photoshop_jpeg());
    qe::ScrubOptions o;
    o.mode = "gps_only";
    // The copy is written next to the source, in the same folder.
    o.out_dir = dir.path().string();
    auto res = qe::scrub(dir / "s.jpg", o);
    ASSERT_TRUE(res.ok) << res.message;
    Bytes copy = read_bytes(res.out_path);
    auto markers = jpeg_markers(copy);
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xED), 1);
    auto layout = qi::walk_jpeg(copy, false);
    ASSERT_TRUE(layout);
    // Read back through the same steps as a real file: join the segments, split them into
    // resources, parse the first one's datasets. If there were no resource, at(0) would throw and
    // fail the test.
    auto sets = qm::read_iptc(qm::read_psd_resources(qi::jpeg_photoshop_resources(*layout)).at(0).data);
    ASSERT_EQ(sets.size(), 2u);
    // The city is gone and the other two keep their order, by-line (80) before keyword (25).
    EXPECT_EQ(sets[0].number, 80);
    EXPECT_EQ(sets[1].number, 25);
}

TEST(ImageTags, LocationOnlyLeavesTiffOffsetsAndPixels) {
    // The IPTC block is rewritten in place: the file keeps its size and every other byte that
    // is not part of the block.
    TempDir dir;
    ExifBuilder e;
    Bytes block = iptc({{2, 90, "Lyon"}, {2, 80, "Ann Lee"}});
    e.undefined(Dir::Primary, qm::TAG_IPTC, block);
    Bytes src = make_tiff(8, 8, e);
    Bytes out = src;
    ASSERT_TRUE(qm::tiff_iptc_location_in_place(out));
    // An assertion, because the loop below uses src's size to index both buffers.
    ASSERT_EQ(out.size(), src.size());
    EXPECT_EQ(tiff_pixels(out, 0), tiff_pixels(src, 0));
    auto at = std::search(src.begin(), src.end(), block.begin(), block.end()) - src.begin();
    for (std::size_t i = 0; i < src.size(); ++i) {
        // Skips the 21 bytes of the block, 9 for the city and 12 for the by-line, where changes
        // are allowed.
        if (i >= std::size_t(at) && i < at + block.size()) continue;
        ASSERT_EQ(out[i], src[i]) << "byte " << i;
    }
    // A second pass finds nothing more to do.
    EXPECT_FALSE(qm::tiff_iptc_location_in_place(out));
}

TEST(ImageTags, RawProfileText) {
    // want separates a refused text (nullopt) from an empty profile, which is a valid result of no
    // bytes. The text is a newline, a name line, the length in decimal, then two hexadecimal
    // digits for each byte.
    struct Row {
        const char* name;
        std::string text;
        std::optional<Bytes> want;
    } rows[] = {
        {"as written", "\nexif\n       4\n0a0BfF10\n", Bytes{0x0a, 0x0b, 0xff, 0x10}},
        {"digits over lines", "\niptc\n3\n01\n02\n03", Bytes{1, 2, 3}},
        {"digits beyond the length are ignored", "\nx\n1\n4142", Bytes{0x41}},
        {"empty profile", "\nx\n0\n", Bytes{}},
        {"not hexadecimal", "\nexif\n2\n0g11", std::nullopt},
        {"fewer digits than the length", "\nexif\n4\n0102", std::nullopt},
        {"odd digit count", "\nexif\n2\n010", std::nullopt},
        {"no length", "\nexif\n\nabcd", std::nullopt},
        {"length larger than the text could hold", "\nexif\n99999999999999999999999\n00", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (auto& r : rows) EXPECT_EQ(qi::decode_raw_profile(r.text), r.want) << r.name;
    Bytes data(100);
    // 37 is odd, so the 100 values all differ and a swapped or lost byte would show.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 37);
    EXPECT_EQ(qi::decode_raw_profile(qi::encode_raw_profile("exif", data)), data);
}

TEST(ImageTags, HostileStructuresAreReadSafely) {
    // Maker notes whose offsets run out of the note, whose entry count is huge, or whose
    // Equipment pointer points back at its own directory: no finding and no crash.
    std::vector<Bytes> notes;
    {
        Bytes n = b("FUJIFILM");
        put(n, 12, 4, true);
        // With its NUL the string takes 16 bytes, so the entry holds an offset. Bytes 2 + 8 to 2 +
        // 11 of the directory are that offset, and the patch below makes it 0x7FFFFFF0.
        auto tag = ascii(0x0010, "FAR-AWAY-SERIAL");
        Bytes ifd = ifd_bytes(true, 12, {tag});
        // The value offset: past the end of the note.
        ifd[2 + 8] = 0xF0, ifd[2 + 9] = 0xFF, ifd[2 + 10] = 0xFF, ifd[2 + 11] = 0x7F;
        notes.push_back(cat({n, ifd}));
    }
    {
        Bytes n = b(std::string_view("AOC\0MM", 6));
        // 65535 entries would need 786420 bytes, and the note has 64.
        put(n, 0xFFFF, 2);
        n.resize(64, 0);
        notes.push_back(n);
    }
    {
        Bytes ptr;
        // 12 is where the main directory itself starts, so following the Equipment pointer leads
        // back to the entry it came from.
        put(ptr, 12, 4, true);
        notes.push_back(
            cat({b(std::string_view("OLYMPUS\0II\x03\0", 12)), ifd_bytes(true, 12, {{0x2010, 13, ptr}})}));
    }
    // The inner TIFF header puts its first directory at 0x7FFFFFFF, far outside the note.
    notes.push_back(b(std::string_view("Nikon\0\x02\x10\0\0MM\0*\x7f\xff\xff\xff", 18)));
    for (auto& note : notes) {
        ExifBuilder e;
        e.ascii(Dir::Primary, 271, "Canon").undefined(Dir::Exif, qm::TAG_MAKER_NOTE, note);
        std::vector<qe::Field> out;
        qm::exif_findings(e.tiff(), out);
        // Other findings are allowed, since the make is valid; what must not appear is a serial
        // number read from a broken note.
        for (auto& f : out) EXPECT_EQ(f.key.find("serial"), std::string::npos) << f.key << ": " << f.value;
    }

    // A GPS pointer stored as a negative SLONG, and one that points at the primary directory.
    {
        Bytes tiff = gps_pointer_as_slong(gps_exif_tiff("Cam"));
        const std::uint8_t gps_tag[] = {0x88, 0x25};
        auto pos = std::search(tiff.begin(), tiff.end(), std::begin(gps_tag), std::end(gps_tag));
        ASSERT_NE(pos, tiff.end());
        std::vector<std::uint8_t> negative(tiff.begin(), tiff.end());
        // The value field lies 8 bytes into the entry, after tag, type and count.
        std::size_t at = std::size_t(pos - tiff.begin()) + 8;
        // Setting the top byte turns on the sign bit, so the SLONG becomes negative and cannot be
        // an offset.
        negative[at] = 0xFF;
        std::vector<qe::Field> out;
        qm::exif_findings(negative, out);
        for (auto& f : out) EXPECT_NE(f.group, "Location");
        Bytes loop = tiff;
        // Offset 8 is the primary directory, so the GPS pointer now forms a loop. The walk must
        // count that directory once, and the removal must still return true.
        loop[at] = 0, loop[at + 1] = 0, loop[at + 2] = 0, loop[at + 3] = 8;
        out.clear();
        qm::exif_findings(loop, out);
        EXPECT_EQ(qm::walk_all_ifds(loop), 1u);
        EXPECT_TRUE(qm::remove_gps_in_place(loop));
    }

    // AFCP trailers: a header offset past the end, one that points at the footer itself, and an
    // IPTC entry that runs past the trailer.
    {
        Bytes j = plain_jpeg();
        Bytes bad = j;
        Bytes foot = b("AXS!");
        put(foot, 0xFFFFFFF0, 4);
        put(foot, 0, 4);
        bad.insert(bad.end(), foot.begin(), foot.end());
        EXPECT_FALSE(qi::afcp_iptc(bad));
        Bytes self = j;
        foot = b("AXS!");
        // The footer is appended at j.size(), so this offset names the footer's own first byte,
        // where a header is expected.
        put(foot, j.size(), 4);
        put(foot, 0, 4);
        self.insert(self.end(), foot.begin(), foot.end());
        EXPECT_FALSE(qi::afcp_iptc(self));
        Bytes good = with_afcp(j, iptc({{2, 90, "Oslo"}}));
        // The intact trailer must read first; then the single byte changed below is the one cause
        // of the refusal.
        ASSERT_TRUE(qi::afcp_iptc(good));
        // The entry's size field grows past the footer.
        std::size_t size_at = j.size() + 12 + 4;
        // Past the 12-byte header and the entry's four letters comes the size, whose top byte
        // changes: 9 becomes 0x7F000009.
        good[size_at] = 0x7F;
        EXPECT_FALSE(qi::afcp_iptc(good));
    }

    // A Photoshop resource cut off by the end of the last segment, and a version-info resource
    // whose string count is larger than its data.
    {
        Bytes res = resource(qm::PSD_IPTC_RESOURCE, iptc({{2, 90, "Lyon"}}));
        // The resource is 12 + 9 + 1 bytes. Cutting three takes the padding and the last two
        // letters, while the size field still announces 9 bytes and 7 are left.
        res.resize(res.size() - 3);
        TempDir dir;
        auto rows = inspect_rows(dir, "cut.jpg", plain_jpeg({{0xED, app13(res)}}));
        EXPECT_FALSE(has(rows, "Location|City|Lyon"));
        Bytes vi;
        put(vi, 1, 4);
        vi.push_back(0);
        // The name's count promises over two thousand million characters and no data follows;
        // doubling it for UTF-16 would also overflow a signed 32-bit number.
        put(vi, 0x7FFFFFFF, 4);
        EXPECT_TRUE(qm::psd_version_names(vi).empty());
    }

    // A TIFF whose directory chain points back at itself ends the location edit.
    {
        ExifBuilder e;
        e.undefined(Dir::Primary, qm::TAG_IPTC, iptc({{2, 90, "Lyon"}}));
        Bytes tiff = e.tiff();
        auto v = qm::TiffView::open(tiff);
        ASSERT_TRUE(v);
        auto ifd = v->read_ifd(v->first_ifd());
        ASSERT_TRUE(ifd);
        // The link to the next directory follows the count and the 12-byte entries. Writing 8
        // there sends the chain back to the primary directory.
        std::size_t next_at = std::size_t(ifd->offset + 2 + 12 * ifd->entries.size());
        tiff[next_at] = 0, tiff[next_at + 1] = 0, tiff[next_at + 2] = 0, tiff[next_at + 3] = 8;
        // The edit must come to an end and still report that it changed the city.
        EXPECT_TRUE(qm::tiff_iptc_location_in_place(tiff));
    }

    // A Ducky record whose length runs past the segment.
    {
        Bytes d = ducky("text");
        // Five letters, the 8-byte quality record and the comment's two-byte type lead to the high
        // byte of its length, which grows from 12 to 0xFF0C, or 65292.
        d[5 + 8 + 2] = 0xFF;  // the comment record's length
        EXPECT_TRUE(qi::ducky_text(d).comment.empty());
    }
}
