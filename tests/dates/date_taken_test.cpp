// "Keep date taken" over the formats: the capture date of each kind of photo, movie and recording
// stays in the copy exactly as stored, and every other date (and everything else) goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <libheif/heif.h>
#include <zlib.h>

#include "engine/engine.h"
#include "engine/formats/audio/audio.h"
#include "engine/formats/avi/avi.h"
#include "engine/formats/id3/id3.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/image_fixture.h"
#include "engine/formats/matroska/ebml.h"
#include "engine/io/path_text.h"
#include "engine/metadata/dates.h"
#include "engine/metadata/tiff_ifd.h"
#include "tests/image/fixtures.h"
#include "tests/mp4/mp4_fixture.h"
#include "tests/support/c2pa_fixture.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;
namespace qe = quietfile::engine;
namespace qa = quietfile::engine::audio;
namespace qm = quietfile::engine::metadata;
using qe::Bytes;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;
using Dir = qe::ExifBuilder::Dir;

namespace {

const std::string TAKEN = "2021:05:06 07:08:09";
const std::string DIGITIZED = "2021:05:06 07:08:10";
const std::string CHANGED = "2023:10:11 12:13:14";

// Every kind of date a camera writes, with a maker, an owner and a position beside them.
qe::ExifBuilder camera_exif() {
    qe::ExifBuilder e;
    e.ascii(Dir::Primary, 271, "Apple")
        .ascii(Dir::Primary, 315, "Ann Lee")
        .ascii(Dir::Primary, 306, CHANGED)        // DateTime: the file's last change
        .ascii(Dir::Exif, 36867, TAKEN)           // DateTimeOriginal
        .ascii(Dir::Exif, 36868, DIGITIZED)       // DateTimeDigitized
        .ascii(Dir::Exif, 36880, "+05:00")        // OffsetTime (of DateTime)
        .ascii(Dir::Exif, 36881, "+02:00")        // OffsetTimeOriginal
        .ascii(Dir::Exif, 36882, "+02:00")        // OffsetTimeDigitized
        .ascii(Dir::Exif, 37520, "999")           // SubSecTime (of DateTime)
        .ascii(Dir::Exif, 37521, "123")           // SubSecTimeOriginal
        .ascii(Dir::Exif, 37522, "456")           // SubSecTimeDigitized
        .ascii(Dir::Exif, 42032, "Ann's camera")  // CameraOwnerName
        .gps_position(38.6, -90.2);
    return e;
}

// A packet with the capture dates, the later ones and the rest.
const std::string XMP =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
    "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" photoshop:DateCreated=\"2021-05-06T07:08:09+02:00\" "
    "exif:DateTimeOriginal=\"2021-05-06T07:08:09.123\" xmp:CreateDate=\"2021-05-06T07:08:10+02:00\" "
    "xmp:ModifyDate=\"2023-10-11T12:13:14Z\" xmp:MetadataDate=\"2023-10-11T12:13:15Z\" "
    "xmp:CreatorTool=\"Phone 12\" exif:GPSLatitude=\"38,36.0N\"><dc:creator><rdf:Seq><rdf:li>Ann "
    "Lee</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";

using Fields = std::multiset<std::pair<std::string, std::string>>;  // (label, value)

// A packet written without a wrapper or a byte of padding: its date alone takes as many bytes as
// it does, with no room for a wrapper.
const std::string TIGHT_XMP =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
    "xmp:CreateDate=\"2021-05-06T07:08:10+02:00\" "
    "xmp:ModifyDate=\"2023-10-11T12:13:14Z\"/></rdf:RDF></x:xmpmeta>";

// What a copy shows of the packet's dates, and of a photo's: the EXIF dates and the XMP ones.
const Fields XMP_KEPT = {{"Date created", "2021-05-06T07:08:09+02:00"},
                         {"Date taken", "2021-05-06T07:08:09.123"},
                         {"Created", "2021-05-06T07:08:10+02:00"}};
const Fields PHOTO_KEPT = [] {
    Fields f = XMP_KEPT;
    f.insert({{"Date taken", TAKEN}, {"Date digitized", DIGITIZED}});
    return f;
}();

// The capture entries a copy must carry, tag by tag, and nothing else in its EXIF directory.
const std::map<std::uint16_t, std::string> KEPT_EXIF = {
    {36867, TAKEN}, {36868, DIGITIZED}, {36881, "+02:00"}, {36882, "+02:00"}, {37521, "123"}, {37522, "456"}};

// The first TIFF structure in `file` (the file itself for a TIFF); the copies carry at most one.
std::optional<qm::ExifTree> exif_in(const Bytes& file) {
    for (std::size_t i = 0; i + 8 <= file.size(); ++i) {
        bool mm = file[i] == 'M' && file[i + 1] == 'M' && file[i + 2] == 0 && file[i + 3] == 42;
        bool ii = file[i] == 'I' && file[i + 1] == 'I' && file[i + 2] == 42 && file[i + 3] == 0;
        if (!mm && !ii) continue;
        auto tree = qm::read_exif_tree(qe::ByteSpan(file).subspan(i));
        if (tree.ifd0) return tree;
    }
    return std::nullopt;
}

// The tree points into the file's bytes, which must outlive it.
std::optional<qm::ExifTree> exif_in(Bytes&&) = delete;

std::map<std::uint16_t, std::string> entries_of(const qm::TiffIfd& ifd) {
    std::map<std::uint16_t, std::string> out;
    for (auto& e : ifd.entries) out[e.tag] = qm::tiff_text(e);
    return out;
}

// A HEIF picture encoded by libheif with the camera's Exif item; empty without an encoder.
Bytes heic_with_exif() {
    if (!qe::_maybe_register_heif() || !heif_have_encoder_for_format(heif_compression_HEVC)) return {};
    heif_context* ctx = heif_context_alloc();
    heif_image* img = nullptr;
    heif_image_create(64, 64, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, 64, 64, 8);
    int stride = 0;
    std::uint8_t* p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    for (int y = 0; y < 64; ++y) std::fill(p + y * stride, p + y * stride + 64 * 3, std::uint8_t(y * 4));
    heif_encoder* enc = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc);
    heif_image_handle* handle = nullptr;
    heif_context_encode_image(ctx, img, enc, nullptr, &handle);
    Bytes tiff = camera_exif().tiff();
    heif_context_add_exif_metadata(ctx, handle, tiff.data(), int(tiff.size()));
    heif_context_add_XMP_metadata(ctx, handle, XMP.data(), int(XMP.size()));
    Bytes out;
    heif_writer wr{1, [](heif_context*, const void* data, size_t size, void* userdata) {
                       auto* b = static_cast<Bytes*>(userdata);
                       b->insert(b->end(), static_cast<const std::uint8_t*>(data),
                                 static_cast<const std::uint8_t*>(data) + size);
                       return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                   }};
    heif_context_write(ctx, &wr, &out);
    heif_image_handle_release(handle);
    heif_encoder_release(enc);
    heif_image_release(img);
    heif_context_free(ctx);
    return out;
}

