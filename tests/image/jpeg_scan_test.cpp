// The Huffman walk that proves a JPEG readable without decoding it: it must prove the layouts
// cameras write, leave everything else to libjpeg, and never call a file clean that libjpeg
// refuses.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "engine/formats/image/codecs.h"
#include "engine/formats/image/jpeg_scan.h"

namespace qi = quietfile::engine::image;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One recipe for encode(). The tables below fill it by position, so a field inserted in the middle
// would silently shift the values of the existing rows; add new ones at the end with a default.
struct Encoding {
    const char* name;
    int width, height;
    int components;  // 1 grey, 3 YCbCr, 4 CMYK
    int h0, v0;      // sampling of the first component (the others 1×1)
    int quality = 90;
    unsigned restart = 0;  // MCUs per interval
    bool optimize = false;
    bool progressive = false;
    bool arithmetic = false;
    bool separate_scans = false;  // one sequential scan per component
};

// `pub` must stay the first member: libjpeg passes back a pointer to it, and encode_failed casts
// that pointer to the whole struct to reach `jump`.
struct EncodeError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default ends the process. The jump
// goes back to the setjmp in encode().
[[noreturn]] void encode_failed(j_common_ptr c) {
    std::longjmp(reinterpret_cast<EncodeError*>(c->err)->jump, 1);
}

// Gradients with grain, so blocks carry many coefficients of varied sizes.
Bytes encode(const Encoding& e, unsigned seed = 1) {
    std::vector<JSAMPLE> px(std::size_t(e.width) * e.height * e.components);
    // A fixed generator with unsigned wrap-around, so the same recipe and seed give the same
    // pixels on each run.
    std::uint32_t s = seed * 2654435761u + 7;
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x)
            for (int c = 0; c < e.components; ++c) {
                s = s * 1664525u + 1013904223u;
                // The top five bits of `s` give 0 to 31, so the grain is -16 to 15 on a gradient
                // of 0 to 255. For x 10, y 5, c 1 the gradient is 70 + 15 + 50 = 135. Sums run
                // from -16 to 270 and are clamped below.
                const int v = (x * 7 + y * 3 + c * 50) % 256 + int(s >> 27) - 16;
                px[(std::size_t(y) * e.width + x) * e.components + c] = JSAMPLE(v < 0     ? 0
                                                                                : v > 255 ? 255
                                                                                          : v);
            }
    jpeg_compress_struct c;
    EncodeError err;
    std::memset(&c, 0, sizeof c);
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = encode_failed;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg keeps a pointer to this script until compression is finished, so it is declared out
    // here and not in the block that fills it. Four entries are enough for CMYK.
    jpeg_scan_info scans[4];
    // Set before the first libjpeg call that can fail. An error at any later step lands here, and
    // the caller gets an empty vector, for which scan_start() returns 0.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        std::free(out);
        ADD_FAILURE() << "encoding " << e.name << " failed";
        return {};
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(e.width);
    c.image_height = JDIMENSION(e.height);
    c.input_components = e.components;
    c.in_color_space = e.components == 1 ? JCS_GRAYSCALE : e.components == 4 ? JCS_CMYK : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. The call also resets quality,
    // sampling and coding options, so those must come after it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, e.quality, TRUE);
    c.comp_info[0].h_samp_factor = e.h0;
    c.comp_info[0].v_samp_factor = e.v0;
    for (int i = 1; i < c.num_components; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.restart_interval = e.restart;
    c.optimize_coding = e.optimize ? TRUE : FALSE;
    c.arith_code = e.arithmetic ? TRUE : FALSE;
    if (e.progressive) jpeg_simple_progression(&c);
    if (e.separate_scans) {
        for (int i = 0; i < c.num_components; ++i) {
            // Clearing the entry sets Ah and Al to 0. With coefficients 0 to 63 in one go, this is
            // an ordinary sequential scan and not a progressive one.
            scans[i] = {};
            scans[i].comps_in_scan = 1;
            scans[i].component_index[0] = i;
            scans[i].Ss = 0;
            scans[i].Se = 63;
        }
        c.scan_info = scans;
        c.num_scans = c.num_components;
    }
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &px[std::size_t(c.next_scanline) * e.width * e.components];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // jpeg_mem_dest makes `out` and `size` final when compression finishes, so they are read after
    // that. The buffer belongs to the caller, hence the copy and the free.
    Bytes jpeg(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return jpeg;
}

// Whether a check passes the file rather than throwing.
bool passes(void (*check)(quietfile::engine::ByteSpan), const Bytes& jpeg) {
    // A DecodeError is the one exception that counts as a refusal. Anything else passes through
    // and fails the test.
    try {
        check(jpeg);
        return true;
    } catch (const qi::DecodeError&) {
        return false;
    }
}
// The reference verdict: a full decode, against which the walk and the combined check are
// measured.
bool libjpeg_reads(const Bytes& jpeg) { return passes(qi::check_jpeg_by_decoding, jpeg); }
bool check_passes(const Bytes& jpeg) { return passes(qi::check_jpeg, jpeg); }

// Where the entropy-coded data of the (only) scan starts and the end-of-image marker stands.
std::size_t scan_start(const Bytes& j) {
    // Starts after the two-byte start-of-image marker. A segment's length counts its own two bytes
    // but not the marker, so the next one is at i + 2 + len. With a three-component scan header of
    // length 12, the data starts 14 bytes after its marker. Returns 0 when no scan is found, and
    // callers assert against that.
    for (std::size_t i = 2; i + 4 <= j.size();) {
        if (j[i] != 0xFF) return 0;
        const std::size_t len = std::size_t(j[i + 2]) << 8 | j[i + 3];
        if (j[i + 1] == 0xDA) return i + 2 + len;
        i += 2 + len;
    }
    return 0;
}

// Other tests pick rows by index, and RefusesHostileLayouts relies on row 1 being 64x48 at 4:2:0,
// so append new rows at the end. The 208x48 row has 13 × 3 = 39 MCUs: nine intervals of 4 and a
// last one of 3. That takes nine restart markers, whose numbers run 0 to 7 and then start again at
// 0.
const Encoding PROVED[] = {
    {"grey 33x17", 33, 17, 1, 1, 1},
    {"4:2:0 64x48", 64, 48, 3, 2, 2},
    {"4:4:4 odd size", 45, 29, 3, 1, 1},
    {"4:2:2", 50, 40, 3, 2, 1},
    {"4:4:0", 40, 50, 3, 1, 2},
    {"4:1:1", 70, 20, 3, 4, 1},
    {"CMYK", 24, 24, 4, 1, 1},
    {"quality 100", 48, 48, 3, 2, 2, 100},
    {"quality 20", 48, 48, 3, 2, 2, 20},
    {"optimised tables", 64, 64, 3, 2, 2, 90, 0, true},
    {"restart every MCU", 48, 32, 3, 2, 2, 90, 1},
    {"restart every 4, short last interval, numbers wrap", 208, 48, 3, 2, 2, 90, 4},
    {"restart with optimised tables", 64, 40, 1, 1, 1, 75, 3, true},
};

}  // namespace

