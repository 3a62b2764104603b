// Ogg Vorbis and Opus: the comment header packet of each logical stream. A clean copy writes the
// header pages after the first again around the new comment packet; the audio pages that follow
// keep their packets and granule positions, and only when the number of header pages changed
// do they get new sequence numbers, and with them new checksums.
#include <algorithm>
#include <array>

#include "engine/formats/audio/audio.h"
#include "engine/formats/audio/limits.h"
#include "i18n/mark.h"

namespace quietfile::engine::audio {

namespace {

constexpr std::size_t PAGE_HEADER = 27;
constexpr std::uint8_t CONTINUED = 0x01, BOS = 0x02, EOS = 0x04;
constexpr std::uint64_t NO_GRANULE = ~std::uint64_t(0);

std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        t[i] = r;
    }
    return t;
}

struct Page {
    std::uint64_t offset = 0;
    std::size_t header_len = 0;  // 27 bytes and the lacing values
    std::size_t body_len = 0;
    std::uint8_t flags = 0;
    std::uint32_t serial = 0;
    std::uint32_t seq = 0;
    Bytes lacing;
    std::uint64_t end() const { return offset + header_len + body_len; }
};

std::optional<Page> page_at(const ByteSource& src, std::uint64_t off) {
    Bytes h = src.read_exact(off, PAGE_HEADER);
    if (h.empty() || as_chars(ByteSpan(h).first(4)) != "OggS" || h[4] != 0) return std::nullopt;
    Page p;
    p.offset = off;
    p.flags = h[5];
    p.serial = le32_at(h, 14);
    p.seq = le32_at(h, 18);
    const std::size_t nsegs = h[26];
    p.lacing = src.read_exact(off + PAGE_HEADER, nsegs);
    if (p.lacing.size() != nsegs) return std::nullopt;
    p.header_len = PAGE_HEADER + nsegs;
    for (std::uint8_t v : p.lacing) p.body_len += v;
    if (p.body_len > src.size() - off - p.header_len) return std::nullopt;
    return p;
}

enum class Codec { Vorbis, Opus };

struct Link {
    Page first;  // the page that begins the stream, with the identification header
    Codec codec = Codec::Vorbis;
    Bytes comment;              // the comment packet, as stored
    std::vector<Bytes> others;  // header packets after the comment one (the Vorbis setup)
    std::uint64_t headers_end = 0;
    std::uint32_t header_pages = 0;  // pages after the first that carry the header packets
    std::uint64_t end = 0;           // past its last page
};

// The logical streams one after another, and where the pages end (trailing bytes that are no
// page, such as an appended ID3v1 tag, follow). Streams that share pages are not taken.
std::vector<Link> links_of(const ByteSource& src, std::uint64_t& pages_end) {
    std::vector<Link> links;
    std::uint64_t pos = 0, held = 0;
    while (pos < src.size()) {
        std::optional<Page> first = page_at(src, pos);
        if (!first) break;
        if (!(first->flags & BOS)) throw Damaged("a stream does not begin with its first page");
        Link l;
        l.first = *first;
        Bytes ident = src.read_exact(first->offset + first->header_len, first->body_len);
        if (starts_with(ident, "\x01vorbis"))
            l.codec = Codec::Vorbis;
        else if (starts_with(ident, "OpusHead"))
            l.codec = Codec::Opus;
        else
            throw Damaged("not Vorbis or Opus");
        // The identification header fills the first page alone.
        if (first->lacing.empty() || first->lacing.back() == 255) throw Damaged("first page holds more");
        const std::size_t wanted = l.codec == Codec::Vorbis ? 2 : 1;
        std::vector<Bytes> packets;
        Bytes current;
        std::uint64_t at = first->end();
        while (packets.size() < wanted) {
            if (l.header_pages >= OGG_MAX_HEADER_PAGES) throw Damaged("too many header pages");
            std::optional<Page> p = page_at(src, at);
            if (!p || p->serial != first->serial || (p->flags & BOS)) throw Damaged("header pages missing");
            Bytes body = src.read_exact(p->offset + p->header_len, p->body_len);
            std::size_t off = 0;
            for (std::size_t i = 0; i < p->lacing.size(); ++i) {
                if (packets.size() == wanted) throw Damaged("audio shares a header page");
                const std::uint8_t v = p->lacing[i];
                if (current.size() + v > MAX_TAG_BYTES) throw Damaged("header packet too large");
                current.insert(current.end(), body.begin() + std::ptrdiff_t(off),
                               body.begin() + std::ptrdiff_t(off + v));
                off += v;
                if (v < 255) packets.push_back(std::move(current)), current.clear();
            }
            ++l.header_pages;
            at = p->end();
        }
        l.headers_end = at;
        for (const Bytes& p : packets) held += p.size();
        if (held > MAX_ALL_TAG_BYTES) throw Damaged("header packets too large");
        l.comment = std::move(packets[0]);
        l.others.assign(packets.begin() + 1, packets.end());
        const std::string_view sig = l.codec == Codec::Vorbis ? std::string_view("\x03vorbis") : "OpusTags";
        if (!starts_with(l.comment, sig)) throw Damaged("no comment header");
        // The audio pages, up to the one that ends the stream.
        bool ended = false;
        while (!ended) {
            std::optional<Page> p = page_at(src, at);
            if (!p) break;
            if (p->serial != first->serial) throw Damaged("streams share pages");
            ended = (p->flags & EOS) != 0;
            at = p->end();
        }
        l.end = at;
        links.push_back(std::move(l));
        pos = at;
        if (links.size() > MAX_BLOCKS) throw Damaged("too many streams");
        if (!ended) break;
    }
    if (links.empty()) throw Damaged("no Ogg page");
    pages_end = pos;
    return links;
}

