// A file is read as what its content is, whatever its name says: the reveal notes a name that
// does not fit, the clean copy keeps the source's name, and content no format knows keeps the
// answer its extension gives.
#include <gtest/gtest.h>

#include <optional>

#include "engine/engine.h"
#include "engine/formats/image/containers.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/image_fixture.h"
#include "engine/formats/office/office.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using qe::Bytes;
using quietfile::testing::stored_zip;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

Bytes png_with_text() {
    Bytes png(qe::image::PNG_SIGNATURE.begin(), qe::image::PNG_SIGNATURE.end());
    // One grey pixel: width, height, depth 8, grey, deflate, no filter, no interlace.
    qe::image::put_chunk(png, "IHDR", Bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0});
    qe::image::put_chunk(png, "tEXt", Bytes{'A', 'u', 't', 'h', 'o', 'r', 0, 'A', 'n', 'n'});
    qe::image::put_chunk(png, "IDAT", Bytes{0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01});
    qe::image::put_chunk(png, "IEND", Bytes{});
    return png;
}

Bytes mp3_with_title() {
    Bytes frame{'T', 'I', 'T', '2', 0, 0, 0, 5, 0, 0, 3, 'S', 'o', 'n', 'g'};
    Bytes tag{'I', 'D', '3', 3, 0, 0, 0, 0, 0, std::uint8_t(frame.size())};
    tag.insert(tag.end(), frame.begin(), frame.end());
    Bytes audio{0xFF, 0xFB, 0x90, 0x64};
    audio.resize(417, 0);
    tag.insert(tag.end(), audio.begin(), audio.end());
    return tag;
}