TEST(JpegScan, ProvesTheSingleScanLayouts) {
    for (const auto& e : PROVED) {
        SCOPED_TRACE(e.name);
        const Bytes jpeg = encode(e);
        ASSERT_FALSE(jpeg.empty());
        // Checked first, so that a failed proof points at the walk and not at a bad test file.
        EXPECT_TRUE(libjpeg_reads(jpeg));
        EXPECT_TRUE(qi::jpeg_walk_proves_clean(jpeg));
    }
    // Fill bytes before the end-of-image marker are allowed.
    Bytes filled = encode(PROVED[1]);
    // The last two bytes are the end marker, so the fill goes directly in front of it.
    filled.insert(filled.end() - 2, {0xFF, 0xFF, 0xFF});
    EXPECT_TRUE(qi::jpeg_walk_proves_clean(filled));
}

TEST(JpegScan, LeavesOtherCodingsToTheDecoder) {
    const Encoding others[] = {
        {"progressive", 64, 48, 3, 2, 2, 90, 0, false, true},
        {"arithmetic", 64, 48, 3, 2, 2, 90, 0, false, false, true},
        {"one scan per component", 64, 48, 3, 2, 2, 90, 0, false, false, false, true},
    };
    for (const auto& e : others) {
        SCOPED_TRACE(e.name);
        const Bytes jpeg = encode(e);
        ASSERT_FALSE(jpeg.empty());
        // False from the walk means "not proved", not "damaged". The combined check must then
        // still accept the file by decoding it.
        EXPECT_FALSE(qi::jpeg_walk_proves_clean(jpeg));
        EXPECT_TRUE(check_passes(jpeg));
    }
}