std::size_t comment_sig_len(Codec c) { return c == Codec::Vorbis ? 7 : 8; }

std::optional<VorbisComments> comments_of(const Link& l, std::size_t* used = nullptr) {
    return parse_comments(ByteSpan(l.comment).subspan(comment_sig_len(l.codec)), used);
}

Bytes comment_packet(Codec codec, const VorbisComments& c, ByteSpan extra) {
    Bytes out;
    put(out, codec == Codec::Vorbis ? std::string_view("\x03vorbis") : "OpusTags");
    put(out, build_comments(c));
    if (codec == Codec::Vorbis) out.push_back(1);  // the framing bit
    put(out, extra);
    return out;
}

// Pages for `packets`, which start and end on page boundaries: at most 255 lacing values a page,
// granule position 0 on a page where a header packet ends and "none" where none does.
std::vector<Bytes> paginate(const std::vector<Bytes>& packets, std::uint32_t serial,
                            std::uint32_t first_seq) {
    std::vector<Bytes> pages;
    Bytes lacing, body;
    bool ended = false, continued = false;
    auto flush = [&](bool next_continues) {
        Bytes page;
        put(page, "OggS");
        page.push_back(0);
        page.push_back(continued ? CONTINUED : 0);
        put_le(page, ended ? 0 : NO_GRANULE, 8);
        put_le(page, serial, 4);
        put_le(page, first_seq + std::uint32_t(pages.size()), 4);
        put_le(page, 0, 4);
        page.push_back(std::uint8_t(lacing.size()));
        put(page, lacing);
        put(page, body);
        set_ogg_crc(page);
        pages.push_back(std::move(page));
        lacing.clear();
        body.clear();
        ended = false;
        continued = next_continues;
    };
    for (const Bytes& packet : packets) {
        std::size_t off = 0;
        while (true) {
            std::size_t seg = std::min<std::size_t>(255, packet.size() - off);
            if (lacing.size() == 255) flush(off > 0);
            lacing.push_back(std::uint8_t(seg));
            body.insert(body.end(), packet.begin() + std::ptrdiff_t(off),
                        packet.begin() + std::ptrdiff_t(off + seg));
            off += seg;
            if (seg < 255) {
                ended = true;
                break;
            }
        }
    }
    if (!lacing.empty()) flush(false);
    return pages;
}

}  // namespace

std::uint32_t ogg_crc(ByteSpan page) {
    static const std::array<std::uint32_t, 256> table = make_crc_table();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < page.size(); ++i) {
        std::uint8_t b = (i >= 22 && i < 26) ? 0 : page[i];  // the checksum field counts as zero
        crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFF];
    }
    return crc;
}

void set_ogg_crc(Bytes& page) { put32_at(page, 22, ogg_crc(page), true); }

bool sniff_ogg(ByteSpan head) { return head.size() >= 5 && starts_with(head, "OggS") && head[4] == 0; }