// The same picture with a movie track after it: its boxes cannot be rewritten, so the copy is the
// picture encoded again.
Bytes heic_encoded_again() {
    Bytes file = heic_with_exif();
    if (file.empty()) return {};
    qe::put(file, mp4test::box("moov", mp4test::box("trak", mp4test::box("tkhd", Bytes(84, 0)))));
    return file;
}

Bytes png_with_exif() {
    Bytes exif = camera_exif().tiff();
    return qftest::make_png(8, 8,
                            {{"eXIf", exif},
                             {"tIME", Bytes{0x07, 0xE7, 10, 11, 12, 13, 14}},
                             {"iTXt", qftest::png_itxt_chunk("XML:com.adobe.xmp", XMP, true)}});
}

// A movie with its header times, QuickTime's and iTunes' date items, the keyed creation date, an
// XMP packet (in its user data, or at the top level beside a content credential without a place)
// and the items beside them.
Bytes movie(bool xmp_at_top, const std::string& xmp = XMP) {
    using namespace mp4test;
    Bytes udta = cat({udta_atom("\xA9xyz", "+38.6270-090.1994/"), udta_atom("\xA9mak", "Apple"),
                      udta_atom("\xA9"
                                "day",
                                "2021-05-06T07:08:09+0200"),
                      mdta_meta({"com.apple.quicktime.make", "com.apple.quicktime.creationdate"},
                                {{1, "Apple"}, {2, "2021-05-06T07:08:09+02:00"}})});
    const Bytes packet(xmp.begin(), xmp.end());
    if (!xmp_at_top) qe::put(udta, box("XMP_", packet));
    Bytes trak = box("trak", cat({header_box("tkhd", 0, 3'700'000'000u, 3'800'000'000u),
                                  box("mdia", header_box("mdhd", 0, 3'700'000'000u, 3'800'000'000u))}));
    Bytes moov = box("moov", cat({mvhd(3'700'000'000u, 0, 3'800'000'000u), trak, box("udta", udta)}));
    Bytes top = xmp_at_top ? cat({xmp_box(xmp), c2patest::manifest_store("")}) : Bytes{};
    return cat({ftyp(), moov, top, box("mdat", mdat_payload())});
}