// Every damage at every place of small scans: whatever the walk calls clean libjpeg reads
// without complaint, and the check's verdict is libjpeg's own.
TEST(JpegScan, NeverProvesWhatTheDecoderRefuses) {
    const Encoding sources[] = {PROVED[0], PROVED[1], PROVED[6], PROVED[10]};
    int refused = 0, proved_damaged = 0;
    for (const auto& e : sources) {
        SCOPED_TRACE(e.name);
        const Bytes jpeg = encode(e);
        const std::size_t start = scan_start(jpeg);
        ASSERT_GT(start, 0u);
        std::vector<Bytes> damaged;
        // Covers the scan data and the end marker too. A place adds five damaged files, and seven
        // more if it holds 0xFF.
        for (std::size_t i = start; i < jpeg.size(); ++i) {
            Bytes cut(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(i));  // cut short
            damaged.push_back(cut);
            for (int bit : {0, 3, 7}) {  // one bit flipped
                Bytes f = jpeg;
                f[i] ^= std::uint8_t(1u << bit);
                damaged.push_back(f);
            }
            Bytes extra = jpeg;  // a stray byte
            extra.insert(extra.begin() + std::ptrdiff_t(i), 0x5A);
            damaged.push_back(extra);
            if (jpeg[i] == 0xFF && i + 1 < jpeg.size()) {  // a marker or a stuffed byte changed
                // One of these values may equal the byte already there, such as 0x00 after a
                // stuffed 0xFF, so the list can contain undamaged copies.
                for (std::uint8_t m : {0x00, 0xD0, 0xD1, 0xD7, 0xD9, 0xC4, 0xFE}) {
                    Bytes f = jpeg;
                    f[i + 1] = m;
                    damaged.push_back(f);
                }
            }
        }
        for (std::size_t k = 0; k < damaged.size(); ++k) {
            const Bytes& d = damaged[k];
            const bool reads = libjpeg_reads(d);
            refused += !reads;
            if (qi::jpeg_walk_proves_clean(d)) {
                // Compared with the original because an unchanged copy must not count as proved
                // damage.
                proved_damaged += d != jpeg;
                // The rule runs one way: what the walk proves must be readable, but it may decline
                // a readable file.
                ASSERT_TRUE(reads) << "damaged at size " << d.size();
            }
            // The combined check runs on one file in eight. Most places add five files, and steps
            // of eight still reach all five kinds: 0, 8, 16, 24 and 32 leave 0, 3, 1, 4 and 2 when
            // divided by 5.
            if (k % 8 == 0) {
                ASSERT_EQ(check_passes(d), reads);
            }
        }
    }
    // The damage must be of the kind libjpeg notices, or the test shows nothing.
    EXPECT_GT(refused, 1000);
    // Some damage leaves a valid scan (a flipped value bit); those may be proved.
    EXPECT_GT(proved_damaged, 0);
}

