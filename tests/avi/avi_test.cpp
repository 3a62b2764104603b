// AVI files from ffmpeg with a camera's chunks written into their reserved space, judged by
// ffprobe; and the shapes ffmpeg does not write, built here byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/formats/avi/avi.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace avi = quietfile::engine::avi;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using quietfile::testing::read_bytes;
using quietfile::testing::run_command;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// The single quotes let the shell take a path with spaces as one word, so the path itself must
// hold no single quote.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// A failing command is recorded and the test goes on with whatever was printed: ASSERT needs a
// function that returns void, and this one returns the output.
std::string run(const std::string& cmd) {
    std::string out;
    EXPECT_EQ(run_command(cmd, &out), 0) << cmd;
    return out;
}

bool contains(const Bytes& hay, const std::string& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// at() throws when the four bytes run past the end. The top byte is made unsigned before the
// shift, since 0x80 or more moved up by 24 would reach the sign bit of an int.
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | std::uint32_t(b.at(at + 3)) << 24;
}

void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = std::uint8_t(v >> (8 * i));
}

// The id must be four characters; the resize then makes room for the size field. chunk("INAM",
// "odd") stores size 3 and takes 12 bytes: 8 of header, 3 of data and 1 of padding.
Bytes chunk(const std::string& id, const std::string& data) {
    Bytes b(id.begin(), id.end());
    b.resize(8);
    put_le32(b, 4, std::uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    // The pad byte keeps the next chunk on an even offset and is not counted in the stored size.
    if (data.size() & 1) b.push_back(0);
    return b;
}

// The four type characters count as data, so a list without children has size 4 and takes 12
// bytes.
Bytes list(const std::string& kind, const std::string& type, const Bytes& children) {
    return chunk(kind, type + std::string(children.begin(), children.end()));
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes `first` at the start of the JUNK chunk at `at` and a JUNK chunk holding `text` after
// it, in exactly the bytes the old chunk took.
void split_junk(Bytes& file, std::size_t at, const Bytes& first, const std::string& text) {
    std::uint32_t size = le32(file, at + 4);
    // Sizes are unsigned, so without this check a chunk that is too small would wrap the remaining
    // size and write past its end. A failure here returns from the helper only, with the file
    // unchanged.
    ASSERT_GE(size, first.size() + 8 + text.size());
    std::copy(first.begin(), first.end(), file.begin() + std::ptrdiff_t(at));
    std::size_t rest = at + first.size();
    std::memcpy(file.data() + rest, "JUNK", 4);
    // This comes to the old size less first.size(): a 38-byte chunk put into a JUNK of 248 leaves
    // a JUNK of 210 that ends where the old one did.
    put_le32(file, rest + 4, std::uint32_t(at + 8 + size - rest - 8));
    std::fill(file.begin() + std::ptrdiff_t(rest + 8), file.begin() + std::ptrdiff_t(at + 8 + size), 0);
    std::copy(text.begin(), text.end(), file.begin() + std::ptrdiff_t(rest + 8));
}

// Offsets of the JUNK chunks ffmpeg reserves: the first inside a stream list and the first at
// the top level, found by walking the RIFF lists.
void find_junks(const Bytes& f, std::size_t& in_stream, std::size_t& top) {
    // Zero stands for not found, which is unambiguous because a RIFF file has its own header at
    // offset 0.
    in_stream = top = 0;
    auto walk = [&](auto&& self, std::size_t p, std::size_t end, int depth) -> void {
        while (p + 8 <= end) {
            std::string id(f.begin() + std::ptrdiff_t(p), f.begin() + std::ptrdiff_t(p + 4));
            std::uint32_t n = le32(f, p + 4);
            std::string type = id == "LIST" || id == "RIFF" ? std::string(f.begin() + std::ptrdiff_t(p + 8),
                                                                          f.begin() + std::ptrdiff_t(p + 12))
                                                            : "";
            if (id == "JUNK" && depth == 2 && !in_stream) in_stream = p;
            // Depth 0 holds the RIFF chunks themselves, so depth 1 is directly inside one. The
            // size floor leaves ample room for what the test puts here: 34 bytes of IDIT chunk, 8
            // of JUNK header and 31 of text.
            if (id == "JUNK" && depth == 1 && !top && n > 200) top = p;
            // Children start after the type, 12 bytes in. The media list is stepped over whole, so
            // no frame is searched for chunks.
            if (!type.empty() && type != "movi") self(self, p + 12, p + 8 + n, depth + 1);
            p += 8 + n + (n & 1);
        }
    };
    walk(walk, 0, f.size(), 0);
}

// Stream copy hashes the packets as stored, without decoding, so a changed media byte shows even
// if the picture would look the same.
std::string streams_md5(const fs::path& p) {
    return run("ffmpeg -hide_banner -loglevel error -i " + q(p) + " -map 0 -c copy -f md5 - 2>/dev/null");
}

}  // namespace

TEST(AviFiles, CameraChunksAndTheInfoListGoAndTheMediaStays) {
    if (run_command("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    fs::path made = dir / "made.avi", src = dir / "camera.avi";
    ASSERT_EQ(run_command(
                  "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=duration=1:size=64x48:rate=10 "
                  "-f lavfi -i sine=duration=1 -c:v mjpeg -c:a pcm_s16le -metadata title='Beach day' "
                  "-metadata artist='Jane Roe' -metadata comment='hush now' -metadata date=2024-05-31 "
                  "-metadata:s:v:0 title='Janes camera' " +
                  q(made) + " >/dev/null 2>&1"),
              0);
    Bytes file = read_bytes(made);
    std::size_t in_stream, top;
    find_junks(file, in_stream, top);
    // Both offsets must be real before the splits, or the RIFF header would be overwritten.
    ASSERT_NE(in_stream, 0u);
    ASSERT_NE(top, 0u);
    // The explicit length keeps the zero bytes; built from the literal alone, the string would end
    // at the first one and be empty. Its 29 bytes are odd, so the chunk is padded to 38.
    split_junk(file, in_stream, chunk("strd", std::string("\x00\x00PENTAX Optio WG-2 Ver 1.00\0", 29)), "");
    split_junk(file, top, chunk("IDIT", std::string("MON MAY 31 11:33:20 2024\n\0", 26)),
               std::string("CASIO COMPUTER CO.,LTD.\0EX-Z750", 31));
    write_bytes(src, file);
    // The redirections work in this order: errors go to the captured output first, then normal
    // output is dropped. Empty output shows the edited file still reads well, so a later complaint
    // comes from the scrub.
    ASSERT_EQ(run("ffprobe -v error -show_format -show_streams " + q(src) + " 2>&1 >/dev/null"), "");

    auto before = qe::inspect(src);
    ASSERT_TRUE(before.ok) << before.message;
    std::vector<std::string> shown;
    for (auto& f : before.fields) shown.push_back(f.key + "=" + f.value);
    // Prefixes are compared because the Software value goes on after Lavf. The zero byte between
    // the Casio maker and model is shown as a space.
    for (std::string s :
         {"Artist=Jane Roe", "Software=Lavf", "Date taken=MON MAY 31 11:33:20 2024",
          "Camera data=PENTAX Optio WG-2 Ver 1.00", "Camera data=CASIO COMPUTER CO.,LTD. EX-Z750",
          "Track name=Janes camera", "Title=Beach day"})
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](auto& v) { return v.starts_with(s); })) << s;

    auto r = qe::scrub(src);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(fs::file_size(r.out_path), fs::file_size(src));
    EXPECT_EQ(run("ffprobe -v error -show_format -show_streams " + q(r.out_path) + " 2>&1 >/dev/null"), "");
    std::string md5 = streams_md5(src);
    // Two failed runs would give equal empty hashes, so the comparison needs this first.
    EXPECT_NE(md5, "");
    EXPECT_EQ(streams_md5(r.out_path), md5);
    Bytes clean = read_bytes(r.out_path);
    // The chunk names are searched for as well as the values, so emptying a chunk but leaving its
    // id is not enough.
    for (std::string s : {"Beach day", "Jane Roe", "hush now", "2024", "Janes camera", "Lavf", "PENTAX",
                          "CASIO", "INFO", "IDIT", "strd"})
        EXPECT_FALSE(contains(clean, s)) << s << " is left";
    std::string tags =
        run("ffprobe -v error -show_entries format_tags:stream_tags -of flat " + q(r.out_path));
    EXPECT_EQ(tags, "");
    auto after = qe::inspect(r.out_path);
    ASSERT_TRUE(after.ok) << after.message;
    EXPECT_TRUE(after.fields.empty()) << after.fields.size() << " findings left";

    // AVI has no place for a location: location-only mode copies the file as it is.
    qe::ScrubOptions gps;
    gps.mode = "gps_only";
    auto g = qe::scrub(src, gps);
    ASSERT_TRUE(g.ok) << g.message;
    EXPECT_EQ(read_bytes(g.out_path), read_bytes(src));
}