Bytes ebml(std::uint32_t id, qe::ByteSpan payload) {
    Bytes b;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) || !b.empty()) b.push_back(std::uint8_t(id >> shift));
    b.push_back(0x01);  // an 8-byte size
    qe::put_be(b, payload.size(), 7);
    qe::put(b, payload);
    return b;
}
Bytes ebml(std::uint32_t id, std::string_view text) { return ebml(id, qe::as_bytes(text)); }

namespace mk = quietfile::engine::matroska;

Bytes simple_tag(std::string_view name, std::string_view value) {
    Bytes b = ebml(mk::ID_TAG_NAME, name);
    qe::put(b, ebml(mk::ID_TAG_STRING, value));
    return ebml(mk::ID_SIMPLE_TAG, b);
}

std::uint32_t crc_of(qe::ByteSpan b) { return std::uint32_t(crc32(0, b.data(), uInt(b.size()))); }

// Whether the CRC-32 element that opens a tag (written as ebml() writes it) matches the rest of
// the tag; false when there is none.
bool tag_crc_holds(const Bytes& file) {
    const Bytes head{0xBF, 0x01, 0, 0, 0, 0, 0, 0, 0x04};
    auto at = std::size_t(std::search(file.begin(), file.end(), head.begin(), head.end()) - file.begin());
    if (at < 10 || at + 13 > file.size() || file[at - 10] != 0x73 || file[at - 9] != 0x73) return false;
    std::size_t size = 0;
    for (std::size_t i = at - 7; i < at; ++i) size = size << 8 | file[i];
    if (size < 13 || at + size > file.size()) return false;
    return qe::le32_at(file, at + 9) == crc_of(qe::ByteSpan(file).subspan(at + 13, size - 13));
}