void copy_ogg_pages(const ByteSource& src, std::uint64_t offset, std::uint64_t len, std::int64_t delta,
                    Sink& sink) {
    const std::uint64_t end = offset + len;
    Bytes out;
    for (std::uint64_t at = offset; at < end;) {
        std::optional<Page> p = page_at(src, at);
        if (!p || p->end() > end) throw Damaged("an audio page changed");
        Bytes page = src.read_exact(at, p->header_len + p->body_len);
        if (page.empty()) throw Damaged("an audio page changed");
        put32_at(page, 18, std::uint32_t(std::int64_t(p->seq) + delta), true);
        set_ogg_crc(page);
        put(out, page);
        if (out.size() >= OGG_COPY_CHUNK) {
            sink.write(out);
            out.clear();
        }
        at = p->end();
    }
    sink.write(out);
}

std::vector<Field> ogg_findings(const ByteSource& src) {
    std::uint64_t pages_end = 0;
    std::vector<Link> links = links_of(src, pages_end);
    std::vector<Field> out;
    for (const Link& l : links) {
        if (auto c = comments_of(l))
            comment_findings(*c, out);
        else
            out.push_back(_field(GROUP_OTHER, N_("Tag field"), "comment header"));
    }
    if (pages_end < src.size()) {
        AudioLayout tail = _id3_layout(src);
        tail.blocks.erase(std::remove_if(tail.blocks.begin(), tail.blocks.end(),
                                         [&](const TagBlock& b) { return b.start < pages_end; }),
                          tail.blocks.end());
        _tail_findings(src, tail, out);
    }
    return out;
}

Plan ogg_plan(const ByteSource& src, const ScrubOptions& opts) {
    std::uint64_t pages_end = 0;
    std::vector<Link> links = links_of(src, pages_end);
    Plan plan;
    for (const Link& l : links) {
        std::size_t used = 0;
        std::optional<VorbisComments> c = comments_of(l, &used);
        std::optional<VorbisComments> kept;
        ByteSpan extra;
        if (!opts.gps_only()) {
            kept = opts.keeps_date_taken() && c ? comments_dates_only(*c) : VorbisComments{};
        } else if (c) {
            kept = comments_without_location(*c);
            if (kept->comments.size() == c->comments.size()) {
                // Nothing to take out: the stream is copied as it is.
                add_copy(plan, l.first.offset, l.end - l.first.offset);
                continue;
            }
            // What follows the comments (Vorbis' framing bit, Opus' own data) stays.
            extra = ByteSpan(l.comment).subspan(comment_sig_len(l.codec) + used);
            if (l.codec == Codec::Vorbis && !extra.empty()) extra = extra.subspan(1);
        } else {
            // A comment header that cannot be read cannot be shown free of location.
            kept = VorbisComments{};
        }
        std::vector<Bytes> packets{comment_packet(l.codec, *kept, extra)};
        packets.insert(packets.end(), l.others.begin(), l.others.end());
        std::vector<Bytes> pages = paginate(packets, l.first.serial, l.first.seq + 1);
        add_copy(plan, l.first.offset, l.first.end() - l.first.offset);
        for (Bytes& p : pages) add_bytes(plan, std::move(p));
        const std::int64_t delta = std::int64_t(pages.size()) - std::int64_t(l.header_pages);
        if (delta == 0) {
            add_copy(plan, l.headers_end, l.end - l.headers_end);
        } else if (l.end > l.headers_end) {
            Piece piece;
            piece.kind = Piece::OggPages;
            piece.offset = l.headers_end;
            piece.len = l.end - l.headers_end;
            piece.seq_delta = delta;
            plan.push_back(std::move(piece));
        }
        check_plan(plan);
    }
    // Bytes after the last page are no part of the audio (an appended tag, say).
    if (opts.gps_only()) add_copy(plan, pages_end, src.size() - pages_end);
    return plan;
}

Bytes ogg_page(std::uint32_t serial, std::uint32_t seq, std::uint64_t granule, std::uint8_t flags,
               const std::vector<Bytes>& packets) {
    Bytes lacing, body;
    for (const Bytes& p : packets) {
        std::size_t n = p.size();
        for (; n >= 255; n -= 255) lacing.push_back(255);
        lacing.push_back(std::uint8_t(n));
        put(body, p);
    }
    Bytes page;
    put(page, "OggS");
    page.push_back(0);
    page.push_back(flags);
    put_le(page, granule, 8);
    put_le(page, serial, 4);
    put_le(page, seq, 4);
    put_le(page, 0, 4);
    page.push_back(std::uint8_t(lacing.size()));
    put(page, lacing);
    put(page, body);
    set_ogg_crc(page);
    return page;
}

}  // namespace quietfile::engine::audio