TEST(AviWalk, ExtensionsPaddingAndCutShortFiles) {
    // An odd-sized item and its pad byte, a second RIFF that extends the file, its camera text
    // in a JUNK chunk after the media, and a first RIFF whose size claims more than the file holds.
    Bytes info =
        list("LIST", "INFO", cat({chunk("INAM", "odd"), chunk("IART", std::string("Jane Roe\0", 9))}));
    // The frame data begins with JUNK to show that media bytes are not taken for a chunk, and its
    // nine bytes need a pad.
    Bytes movi = list("LIST", "movi", chunk("00dc", "JUNKframe"));
    Bytes first =
        list("RIFF", "AVI ", cat({list("LIST", "hdrl", chunk("avih", std::string(56, '\0'))), info, movi}));
    Bytes second = list("RIFF", "AVIX", cat({movi, chunk("JUNK", std::string("\0\0NIKON D5300\0", 14))}));
    Bytes file = cat({first, second});
    auto read = [&](const Bytes& f) {
        // The reader gives a short count at the end of the data and 0 beyond it. It holds a
        // reference, so the bytes must outlive it.
        return avi::ReadAt([&f](std::uint64_t off, void* buf, std::size_t n) -> std::size_t {
            if (off >= f.size()) return 0;
            n = std::min<std::size_t>(n, f.size() - std::size_t(off));
            std::memcpy(buf, f.data() + off, n);
            return n;
        });
    };
    auto plan = avi::analyse(read(file), file.size(), avi::Mode::everything);
    std::vector<std::string> shown;
    for (auto& f : plan.fields) shown.push_back(f.key + "=" + f.value);
    EXPECT_EQ(shown, (std::vector<std::string>{"Title=odd", "Artist=Jane Roe", "Camera data=NIKON D5300"}));
    Bytes clean = file;
    // The plan was made from file, so it is applied to an exact copy of it.
    avi::apply(plan, clean);
    EXPECT_TRUE(avi::analyse(read(clean), clean.size(), avi::Mode::reveal).fields.empty());
    // The media list is last in the first RIFF: 160 bytes less its own 30 puts it at 130. Finding
    // it there shows it neither changed nor moved; if it were absent, the search would give the
    // file's size.
    EXPECT_EQ(std::search(clean.begin(), clean.end(), movi.begin(), movi.end()) - clean.begin(),
              std::ptrdiff_t(first.size() - movi.size()));
    EXPECT_FALSE(contains(clean, "NIKON"));

    // The RIFF still claims 152 bytes after its header but only 148 follow. The cut falls in the
    // media, so both INFO items before it must still be found.
    Bytes cut(first.begin(), first.end() - 4);
    EXPECT_EQ(avi::analyse(read(cut), cut.size(), avi::Mode::reveal).fields.size(), 2u);
    // A RIFF header alone does not make an AVI: the type after it decides, both for analyse and
    // for sniff.
    Bytes wave = list("RIFF", "WAVE", {});
    EXPECT_THROW(avi::analyse(read(wave), wave.size(), avi::Mode::reveal), qe::Unreadable);
    EXPECT_FALSE(avi::sniff(wave));
    EXPECT_TRUE(avi::sniff(file));
}