// A Matroska file whose segment information dates it (2021-05-06 07:08:09 UTC, in nanoseconds
// since 2001) beside its title and the program that wrote it, and whose tags hold a recording
// date beside an artist and a release date, a title alone, and a "digitized" date that is a place.
Bytes matroska() {
    Bytes date;
    qe::put_be64(date, 641'977'689'000'000'000ull);
    Bytes info = ebml(mk::ID_TITLE, "Beach day");
    qe::put(info, ebml(mk::ID_DATE_UTC, date));
    qe::put(info, ebml(mk::ID_MUXING_APP, "Recorder 2.1"));
    Bytes block = {0x81, 0x00, 0x00, 0x80};
    block.resize(260, 7);
    Bytes cluster = ebml(0xE7, Bytes{0x00});
    qe::put(cluster, ebml(0xA3, block));
    Bytes dated = simple_tag("DATE_RECORDED", "2021-05-06T07:08:09+02:00");
    qe::put(dated, simple_tag("ARTIST", "Ann Lee"));
    qe::put(dated, simple_tag("DATE_RELEASED", "2023-10-11"));
    Bytes crc;
    qe::put_le(crc, crc_of(dated), 4);
    Bytes tags = ebml(mk::ID_TAG, mp4test::cat({ebml(mk::ID_CRC32, crc), dated}));
    qe::put(tags, ebml(mk::ID_TAG, simple_tag("TITLE", "Beach day")));
    qe::put(tags, ebml(mk::ID_TAG, simple_tag("DATE_DIGITIZED", "at Ann's house")));
    Bytes segment = ebml(mk::ID_INFO, info);
    qe::put(segment, ebml(mk::ID_TAGS, tags));
    qe::put(segment, ebml(mk::ID_CLUSTER, cluster));
    Bytes file = ebml(mk::ID_EBML, ebml(mk::ID_DOCTYPE, "matroska"));
    qe::put(file, ebml(mk::ID_SEGMENT, segment));
    return file;
}

// The self-check's camera clip: its software, artist, maker data and "IDIT" date taken.
Bytes avi(const fs::path& dir) {
    qe::_make_min_avi(dir / "made.avi");
    return read_bytes(dir / "made.avi");
}

Bytes mp3_tag(int version, const std::vector<std::pair<std::string, std::string>>& frames) {
    Bytes f;
    for (auto& [id, text] : frames) qe::put(f, qe::_text(id, text, version));
    return qe::id3_tag(f, version);
}

// One silent MPEG-1 layer III frame behind the tag.
Bytes mp3(int version, const std::vector<std::pair<std::string, std::string>>& frames) {
    Bytes out = mp3_tag(version, frames);
    Bytes frame{0xFF, 0xFB, 0x90, 0x00};
    frame.resize(417, 0);
    for (int i = 0; i < 4; ++i) qe::put(out, frame);
    return out;
}

// The recording's comments: its date, a "date" that is no date, its artist and its encoder.
const qa::VorbisComments RECORDING = {
    "libVorbis I 20200704", {"DATE=2021-05-06", "DATE=at Ann's house", "ARTIST=Ann Lee", "ENCODER=x 1.2"}};

Bytes flac() {
    Bytes frames{0xFF, 0xF8, 0x69, 0x08, 0x00, 0x1F, 0x40, 0x12};
    return qa::flac_file({{4, qa::build_comments(RECORDING)}}, frames);
}

Bytes opus() {
    Bytes head{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1, 0x38, 1, 0x80, 0xBB, 0, 0, 0, 0, 0};
    Bytes tags{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    qe::put(tags, qa::build_comments(RECORDING));
    Bytes out = qa::ogg_page(7, 0, 0, 0x02, {head});
    qe::put(out, qa::ogg_page(7, 1, 0, 0, {tags}));
    qe::put(out, qa::ogg_page(7, 2, 960, 0x04, {Bytes{0xFC, 0xFF, 0xFE}}));
    return out;
}

Bytes riff_chunk(std::string_view id, const Bytes& data) {
    Bytes b;
    qe::put(b, id);
    qe::put_le(b, data.size(), 4);
    qe::put(b, data);
    if (data.size() & 1) b.push_back(0);
    return b;
}
Bytes riff_text(std::string_view id, std::string_view text) {
    Bytes t(text.begin(), text.end());
    t.push_back(0);
    return riff_chunk(id, t);
}

// A PCM recording whose INFO list, broadcast chunk and ID3 chunk date it, beside its artist, its
// software and the broadcast chunk's description, originator and history.
Bytes wav() {
    Bytes fmt;
    for (std::uint64_t v : {1, 1}) qe::put_le(fmt, v, 2);  // PCM, mono
    qe::put_le(fmt, 8000, 4);
    qe::put_le(fmt, 16000, 4);
    qe::put_le(fmt, 2, 2);
    qe::put_le(fmt, 16, 2);
    Bytes info{'I', 'N', 'F', 'O'};
    qe::put(info, riff_text("IART", "Ann Lee"));
    qe::put(info, riff_text("ICRD", "2021-05-06"));
    qe::put(info, riff_text("ISFT", "Recorder 2.1"));
    Bytes body{'W', 'A', 'V', 'E'};
    qe::put(body, riff_chunk("fmt ", fmt));
    qe::put(body, riff_chunk("LIST", info));
    qe::put(body, riff_chunk("bext", qa::bext_body("Interview", "Recorder 2.1", "REF-0042", "2021-05-06",
                                                   "07:08:09", "A=PCM,F=8000,W=16,M=mono\r\n")));
    qe::put(body, riff_chunk("id3 ", mp3_tag(4, {{"TDRC", "2021-05-06T07:08"}, {"TPE1", "Ann Lee"}})));
    qe::put(body, riff_chunk("data", Bytes(64, 0)));
    return riff_chunk("RIFF", body);
}

// An AIFF recording with its name and an ID3 chunk of its year, day and artist.
Bytes aiff() {
    // Mono, 4 frames, 16 bits, 8000 Hz as an 80-bit extended number.
    Bytes comm{0, 1, 0, 0, 0, 4, 0, 16, 0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};
    Bytes ssnd(8, 0);
    qe::put(ssnd, Bytes{0, 1, 0, 2, 0, 3, 0, 4});
    Bytes body{'A', 'I', 'F', 'F'};
    qe::put(body, qa::chunk("COMM", comm, false));
    qe::put(body, qa::chunk("NAME", qe::as_bytes("Voice memo"), false));
    qe::put(body,
            qa::chunk("ID3 ", mp3_tag(3, {{"TYER", "2021"}, {"TDAT", "0605"}, {"TPE1", "Ann Lee"}}), false));
    qe::put(body, qa::chunk("SSND", ssnd, false));
    return qa::chunk("FORM", body, false);
}

// A one-page PDF whose information dictionary dates it.
Bytes pdf() {
    std::string s = "%PDF-1.4\n";
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
        "<< /Author (Ann Lee) /CreationDate (D:20210506070809+02'00') /ModDate (D:20231011121314Z) >>"};
    std::vector<std::size_t> offsets;
    for (auto& obj : objs) {
        offsets.push_back(s.size());
        s += std::to_string(offsets.size()) + " 0 obj\n" + obj + "\nendobj\n";
    }
    std::size_t xref = s.size();
    s += "xref\n0 5\n0000000000 65535 f \n";
    for (auto off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        s += line;
    }
    s += "trailer\n<< /Size 5 /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return Bytes(s.begin(), s.end());
}

struct Row {
    const char* name;
    Bytes file;
    Fields kept;        // what the copy shows with the date taken kept
    bool exif = false;  // the copy's EXIF directory must hold exactly KEPT_EXIF
    bool encoded_again = false;
};

Fields fields_of(const qe::InspectResult& r) {
    Fields out;
    for (auto& f : r.fields) out.insert({f.key, f.value});
    return out;
}

}  // namespace