TEST(JpegScan, RefusesHostileLayouts) {
    const Bytes jpeg = encode(PROVED[1]);
    const std::size_t start = scan_start(jpeg);
    // The layout is filled by hand to match the encoded file. At 4:2:0 an MCU is 16 × 16 pixels,
    // so 64 × 48 gives 4 × 3 = 12 MCUs of six blocks: four luma with table 0, then two chroma with
    // table 1.
    qi::JpegScanLayout good;
    good.mcus = (64 / 16) * (48 / 16);
    good.blocks = 6;
    good.dc_of_block = {0, 0, 0, 0, 1, 1};
    good.ac_of_block = {0, 0, 0, 0, 1, 1};
    // The tables come from the file's DHT segment.
    std::size_t at = 2;
    int ac_seen = 0;
    while (at + 4 <= jpeg.size() && jpeg[at + 1] != 0xDA) {
        const std::size_t len = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (jpeg[at + 1] == 0xC4) {
            // One DHT segment may hold several tables. A table is a class and id byte, 16 counts
            // and then its symbols, so the next one starts 17 + n bytes on.
            for (std::size_t p = at + 4; p < at + 2 + len;) {
                const int cls = jpeg[p] >> 4, id = jpeg[p] & 15;
                qi::JpegHuffTable t;
                int n = 0;
                // `p` is at the class and id byte, so jpeg[p + l] is the number of codes of length
                // l. The counts are indexed by that length, from 1, and their sum is the number of
                // symbols.
                for (int l = 1; l <= 16; ++l) n += t.counts[std::size_t(l)] = jpeg[p + std::size_t(l)];
                std::memcpy(t.symbols.data(), &jpeg[p + 17], std::size_t(n));
                (cls ? good.ac : good.dc)[std::size_t(id)] = t;
                // The class is 1 for AC and 0 for DC, so this counts the AC tables.
                ac_seen += cls;
                p += 17 + std::size_t(n);
            }
        }
        at += 2 + len;
    }
    ASSERT_EQ(ac_seen, 2);
    // The unchanged layout must pass, otherwise the refusals below could have some other cause.
    ASSERT_TRUE(qi::jpeg_scan_decodes_cleanly(jpeg, start, good));

    // Works on a copy of `good`, so the changes do not add up and a refusal belongs to the one
    // change named.
    auto refused = [&](const char* what, auto change) {
        qi::JpegScanLayout l = good;
        change(l);
        EXPECT_FALSE(qi::jpeg_scan_decodes_cleanly(jpeg, start, l)) << what;
    };
    refused("no blocks", [](auto& l) { l.blocks = 0; });
    refused("too many blocks", [](auto& l) { l.blocks = 11; });
    refused("no MCUs", [](auto& l) { l.mcus = 0; });
    // With 13 MCUs the data runs out before the last one. With 11, in the next case, scan data is
    // left over before the end marker.
    refused("one MCU too many", [](auto& l) { l.mcus += 1; });
    refused("one MCU too few", [](auto& l) { l.mcus -= 1; });
    refused("a table index past 3", [](auto& l) { l.ac_of_block[2] = 7; });
    refused("more than 256 codes", [](auto& l) { l.ac[0].counts[16] = 255; });
    // There are only four codes of two bits, so five cannot fit.
    refused("codes overflowing their length", [](auto& l) { l.dc[0].counts[2] = 5; });
    // Two codes of one bit are 0 and 1. The second consists of ones alone, which JPEG does not
    // allow as a code.
    refused("a code of all ones", [](auto& l) { l.dc[0].counts = {0, 2}; });
    refused("a DC symbol of 16 value bits", [](auto& l) { l.dc[0].symbols[3] = 16; });
    // Table 1 serves the chroma blocks, so it is needed and cannot be empty.
    refused("an empty table", [](auto& l) { l.ac[1].counts = {}; });
    refused("restart markers the data lacks", [](auto& l) { l.restart_interval = 2; });
    // A start at the end of the data, or past it, must be refused without reading. In the second
    // case an unsigned size minus start would wrap to a huge length.
    EXPECT_FALSE(qi::jpeg_scan_decodes_cleanly(jpeg, jpeg.size(), good));
    EXPECT_FALSE(qi::jpeg_scan_decodes_cleanly(jpeg, jpeg.size() + 1, good));
}

namespace {

// Where the entropy-coded data of the (only) scan ends: the first marker after its start that
// is not a restart marker.
std::size_t scan_end(const Bytes& j, std::size_t start) {
    // Steps over stuffed zeros (FF 00), fill bytes (FF FF) and restart markers: the mask 0xF8 maps
    // D0 to D7 onto D0. Without any other marker the end is the file size.
    for (std::size_t i = start; i + 1 < j.size(); ++i)
        if (j[i] == 0xFF && j[i + 1] != 0 && j[i + 1] != 0xFF && (j[i + 1] & 0xF8) != 0xD0) return i;
    return j.size();
}

// One damage at `at`: what it does to the file.
struct Damage {
    const char* name;
    // Returns a changed copy and leaves the input alone. `at` must lie inside the file, since some
    // of the damages index or erase there without a check.
    Bytes (*apply)(const Bytes&, std::size_t at);
};

// The split test looks for the name "none" to know which files are intact, so that name must stay.
const Damage DAMAGES[] = {
    {"none", [](const Bytes& j, std::size_t) { return j; }},
    {"bit 0 flipped",
     [](const Bytes& j, std::size_t at) {
         Bytes f = j;
         f[at] ^= 1;
         return f;
     }},
    {"bit 6 flipped",
     [](const Bytes& j, std::size_t at) {
         Bytes f = j;
         f[at] ^= 0x40;
         return f;
     }},
    {"byte removed",
     [](const Bytes& j, std::size_t at) {
         Bytes f = j;
         f.erase(f.begin() + std::ptrdiff_t(at));
         return f;
     }},
    {"byte added",
     [](const Bytes& j, std::size_t at) {
         Bytes f = j;
         f.insert(f.begin() + std::ptrdiff_t(at), 0x3C);
         return f;
     }},
    {"cut short",
     [](const Bytes& j, std::size_t at) { return Bytes(j.begin(), j.begin() + std::ptrdiff_t(at)); }},
    {"cut short, end marker kept",
     [](const Bytes& j, std::size_t at) {
         // The file ends with a proper end marker although its scan is short, so the missing data
         // has to be noticed from the MCU count.
         Bytes f(j.begin(), j.begin() + std::ptrdiff_t(at));
         f.insert(f.end(), {0xFF, 0xD9});
         return f;
     }},
    {"restart marker added",
     [](const Bytes& j, std::size_t at) {
         Bytes f = j;
         f.insert(f.begin() + std::ptrdiff_t(at), {0xFF, 0xD0});
         return f;
     }},
    {"stuffed 0xFF with fill bytes added",
     [](const Bytes& j, std::size_t at) {
         // Repeated 0xFF bytes followed by 00 stand for a single data byte of 0xFF, so a walk that
         // knows just the plain pair FF 00 would go wrong here.
         Bytes f = j;
         f.insert(f.begin() + std::ptrdiff_t(at), {0xFF, 0xFF, 0xFF, 0x00});
         return f;
     }},
    {"long run of fill bytes added",
     [](const Bytes& j, std::size_t at) {
         // The run is longer than the largest distance from the end tried below, 2100 bytes.
         Bytes run(3000, 0xFF);
         run.push_back(0x00);
         Bytes f = j;
         f.insert(f.begin() + std::ptrdiff_t(at), run.begin(), run.end());
         return f;
     }},
    {"run zeroed",
     [](const Bytes& j, std::size_t at) {
         Bytes f = j;
         // Stops at the end of the file. Near the end of the scan it also wipes out the end
         // marker.
         for (std::size_t i = at; i < f.size() && i < at + 64; ++i) f[i] = 0;
         return f;
     }},
};

}  // namespace

