// The Huffman walk over a baseline scan. Bits are read straight from the file: eight bytes at a
// time while none of them is 0xFF, byte by byte through the stuffing and up to a marker
// otherwise. A code is looked up by its first FAST_BITS bits, which resolve nearly every code of
// a photo, often two or three at once; longer ones are found length by length as libjpeg does.
#include "engine/formats/image/jpeg_scan.h"

#include <cstring>
#include <memory>

namespace quietfile::engine::image {
namespace {

constexpr unsigned FAST_BITS = 12;

// A move: the bits to take (low 6 bits, so a shift needs no mask) and how far they move the
// coefficient index (next 7 bits; 64 ends the block). A fast entry, looked up by the next
// FAST_BITS bits, holds two moves and a bound:
//   bits 0-12   the whole codes that follow one another within the FAST_BITS, each with its
//               value, when there are at least two; else the first code alone
//   bits 13-25  the first code alone with its value; 0 when the code is longer than FAST_BITS
//   bits 26-31  how far all codes of the group but the last move the index (0 without a group):
//               the group may be taken only when the index stays below 64 before the last, or
//               the codes after a block's last coefficient would be read with its table
// AC codes of a photo are mostly two to six bits with their values, so one lookup often takes
// two or three of them.
constexpr unsigned MOVE_BITS = 13;
inline unsigned move_bits(std::uint32_t move) { return move & 63; }
inline unsigned move_step(std::uint32_t move) { return (move >> 6) & 127; }

struct Table {
    std::uint32_t fast[1u << FAST_BITS];
    std::int32_t max_code[18];  // the largest code of each length, -1 when none
    std::int32_t offset[18];    // symbol index of the first code of each length, minus that code
    std::uint8_t symbols[256];
};

unsigned step_of(std::uint8_t symbol, bool dc) {
    if (dc) return 0;
    const unsigned run = symbol >> 4;
    return (symbol & 15) ? run + 1 : (run == 15 ? 16 : 64);
}

std::uint32_t single(unsigned length, std::uint8_t symbol, bool dc) {
    return (length + (symbol & 15u)) | (step_of(symbol, dc) << 6);
}

// Builds a table with the checks libjpeg makes of one: at most 256 codes, every code fitting its
// length and none all ones, and DC symbols of at most 15 value bits.
bool build(const JpegHuffTable& t, bool dc, Table& out) {
    unsigned total = 0;
    for (unsigned l = 1; l <= 16; ++l) total += t.counts[l];
    if (total > 256) return false;
    if (dc)
        for (unsigned i = 0; i < total; ++i)
            if (t.symbols[i] > 15) return false;
    // The code length of each fast entry and the groups, while the entries hold single codes.
    static thread_local std::uint8_t code_len[1u << FAST_BITS];
    static thread_local std::uint32_t group[1u << FAST_BITS];
    std::memset(out.fast, 0, sizeof out.fast);
    std::memset(code_len, 0, sizeof code_len);
    std::memcpy(out.symbols, t.symbols.data(), sizeof out.symbols);
    std::uint32_t code = 0;
    unsigned p = 0;
    for (unsigned l = 1; l <= 16; ++l) {
        const unsigned n = t.counts[l];
        if (n == 0) {
            out.max_code[l] = -1;
            out.offset[l] = 0;
        } else {
            out.offset[l] = std::int32_t(p) - std::int32_t(code);
            for (unsigned i = 0; i < n; ++i, ++p, ++code) {
                if (code >= (1u << l)) return false;
                if (l <= FAST_BITS) {
                    const std::uint32_t first = code << (FAST_BITS - l);
                    for (std::uint32_t j = 0; j < (1u << (FAST_BITS - l)); ++j) {
                        out.fast[first + j] = single(l, t.symbols[p], dc);
                        code_len[first + j] = std::uint8_t(l);
                    }
                }
            }
            out.max_code[l] = std::int32_t(code - 1);
        }
        // The next code must still fit: no code is all ones.
        if (code >= (1u << l)) return false;
        code <<= 1;
    }
    out.max_code[17] = 0x7fffffff;
    out.offset[17] = 0;

    constexpr std::uint32_t mask = (1u << FAST_BITS) - 1;
    for (std::uint32_t i = 0; i <= mask; ++i) {
        const std::uint32_t first = out.fast[i];
        unsigned pos = 0, codes = 0, step = 0, before_last = 0;
        while (!dc) {
            const std::uint32_t at = (i << pos) & mask;
            const unsigned len = code_len[at];
            const unsigned bits = move_bits(out.fast[at]);
            // The code and its value must lie wholly within the bits looked up.
            if (len == 0 || len > FAST_BITS - pos || bits > FAST_BITS - pos) break;
            const unsigned s = move_step(out.fast[at]);
            before_last = step;
            step += s;
            pos += bits;
            ++codes;
            if (s == 64 || step >= 64) break;
        }
        group[i] = codes >= 2 ? pos | (step << 6) | (before_last << (2 * MOVE_BITS)) : first;
    }
    for (std::uint32_t i = 0; i <= mask; ++i) out.fast[i] = group[i] | (out.fast[i] << MOVE_BITS);
    return true;
}

inline std::uint64_t load_be64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// The entropy-coded bits of one restart interval, from `next` up to the marker that ends it.
// Past the marker (or the end of the file) it gives zero bits and counts them in `pad`.
struct Bits {
    const std::uint8_t* s;
    std::size_t size;
    std::size_t next;       // the first byte not yet loaded
    std::uint64_t acc = 0;  // the coming bits, first at the top
    unsigned count = 0;     // how many of them are loaded
    unsigned pad = 0;       // zero bytes loaded past the data
    bool stopped = false;   // `next` is at the marker (or the end)