TEST(DateTaken, KeptExactlyAndEveryOtherDateGoes) {
    const qe::ExifBuilder exif = camera_exif();
    // The movie header's creation time (seconds since 1904), "©day", the keyed date and the
    // packet's dates.
    Fields MOVIE_KEPT = {{"Creation date", "2021-03-31 01:46:40 UTC"},
                         {"Creation date", "2021-05-06T07:08:09+0200"},
                         {"Creation date", "2021-05-06T07:08:09+02:00"}};
    Fields TIGHT_MOVIE_KEPT = MOVIE_KEPT;
    TIGHT_MOVIE_KEPT.insert({"Created", "2021-05-06T07:08:10+02:00"});
    MOVIE_KEPT.insert(XMP_KEPT.begin(), XMP_KEPT.end());
    TempDir made;
    std::vector<Row> rows = {
        {"photo.jpg", qe::make_jpeg(16, 16, 90, 120, 200, &exif, 90, {{0xE1, qe::make_xmp_app1(XMP)}}),
         PHOTO_KEPT, true},
        {"photo.png", png_with_exif(), PHOTO_KEPT, true},
        {"scan.tiff", qftest::make_tiff(8, 8, camera_exif().undefined(Dir::Primary, 700, qe::as_bytes(XMP))),
         PHOTO_KEPT, true},
        {"photo.heic", heic_with_exif(), PHOTO_KEPT, true},
        {"odd.heic", heic_encoded_again(), PHOTO_KEPT, true, true},
        {"clip.mov", movie(false), MOVIE_KEPT},
        {"clip.mp4", movie(true), MOVIE_KEPT},
        {"tight.mp4", movie(true, TIGHT_XMP), TIGHT_MOVIE_KEPT},
        {"song23.mp3",
         mp3(3,
             {{"TYER", "2021"}, {"TDAT", "0605"}, {"TIME", "0708"}, {"TIT2", "Title"}, {"TPE1", "Ann Lee"}}),
         {{"Year", "2021"}, {"Date", "0605"}}},
        {"song24.mp3",
         mp3(4,
             {{"TDRC", "2021-05-06T07:08"}, {"TDRL", "2023-01-01"}, {"TDOR", "1999"}, {"TPE1", "Ann Lee"}}),
         {{"Recorded", "2021-05-06T07:08"}}},
        {"take.flac", flac(), {{"Recorded", "2021-05-06"}}},
        {"take.opus", opus(), {{"Recorded", "2021-05-06"}}},
        {"take.wav",
         wav(),
         {{"Date created", "2021-05-06"},
          {"Date created", "2021-05-06 07:08:09"},
          {"Recorded", "2021-05-06T07:08"}}},
        {"memo.aiff", aiff(), {{"Year", "2021"}, {"Date", "0605"}}},
        {"beach.mkv",
         matroska(),
         {{"Creation date", "2021-05-06 07:08:09 UTC"}, {"Recorded", "2021-05-06T07:08:09+02:00"}}},
        {"camera.avi", avi(made.path()), {{"Date taken", "MON MAY 31 11:33:20 2024"}}},
        {"letter.pdf", pdf(), {}},
    };
    TempDir dir;
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.file.empty()) {
            std::printf("  %s: skipped (no encoder here)\n", row.name);
            continue;
        }
        fs::path src = dir / row.name;
        write_bytes(src, row.file);
        auto before = qe::inspect(src);
        ASSERT_TRUE(before.ok) << before.message;

        qe::ScrubOptions keep;
        keep.keep_date_taken = true;
        keep.out_dir = qe::utf8_of(dir / "kept");
        fs::create_directories(dir / "kept");
        auto r = qe::scrub(src, keep);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.keep_date_taken, true);
        EXPECT_EQ(r.note == qe::NOTE_ENCODED_AGAIN, row.encoded_again) << r.note;
        auto copy = qe::inspect(qe::path_from_utf8(r.out_path));
        ASSERT_TRUE(copy.ok) << copy.message;
        EXPECT_EQ(fields_of(copy), row.kept);
        for (auto& f : copy.fields) {
            EXPECT_EQ(f.group, "Timestamps") << f.key;
            EXPECT_FALSE(f.sensitive) << f.key;
        }
        if (row.exif) {
            const Bytes written = read_bytes(qe::path_from_utf8(r.out_path));
            auto tree = exif_in(written);
            ASSERT_TRUE(tree && tree->exif);
            EXPECT_EQ(entries_of(*tree->exif), KEPT_EXIF);
            for (std::uint16_t tag : {271, 315, 306, 34853}) EXPECT_FALSE(tree->ifd0->find(tag)) << tag;
            EXPECT_FALSE(tree->gps);
        }
        if (row.name == std::string_view("beach.mkv")) {
            // The tag that kept its date lost the rest, and its CRC-32 says so.
            ASSERT_TRUE(tag_crc_holds(row.file));
            EXPECT_TRUE(tag_crc_holds(read_bytes(qe::path_from_utf8(r.out_path))));
        }

        // Off, the same file keeps no date at all.
        qe::ScrubOptions plain;
        plain.out_dir = qe::utf8_of(dir / "plain");
        fs::create_directories(dir / "plain");
        auto p = qe::scrub(src, plain);
        ASSERT_TRUE(p.ok) << p.message;
        EXPECT_EQ(p.keep_date_taken, false);
        EXPECT_EQ(fields_of(qe::inspect(qe::path_from_utf8(p.out_path))), Fields{});
    }
}