// An ID3v2 tag longer than the bytes a format is told by (padding, as taggers leave for cover
// art), then `body`.
Bytes behind_long_id3(const Bytes& body) {
    Bytes frame{'T', 'I', 'T', '2', 0, 0, 0, 5, 0, 0, 3, 'S', 'o', 'n', 'g'};
    const std::size_t size = 3000;  // as a syncsafe number: 23 * 128 + 56
    Bytes tag{'I', 'D', '3', 3, 0, 0, 0, 0, 23, 56};
    tag.insert(tag.end(), frame.begin(), frame.end());
    tag.resize(10 + size, 0);
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

Bytes flac_body() {
    // The marker and a last STREAMINFO block: 16-bit blocks, 44.1 kHz, stereo, 16 bits.
    Bytes flac{'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0, 0x10, 0};
    flac.resize(8 + 10, 0);
    Bytes rate{0x0A, 0xC4, 0x42, 0xF0};
    flac.insert(flac.end(), rate.begin(), rate.end());
    flac.resize(8 + 34, 0);
    flac.insert(flac.end(), {0xFF, 0xF8, 0x69, 0x08, 0, 0});
    return flac;
}

}  // namespace

TEST(ContentFirst, FormatByContentThenByExtension) {
    TempDir dir;
    Bytes jpeg = qe::make_jpeg(8, 8, 200, 10, 10);
    Bytes bmp_like{'B', 'M', 38, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0};
    bmp_like.resize(38, 0);
    Bytes jpeg_start_only{0xFF, 0xD8, 0xFF, 0xE0, 0, 0};
    Bytes mp3 = mp3_with_title();
    Bytes plain_zip = stored_zip({{"notes.txt", Bytes{'h', 'i'}}});
    Bytes docx = [&] {
        qe::_make_min_docx(dir / "made.docx");
        return quietfile::testing::read_bytes(dir / "made.docx");
    }();
    jpeg_start_only.insert(jpeg_start_only.end(), mp3.begin() + 10, mp3.end());
    struct Case {
        const char* name;
        Bytes data;
        std::string category;             // of the record
        std::optional<std::string> note;  // the Other row, when the name does not fit
        std::string message;              // a failed reading's message; empty when it reads
    } cases[] = {
        {"photo.jpg", png_with_text(), "image", "The file is a PNG picture named .jpg", ""},
        {"photo.png", jpeg, "image", "The file is a JPEG picture named .png", ""},
        {"song.m4a", mp3, "av", "The file is a compressed audio file (MP3 or AAC) named .m4a", ""},
        {"same kind.JPEG", jpeg, "image", std::nullopt, ""},
        {"pair.mpo", jpeg, "image", std::nullopt, ""},
        // Content that no format knows is answered by its extension, as it always was.
        {"bitmap.jpg", bmp_like, "image", std::nullopt, "Quietfile couldn't open this image."},
        {"bitmap.docx", bmp_like, "office", std::nullopt,
         "Quietfile couldn't open this Office file (Not a zip archive)."},
        // Only the first bytes look like a photo: the extension's reader takes it.
        {"sound.mp3", jpeg_start_only, "av", std::nullopt, ""},
        // Behind a leading tag longer than the first bytes: what follows the tag tells.
        {"tagged.flac", behind_long_id3(flac_body()), "av", std::nullopt, ""},
        {"tagged flac.mp3", behind_long_id3(flac_body()), "av", "The file is a FLAC audio file named .mp3",
         ""},
        {"tagged.mp3", behind_long_id3(Bytes(mp3.begin() + 25, mp3.end())), "av", std::nullopt, ""},
        // A plain archive's content yields to an extension that names another format, so a
        // document or picture is never read or cleaned as a mere archive.
        {"plain.zip", plain_zip, "archive", std::nullopt, ""},
        {"notes.docx", plain_zip, "office", std::nullopt, ""},
        {"notes.jpg", plain_zip, "image", std::nullopt, "Quietfile couldn't open this image."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / c.name, c.data);
        auto r = qe::inspect(dir / c.name);
        EXPECT_EQ(r.category, c.category);
        if (!c.message.empty()) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.message, c.message);
            continue;
        }
        ASSERT_TRUE(r.ok) << r.message;
        auto note =
            std::find_if(r.fields.begin(), r.fields.end(), [](auto& f) { return f.key == "File type"; });
        if (c.note) {
            ASSERT_NE(note, r.fields.end());
            EXPECT_EQ(note->group, "Other");
            EXPECT_EQ(note->value, *c.note);
            EXPECT_FALSE(note->sensitive);
        } else {
            EXPECT_EQ(note, r.fields.end());
        }

        // The clean copy is made as the content's format and keeps the source's name.
        qe::ScrubOptions opts;
        opts.out_dir = (dir / "out").string();
        std::filesystem::create_directories(dir / "out");
        auto s = qe::scrub(dir / c.name, opts);
        ASSERT_TRUE(s.ok) << s.message;
        auto [stem, ext] = qe::split_stem_ext(dir / c.name);
        EXPECT_EQ(s.out_name, stem + " (scrubbed)" + ext);
        auto after = qe::inspect(s.out_path);
        EXPECT_TRUE(after.ok) << after.message;
        EXPECT_EQ(after.category, r.category);
        for (auto& f : after.fields) EXPECT_TRUE(f.group == "Other" || f.group == "Timestamps") << f.key;
        std::filesystem::remove(s.out_path);
    }
    // An Office package's content is its own and beats the archive's extension.
    write_bytes(dir / "report.zip", docx);
    auto choice = qe::format_of_file(dir / "report.zip");
    ASSERT_NE(choice.format, nullptr);
    EXPECT_EQ(choice.format->id, "office");
    // Nor is a book or an OpenDocument file (first member "mimetype") ever taken for a plain
    // archive by its content, whatever formats claim them.
    auto text = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
    Bytes epub =
        stored_zip({{"mimetype", text("application/epub+zip")}, {"META-INF/container.xml", text("<c/>")}});
    for (const char* name : {"book.epub", "letter.odt"}) {
        write_bytes(dir / name, epub);
        auto other = qe::format_of_file(dir / name).format;
        EXPECT_TRUE(!other || other->id != "zip") << name;
    }
}

// A container's member goes through the table in memory: by its content first, by its name's
// extension next, and to nothing when no format that reads bytes takes it.
TEST(ContentFirst, MembersAreReadAndCleanedInMemory) {
    qe::ExifBuilder exif;
    exif.gps_position(48.85, 2.35).ascii(qe::ExifBuilder::Dir::Primary, 315, "Ann");
    Bytes jpeg = qe::make_jpeg(8, 8, 10, 200, 10, &exif);
    auto has_location = [](const std::vector<qe::Field>& fields) {
        return std::any_of(fields.begin(), fields.end(), [](auto& f) { return f.group == "Location"; });
    };
    EXPECT_TRUE(has_location(qe::read_member(jpeg, ".png")));
    auto clean = qe::clean_member(jpeg, ".png", {});
    ASSERT_TRUE(clean);
    EXPECT_FALSE(has_location(qe::read_member(*clean, ".jpg")));
    EXPECT_TRUE(qe::read_member(*clean, ".jpg").empty());

    Bytes unknown{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    EXPECT_TRUE(qe::read_member(unknown, ".jpg").empty());
    EXPECT_FALSE(qe::clean_member(unknown, ".jpg", {}));
    // A format that reads only files takes no member.
    Bytes pdf(qe::as_bytes("%PDF-1.4\n%%EOF\n").begin(), qe::as_bytes("%PDF-1.4\n%%EOF\n").end());
    EXPECT_FALSE(qe::clean_member(pdf, ".png", {}));
}
