// The Huffman walk over a baseline scan. Bits are read straight from the file: eight bytes at a
// time while none of them is 0xFF, byte by byte through the stuffing and up to a marker
// otherwise. A code is looked up by its first FAST_BITS bits, which resolve nearly every code of
// a photo, often two or three at once; longer ones are found length by length as libjpeg does.
// A long scan is walked as two lanes in one loop, the second from the middle until the first
// meets it (walk_split, walk_halves), with the verdict of the walk in order, which is kept as
// the reference.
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

// A DC code moves the index from 0 to 1, so a walk that keeps the index knows the AC codes follow.
unsigned step_of(std::uint8_t symbol, bool dc) {
    if (dc) return 1;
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
    std::size_t next;        // the first byte not yet loaded
    std::uint64_t acc = 0;   // the coming bits, first at the top
    unsigned count = 0;      // how many of them are loaded
    unsigned pad = 0;        // zero bytes loaded past the data
    bool stopped = false;    // `next` is at the marker (or the end)
    std::size_t plain_from;  // every byte loaded from here to `next` is a data byte as it stands

    Bits(ByteSpan data, std::size_t at) : s(data.data()), size(data.size()), next(at), plain_from(at) {}

    // A refill that may run at every code: without a 0xFF among the next eight bytes it takes
    // them whole, the bits already held staying as they are.
    [[gnu::always_inline]] void refill_always() {
        if (size - next >= 8) [[likely]] {
            const std::uint64_t v = load_be64(s + next);
            const std::uint64_t x = ~v;
            if (!((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull)) [[likely]] {
                acc |= v >> count;
                next += (63 - count) >> 3;
                count |= 56;
                return;
            }
        }
        refill_bytes();
    }

    [[gnu::always_inline]] void refill() {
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
                    plain_from = next;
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

    // The place of the next bit as a bit offset into the file, when it can be told from `next`
    // alone: none of the bits still loaded came from a stuffed byte or from past the data. Two
    // readers at the same such place read the same bits from there on.
    bool place(std::uint64_t& at) const {
        if (pad || count > (next - plain_from) * 8) return false;
        at = std::uint64_t(next) * 8 - count;
        return true;
    }
};

// The code that no fast entry holds, found length by length, as a move (the bits it and its
// value take, and its step); 0 for a bit pattern that is no code.
[[gnu::noinline]] std::uint32_t decode_long(std::uint64_t acc, const Table& t, bool dc) {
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

// The tables of a layout, built once for both walks.
struct Walk {
    std::unique_ptr<Table[]> tables{new Table[8]};
    const Table* dc_of[JPEG_MAX_BLOCKS_IN_MCU];
    const Table* ac_of[JPEG_MAX_BLOCKS_IN_MCU];
    const Table* dc_after[JPEG_MAX_BLOCKS_IN_MCU];  // the DC table of the block that follows
    unsigned block_after[JPEG_MAX_BLOCKS_IN_MCU];   // the block that follows, 0 after the last
    unsigned blocks = 0;

    bool prepare(const JpegScanLayout& layout) {
        blocks = layout.blocks;
        // Only the tables the blocks use are built.
        bool built[8] = {};
        for (unsigned b = 0; b < layout.blocks; ++b) {
            const unsigned d = layout.dc_of_block[b], a = layout.ac_of_block[b];
            if (d > 3 || a > 3) return false;
            if (!built[d] && !build(layout.dc[d], true, tables[d])) return false;
            if (!built[4 + a] && !build(layout.ac[a], false, tables[4 + a])) return false;
            built[d] = built[4 + a] = true;
            dc_of[b] = &tables[d];
            ac_of[b] = &tables[4 + a];
        }
        for (unsigned b = 0; b < layout.blocks; ++b) {
            block_after[b] = b + 1 < layout.blocks ? b + 1 : 0;
            dc_after[b] = dc_of[block_after[b]];
        }
        return true;
    }
};

constexpr std::size_t NOT_FOUND = std::size_t(-1);

// After an interval's last MCU: no whole byte may be left over before the marker, and the
// marker must follow at once (fill bytes allowed) and be `expected`. Gives the offset just past
// the marker, or NOT_FOUND.
std::size_t interval_end(ByteSpan data, const Bits& bits, unsigned expected) {
    if (bits.unused() >= 8) return NOT_FOUND;
    std::size_t m = bits.next;
    if (m >= data.size() || data[m] != 0xFF) return NOT_FOUND;
    while (m < data.size() && data[m] == 0xFF) ++m;
    if (m >= data.size() || data[m] != expected) return NOT_FOUND;
    return m + 1;
}

unsigned marker_after(std::uint64_t left, unsigned restart) { return left ? 0xD0 + (restart & 7) : 0xD9; }

// The reference walk: one interval after another, one MCU after another.
bool walk_in_order(ByteSpan data, std::size_t start, std::uint64_t total, std::uint64_t interval,
                   const Walk& w) {
    std::uint64_t left = total;
    std::size_t at = start;
    for (unsigned restart = 0; left; ++restart) {
        std::uint64_t mcus = left < interval ? left : interval;
        left -= mcus;
        Bits bits(data, at);
        for (; mcus; --mcus) {
            // Groups are taken whole; should one have run past a block's end, the MCU is walked
            // again code by code where it matters.
            const Bits mcu_start = bits;
            Step r = walk_mcu<false>(bits, w.blocks, w.dc_of, w.ac_of);
            if (r == Step::crossed) {
                bits = mcu_start;
                r = walk_mcu<true>(bits, w.blocks, w.dc_of, w.ac_of);
            }
            if (r != Step::ok) return false;
            // The codes ran past the data: the scan is cut short.
            if (bits.overrun()) return false;
        }
        at = interval_end(data, bits, marker_after(left, restart));
        if (at == NOT_FOUND) return false;
    }
    return true;
}

// A walk kept code by code, so that two of them can take turns in one loop: each lookup waits
// on the shift before it, and the other walk's lookup fills that wait. It takes groups only
// where they stay in the block, as the careful MCU walk does, and moves from block to block
// without a branch, so a block's end costs no mispredicted jump that would stall both walks.
// Running past the data is not checked code by code: once a walk has taken bits past the data
// it stays past, and the check at the interval's end refuses it.
struct Lane {
    Bits bits;
    const Table* table;           // the table of the next lookup
    unsigned k = 0;               // the coefficient index in the block; 0 before its DC code
    unsigned b = 0;               // the block in the MCU
    std::uint64_t done = 0;       // blocks walked since the lane's start
    bool failed = false;          // a code that no table holds
    std::uint64_t failed_at = 0;  // the block it stands in (later lookups are garbage)

    Lane(ByteSpan data, std::size_t at, const Walk& w) : bits(data, at), table(w.dc_of[0]) {}

    void restart(ByteSpan data, std::size_t at, const Walk& w) {
        bits = Bits(data, at);
        table = w.dc_of[0];
        k = b = 0;
        done = 0;
    }

    // One lookup with a refill before it.
    [[gnu::always_inline]] void step(const Walk& w) {
        bits.refill_always();
        take(w);
    }

    // One lookup on the bits held: a refill leaves at least 56, and one lookup takes at most
    // 27 (a 16-bit code and its 11 value bits), so two lookups may follow each refill.
    [[gnu::always_inline]] void take(const Walk& w) {
        const Table& t = *table;
        std::uint32_t move = t.fast[bits.acc >> (64 - FAST_BITS)];
        if (k + (move >> (2 * MOVE_BITS)) >= 64) move >>= MOVE_BITS;
        if (!move_bits(move)) [[unlikely]] {
            move = decode_long(bits.acc, t, k == 0);
            // The block ends without taking a bit; what the lane walks after it means nothing.
            if (!move) {
                if (!failed) failed_at = done;
                failed = true;
                move = 64u << 6;
            }
        }
        const Table* const ac = w.ac_of[b];
        const Table* const dc_next = w.dc_after[b];
        const unsigned b_next = w.block_after[b];
        bits.acc <<= (move & 63);
        bits.count -= move_bits(move);
        const unsigned k0 = k;
        k += move_step(move);
        const bool end = k >= 64;
        table = end ? dc_next : k0 == 0 ? ac : table;
        b = end ? b_next : b;
        k = end ? 0 : k;
        done += end;
    }

    // Walks on alone until `blocks` blocks are done (or a code fails); on a copy, which the
    // compiler keeps in registers.
    [[gnu::noinline]] void walk_to(std::uint64_t blocks, const Walk& w) {
        Lane l = *this;
        while (!l.failed && l.done < blocks) l.step(w);
        *this = l;
    }
};

// The scan is split only when each half is long enough for the second walk to fall in step
// with the data long before the first walk reaches it.
constexpr std::size_t MIN_SPLIT_BYTES = 16 << 10;
// Block starts of the second walk that are kept for the first walk to meet. Huffman-coded data
// falls in step within a few dozen blocks; walks that do not meet in this many simply let the
// first walk go on to the end.
constexpr std::size_t MEETING_BLOCKS = 512;
// The second lane pauses this far before the data's end, so that it seldom walks past the
// place where the scan ends before it knows where that is.
constexpr std::size_t STOP_BEFORE_END = 1024;
// Scans of more MCUs than this are left to the walk in order, which refuses them at once as
// the data runs out; the count of blocks then never overflows.
constexpr std::uint64_t MAX_SPLIT_MCUS = 1ull << 40;

// The first byte at or after `from` that is a marker rather than a stuffed 0xFF, or NOT_FOUND.
std::size_t find_marker(ByteSpan data, std::size_t from) {
    const std::uint8_t* s = data.data();
    std::size_t i = from;
    while (i < data.size()) {
        const void* p = std::memchr(s + i, 0xFF, data.size() - i);
        if (!p) return NOT_FOUND;
        const std::size_t ff = std::size_t(static_cast<const std::uint8_t*>(p) - s);
        std::size_t j = ff + 1;
        while (j < data.size() && s[j] == 0xFF) ++j;
        if (j >= data.size() || s[j] != 0) return ff;
        i = j + 1;
    }
    return NOT_FOUND;
}

// The two lanes of a split scan side by side, until the first has all but a block of `blocks`
// or reaches `first_until`, the second reaches `second_until`, or either fails. The lanes are
// copied in and out, so that the compiler keeps them in registers rather than in memory.
[[gnu::noinline]] void walk_side_by_side(Lane& first_lane, Lane& second_lane, std::uint64_t blocks,
                                         std::size_t first_until, std::size_t second_until, const Walk& w) {
    Lane a = first_lane, b = second_lane;
    while (!a.failed && !b.failed && a.done + 1 < blocks && a.bits.next < first_until &&
           b.bits.next < second_until) {
        a.bits.refill_always();
        b.bits.refill_always();
        a.take(w);
        b.take(w);
        a.take(w);
        b.take(w);
    }
    first_lane = a;
    second_lane = b;
}

// A scan without restart markers walked as two lanes: the first from the start, the second
// from the middle in an assumed state (block 0, before its DC code). The second reads garbage
// until it falls in step with the data; once the first reaches a block start where the second
// stood at the same block of an MCU, both are in the same state from there on, so the second
// lane's walk stands for the rest, with the blocks counted across the meeting.
bool walk_split(ByteSpan data, std::size_t start, std::size_t middle, std::size_t end,
                std::uint64_t total_blocks, const Walk& w) {
    struct Meeting {
        std::uint64_t at;    // bit offset in the file
        std::uint64_t done;  // the second lane's blocks before it
        unsigned block;
    };
    Meeting met[MEETING_BLOCKS];
    std::size_t kept = 0;
    Lane first(data, start, w), second(data, middle, w);
    const std::size_t stop_at = end - STOP_BEFORE_END;

    // The second lane alone at first, keeping its block starts.
    met[kept++] = {std::uint64_t(middle) * 8, 0, 0};
    while (kept < MEETING_BLOCKS && !second.failed && second.bits.next < stop_at) {
        const std::uint64_t before = second.done;
        second.step(w);
        std::uint64_t at;
        // A failed code ends its block without taking a bit: no block starts there.
        if (!second.failed && second.done != before && second.bits.place(at))
            met[kept++] = {at, second.done, second.b};
    }
    // Both lanes, until the first reaches the middle or the second nears the end.
    walk_side_by_side(first, second, total_blocks, middle, stop_at, w);
    auto first_alone = [&]() {
        first.walk_to(total_blocks, w);
        return !first.failed && interval_end(data, first.bits, 0xD9) != NOT_FOUND;
    };
    while (!first.failed && first.done < total_blocks && first.bits.next < middle) first.step(w);
    // The first lane block by block, looking for a place the second one stood.
    const std::uint64_t second_from = std::uint64_t(middle) * 8;
    std::size_t seen = 0;
    while (!first.failed && first.done < total_blocks && seen < kept) {
        const std::uint64_t before = first.done;
        first.step(w);
        std::uint64_t at;
        if (first.done == before || first.failed || !first.bits.place(at) || at < second_from) continue;
        while (seen < kept && met[seen].at < at) ++seen;
        if (seen == kept || met[seen].at != at || met[seen].block != first.b) continue;
        // A meeting: the scan ends where the second lane has walked as many blocks past it as
        // the first still needs.
        const std::uint64_t target = met[seen].done + (total_blocks - first.done);
        while (!second.failed && second.bits.next < stop_at) second.step(w);
        // Past the meeting the second lane walks the scan's own data, so a code it fails on
        // before the target fails the scan. Should it have gone past the target already (a
        // failed code beyond it, or a run of fill bytes carrying it to the end), its state
        // there is gone and the first lane walks on alone, as it may from any block.
        if (second.failed) return second.failed_at < target ? false : first_alone();
        if (second.done > target || (second.done == target && second.k != 0)) return first_alone();
        second.walk_to(target, w);
        return !second.failed && interval_end(data, second.bits, 0xD9) != NOT_FOUND;
    }
    return first_alone();
}

// Two lanes of a scan with restart markers side by side, each until its interval's blocks are
// done or it fails; copied in and out as above.
[[gnu::noinline]] void walk_intervals_side_by_side(Lane& first_lane, Lane& second_lane,
                                                   std::uint64_t first_blocks, std::uint64_t second_blocks,
                                                   const Walk& w) {
    Lane a = first_lane, b = second_lane;
    while (!a.failed && !b.failed && a.done < first_blocks && b.done < second_blocks) {
        a.step(w);
        b.step(w);
    }
    first_lane = a;
    second_lane = b;
}

// A scan with restart markers: its intervals start in a known state, so the first half of
// them is walked beside the second half, each interval checked as the walk in order does.
bool walk_halves(ByteSpan data, std::size_t start, std::uint64_t total, std::uint64_t interval,
                 const Walk& w) {
    const std::uint64_t intervals = (total + interval - 1) / interval;
    const std::uint64_t half = intervals / 2;
    // The second half's start, found through the markers; any marker out of turn fails the
    // scan, as the walk in order would fail at that interval.
    std::size_t at = start;
    for (std::uint64_t i = 0; i < half; ++i) {
        const std::size_t m = find_marker(data, at);
        if (m == NOT_FOUND) return false;
        std::size_t j = m;
        while (j < data.size() && data[j] == 0xFF) ++j;
        if (j >= data.size() || data[j] != 0xD0 + (i & 7)) return false;
        at = j + 1;
    }
    struct Part {
        Lane lane;
        std::uint64_t index, last;  // the interval walked, and the part's last
        std::uint64_t blocks;       // blocks in it
    };
    auto blocks_of = [&](std::uint64_t i) {
        return (i + 1 < intervals ? interval : total - interval * i) * w.blocks;
    };
    Part parts[2] = {{Lane(data, start, w), 0, half - 1, blocks_of(0)},
                     {Lane(data, at, w), half, intervals - 1, blocks_of(half)}};
    // After a part's interval: false when it fails; else the part moves on to its next interval,
    // or leaves `done` set after its last.
    auto next_interval = [&](Part& p, bool& finished) {
        if (p.lane.failed) return false;
        const std::uint64_t i = p.index;
        const std::size_t after =
            interval_end(data, p.lane.bits, i + 1 < intervals ? 0xD0 + unsigned(i & 7) : 0xD9);
        if (after == NOT_FOUND) return false;
        if (i == p.last) {
            finished = true;
            return true;
        }
        p.index = i + 1;
        p.blocks = blocks_of(p.index);
        p.lane.restart(data, after, w);
        return true;
    };
    bool finished[2] = {false, false};
    while (!finished[0] && !finished[1]) {
        Lane &a = parts[0].lane, &b = parts[1].lane;
        walk_intervals_side_by_side(a, b, parts[0].blocks, parts[1].blocks, w);
        for (int i = 0; i < 2; ++i)
            if (parts[i].lane.failed) return false;
        for (int i = 0; i < 2; ++i)
            if (parts[i].lane.done == parts[i].blocks && !next_interval(parts[i], finished[i])) return false;
    }
    for (int i = 0; i < 2; ++i)
        while (!finished[i]) {
            parts[i].lane.walk_to(parts[i].blocks, w);
            if (!next_interval(parts[i], finished[i])) return false;
        }
    return true;
}

bool check_layout(ByteSpan data, std::size_t start, const JpegScanLayout& layout) {
    return layout.blocks != 0 && layout.blocks <= JPEG_MAX_BLOCKS_IN_MCU && layout.mcus != 0 &&
           start <= data.size();
}

}  // namespace

bool jpeg_scan_decodes_cleanly(ByteSpan data, std::size_t start, const JpegScanLayout& layout) {
    Walk w;
    if (!check_layout(data, start, layout) || !w.prepare(layout)) return false;
    const bool long_scan = data.size() - start >= 2 * MIN_SPLIT_BYTES && layout.mcus <= MAX_SPLIT_MCUS;
    if (layout.restart_interval) {
        if (long_scan && layout.mcus > layout.restart_interval)
            return walk_halves(data, start, layout.mcus, layout.restart_interval, w);
        return walk_in_order(data, start, layout.mcus, layout.restart_interval, w);
    }
    if (long_scan) {
        const std::size_t end = find_marker(data, start);
        if (end == NOT_FOUND) return false;  // no marker follows the data: the walk in order fails too
        if (end - start >= 2 * MIN_SPLIT_BYTES) {
            std::size_t middle = start + (end - start) / 2;
            // Never just after a 0xFF: the second lane must start where a byte of data does.
            while (data[middle - 1] == 0xFF) ++middle;
            return walk_split(data, start, middle, end, layout.mcus * layout.blocks, w);
        }
    }
    return walk_in_order(data, start, layout.mcus, layout.mcus, w);
}

bool jpeg_scan_decodes_cleanly_in_order(ByteSpan data, std::size_t start, const JpegScanLayout& layout) {
    Walk w;
    if (!check_layout(data, start, layout) || !w.prepare(layout)) return false;
    return walk_in_order(data, start, layout.mcus,
                         layout.restart_interval ? layout.restart_interval : layout.mcus, w);
}

}  // namespace quietfile::engine::image
