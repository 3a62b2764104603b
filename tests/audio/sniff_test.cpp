// Each type is told by its first bytes, and by no other type's test.
#include <gtest/gtest.h>

#include "engine/formats/audio/audio.h"
#include "engine/formats/id3/id3.h"

namespace qe = quietfile::engine;
namespace qa = quietfile::engine::audio;
using qe::Bytes;
using namespace std::literals;

// Every sample goes through all four sniffers, and each must answer exactly as the sample's type
// says. A sniffer that claims a neighbour's format therefore fails here just like one that misses
// its own.
TEST(AudioSniff, EachTypeByItsFirstBytes) {
    auto head = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
    Bytes flac = qa::flac_file({}, Bytes{0xFF, 0xF8});
    Bytes tagged_flac = qe::id3_tag(qe::_text("TPE1", "A"));
    qe::put(tagged_flac, flac);
    // Cut to 16 bytes, the tag still declares a length of more than 5000, so what comes after it
    // cannot be seen and no sniffer may claim the file.
    Bytes big_tag = qe::id3_tag(qe::_text("TPE1", std::string(5000, 'a')));  // past the bytes given
    big_tag.resize(16);
    struct Case {
        const char* name;
        Bytes data;
        int type;  // 0 FLAC, 1 Ogg, 2 WAV, 3 AIFF, -1 none
    };
    // The sv suffix keeps the NUL bytes inside the literals. The FORM literals are split because
    // \x20 followed directly by A would be read as one longer hex escape.
    const Case cases[] = {
        {"flac", flac, 0},
        {"flac behind ID3", tagged_flac, 0},
        {"ID3 header alone", big_tag, -1},  // as an MP3's tag starts
        {"ogg", qa::ogg_page(1, 0, 0, 2, {head("OpusHead"sv)}), 1},
        {"riff", head("RIFF\x24\0\0\0WAVEfmt "sv), 2},
        {"rf64", head("RF64\xff\xff\xff\xffWAVEds64"sv), 2},
        {"aiff",
         head("FORM\0\0\0\x20"
              "AIFFCOMM"sv),
         3},
        {"aifc",
         head("FORM\0\0\0\x20"
              "AIFCFVER"sv),
         3},
        {"avi",
         head("RIFF\x24\0\0\0"
              "AVI LIST"sv),
         -1},
        {"mp3 frame", Bytes{0xFF, 0xFB, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1},
        {"ID3 before MP3 audio",
         [] {
             // The same tag as in front of the FLAC sample, so only the bytes behind it can decide
             // the answer.
             Bytes b = qe::id3_tag(qe::_text("TPE1", "A"));
             qe::put(b, Bytes{0xFF, 0xFB, 0x90, 0});
             return b;
         }(),
         -1},
        {"short", head("fLa"sv), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qe::ByteSpan b(c.data);
        EXPECT_EQ(qa::sniff_flac(b), c.type == 0);
        EXPECT_EQ(qa::sniff_ogg(b), c.type == 1);
        EXPECT_EQ(qa::sniff_wav(b), c.type == 2);
        EXPECT_EQ(qa::sniff_aiff(b), c.type == 3);
    }
}