// Long scans are walked as two chains, the second from the middle; the verdict must be the walk
// in order's on every file, intact or damaged before, at, around and after the split, and
// near the end where the second chain pauses.
TEST(JpegScan, SplitWalkAgreesWithTheWalkInOrder) {
    const Encoding sources[] = {
        {"4:2:0", 512, 384, 3, 2, 2, 95},
        {"4:4:4", 384, 320, 3, 1, 1, 95},
        {"grey", 640, 480, 1, 1, 1, 98},
        {"4:2:2 optimised", 512, 384, 3, 2, 1, 95, 0, true},
        {"4:2:0, restart every 7 MCUs", 512, 384, 3, 2, 2, 95, 7},
        {"4:4:4, restart every MCU", 384, 320, 3, 1, 1, 95, 1},
        {"grey, restart every 100 MCUs", 640, 480, 1, 1, 1, 98, 100},
        {"small 4:2:0 (walked in order)", 64, 48, 3, 2, 2},
    };
    int proved = 0, refused = 0;
    for (const auto& e : sources) {
        SCOPED_TRACE(e.name);
        const Bytes jpeg = encode(e, 5);
        const std::size_t start = scan_start(jpeg);
        ASSERT_GT(start, 0u);
        const std::size_t end = scan_end(jpeg, start);
        const std::size_t len = end - start;
        // The large sources must be long enough to be split.
        if (e.width >= 384) {
            ASSERT_GE(len, std::size_t(40) << 10);
        }
        const std::size_t middle = start + len / 2;
        // The places cluster around the middle byte, where the second chain starts, with others
        // near both ends and at the quarters.
        std::vector<std::size_t> places = {start + 3, start + len / 4, middle - 2,  middle - 1,
                                           middle,    middle + 1,      middle + 50, start + 3 * len / 4,
                                           end - 1};
        // The length test keeps end - 2100 inside the scan.
        if (len > 3000)
            for (std::size_t back : {2100u, 1100u, 1030u, 1024u, 1000u, 900u, 30u})
                places.push_back(end - back);
        for (const Damage& d : DAMAGES) {
            for (std::size_t at : places) {
                SCOPED_TRACE(std::string(d.name) + " at " + std::to_string(at - start) + " of " +
                             std::to_string(len));
                const Bytes f = d.apply(jpeg, at);
                const bool in_order = qi::jpeg_walk_in_order_proves_clean(f);
                const bool split = qi::jpeg_walk_proves_clean(f);
                // Equality is demanded both ways, so the split walk may neither prove more nor
                // less than the walk in order.
                ASSERT_EQ(split, in_order);
                if (split) {
                    ++proved;
                    // Agreement alone would miss a mistake that both walks share, so a proof is
                    // also held against a full decode. A refusal is not, since the walk may
                    // decline a readable file.
                    ASSERT_TRUE(libjpeg_reads(f));
                } else {
                    ++refused;
                }
                if (std::string(d.name) == "none") {
                    // Intact files must be proved, or two walks that refused everything would
                    // agree as well.
                    ASSERT_TRUE(split);
                }
            }
        }
    }
    // Both verdicts must occur, or the agreement shows nothing.
    EXPECT_GT(proved, 100);
    EXPECT_GT(refused, 300);
}