// A picture that is not upright and cannot be turned exactly keeps its orientation beside the
// dates; one turned in its pixels keeps the dates alone.
TEST(DateTaken, OrientationStaysWithTheDatesOnlyWhereThePixelsWereNotTurned) {
    TempDir dir;
    // A quarter turn moves the bottom edge to the left: a height of whole blocks turns exactly.
    for (auto [h, turned] : {std::pair{16, true}, std::pair{13, false}}) {
        SCOPED_TRACE(h);
        qe::ExifBuilder e = camera_exif();
        e.shorts(Dir::Primary, 274, {6});
        fs::path src = dir / ("h" + std::to_string(h) + ".jpg");
        write_bytes(src, qe::make_jpeg(16, h, 10, 20, 30, &e));
        qe::ScrubOptions keep;
        keep.keep_date_taken = true;
        auto r = qe::scrub(src, keep);
        ASSERT_TRUE(r.ok) << r.message;
        const Bytes written = read_bytes(qe::path_from_utf8(r.out_path));
        auto tree = exif_in(written);
        ASSERT_TRUE(tree && tree->exif && tree->ifd0);
        EXPECT_EQ(entries_of(*tree->exif), KEPT_EXIF);
        EXPECT_EQ(tree->ifd0->find(274) != nullptr, !turned);
    }
}

// Location-only mode keeps every date already: the choice changes nothing there, and the record
// says it did not apply.
TEST(DateTaken, LocationOnlyIsUnchangedByTheChoice) {
    TempDir dir;
    fs::path src = dir / "photo.jpg";
    qe::ExifBuilder e = camera_exif();
    write_bytes(src, qe::make_jpeg(16, 16, 1, 2, 3, &e));
    std::vector<Bytes> copies;
    for (bool keep : {false, true}) {
        qe::ScrubOptions o;
        o.mode = "gps_only";
        o.keep_date_taken = keep;
        auto r = qe::scrub(src, o);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_FALSE(r.keep_date_taken);
        copies.push_back(read_bytes(qe::path_from_utf8(r.out_path)));
    }
    EXPECT_EQ(copies[0], copies[1]);
}