    Bits(ByteSpan data, std::size_t at) : s(data.data()), size(data.size()), next(at) {}

    void refill() {
        if (!stopped && size - next >= 8) {
            const std::uint64_t v = load_be64(s + next);
            const std::uint64_t x = ~v;  // a 0xFF byte of v is a zero byte of x
            if (!((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull)) {
                acc |= v >> count;
                next += (63 - count) >> 3;
                count |= 56;
                return;
            }
        }
        refill_bytes();
    }

    void refill_bytes() {
        while (count <= 56) {
            std::uint64_t byte = 0;
            if (!stopped && next < size && s[next] != 0xFF) {
                byte = s[next++];
            } else if (!stopped && next < size) {
                std::size_t j = next + 1;
                while (j < size && s[j] == 0xFF) ++j;  // fill bytes
                if (j < size && s[j] == 0) {           // a stuffed 0xFF
                    byte = 0xFF;
                    next = j + 1;
                } else {
                    stopped = true;
                }
            } else {
                stopped = true;
            }
            if (stopped) ++pad;
            acc |= byte << (56 - count);
            count += 8;
        }
    }

    bool overrun() const { return std::uint64_t(pad) * 8 > count; }
    // The data bits loaded and not taken, when none past the data was taken.
    unsigned unused() const { return count - pad * 8; }
};

// The code that no fast entry holds, found length by length, as a move (the bits it and its
// value take, and its step); 0 for a bit pattern that is no code.
std::uint32_t decode_long(std::uint64_t acc, const Table& t, bool dc) {
    const std::uint32_t peek = std::uint32_t(acc >> 48);
    for (unsigned l = FAST_BITS + 1; l <= 16; ++l) {
        const std::int32_t code = std::int32_t(peek >> (16 - l));
        if (code <= t.max_code[l]) return single(l, t.symbols[(code + t.offset[l]) & 0xFF], dc);
    }
    return 0;
}

enum class Step { ok, bad_code, crossed };

// One MCU's codes. Unless `careful`, a group is taken whatever the index, and the MCU reports
// having crossed a block's end inside one, or meeting a bad code (which may follow from that):
// the caller walks it again carefully.
template <bool careful>
Step walk_mcu(Bits& bits, unsigned blocks, const Table* const* dc_of, const Table* const* ac_of) {
    std::uint32_t over = 0;
    for (unsigned b = 0; b < blocks; ++b) {
        if (bits.count < 32) bits.refill();
        std::uint32_t move = dc_of[b]->fast[bits.acc >> (64 - FAST_BITS)];
        if (!move && !(move = decode_long(bits.acc, *dc_of[b], true)))
            return careful ? Step::bad_code : Step::crossed;
        bits.acc <<= move_bits(move);
        bits.count -= move_bits(move);
        const Table& ac = *ac_of[b];
        for (unsigned k = 1; k < 64;) {
            if (bits.count < 32) bits.refill();
            move = ac.fast[bits.acc >> (64 - FAST_BITS)];
            if (careful) {
                if (k + (move >> (2 * MOVE_BITS)) >= 64) move >>= MOVE_BITS;
            } else {
                over |= k + (move >> (2 * MOVE_BITS));  // below 128; 64 or more sets bit 6
            }
            // A bad code after a group ran past a block's end is no fault of the data.
            if (!move_bits(move) && !(move = decode_long(bits.acc, ac, false)))
                return careful ? Step::bad_code : Step::crossed;
            // The shift masks its count itself, which keeps the mask off the chain of lookups.
            bits.acc <<= (move & 63);
            bits.count -= move_bits(move);
            k += move_step(move);
        }
    }
    return (over & 64) ? Step::crossed : Step::ok;
}

}  // namespace

bool jpeg_scan_decodes_cleanly(ByteSpan data, std::size_t start, const JpegScanLayout& layout) {
    if (layout.blocks == 0 || layout.blocks > JPEG_MAX_BLOCKS_IN_MCU || layout.mcus == 0 ||
        start > data.size())
        return false;
    // Only the tables the blocks use are built.
    std::unique_ptr<Table[]> tables(new Table[8]);
    bool built[8] = {};
    const Table* dc_of[JPEG_MAX_BLOCKS_IN_MCU];
    const Table* ac_of[JPEG_MAX_BLOCKS_IN_MCU];
    for (unsigned b = 0; b < layout.blocks; ++b) {
        const unsigned d = layout.dc_of_block[b], a = layout.ac_of_block[b];
        if (d > 3 || a > 3) return false;
        if (!built[d] && !build(layout.dc[d], true, tables[d])) return false;
        if (!built[4 + a] && !build(layout.ac[a], false, tables[4 + a])) return false;
        built[d] = built[4 + a] = true;
        dc_of[b] = &tables[d];
        ac_of[b] = &tables[4 + a];
    }

    const std::uint64_t interval = layout.restart_interval ? layout.restart_interval : layout.mcus;
    std::uint64_t left = layout.mcus;
    std::size_t at = start;
    for (unsigned restart = 0; left; ++restart) {
        std::uint64_t mcus = left < interval ? left : interval;
        left -= mcus;
        Bits bits(data, at);
        for (; mcus; --mcus) {
            // Groups are taken whole; should one have run past a block's end, the MCU is walked
            // again code by code where it matters.
            const Bits mcu_start = bits;
            Step r = walk_mcu<false>(bits, layout.blocks, dc_of, ac_of);
            if (r == Step::crossed) {
                bits = mcu_start;
                r = walk_mcu<true>(bits, layout.blocks, dc_of, ac_of);
            }
            if (r != Step::ok) return false;
            // The codes ran past the data: the scan is cut short.
            if (bits.overrun()) return false;
        }
        // No whole byte may be left over before the marker, and the marker must follow at once:
        // the next restart marker in turn, or the end of the picture after the last interval.
        if (bits.unused() >= 8) return false;
        std::size_t m = bits.next;
        if (m >= data.size() || data[m] != 0xFF) return false;
        while (m < data.size() && data[m] == 0xFF) ++m;
        const unsigned expected = left ? 0xD0 + (restart & 7) : 0xD9;
        if (m >= data.size() || data[m] != expected) return false;
        at = m + 1;
    }
    return true;
}

}  // namespace quietfile::engine::image
