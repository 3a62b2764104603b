// TAR archives (ustar, pax and GNU headers), plain or inside a gzip, xz or bzip2 layer, read as
// one stream and written as one: each header is read and checked before its member's data, and
// the copy is packed with the source's layer as it is written.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "engine/formats/archive/archive_common.h"
#include "engine/formats/archive/limits.h"

namespace quietfile::engine::archive {

namespace {

// Walks a TAR stream member by member and either lists the traces it carries or writes a cleaned
// copy. Both paths look ahead at the first bytes to tell the compression layer, put those bytes
// back in front of the rest, and take 512-byte headers from the unpacked stream. The reader's
// position is the state they depend on: a member's data may be read in full, in part or not at
// all, and the next call skips what is left. The copy is written in the same order, so a member's
// final size must be known before its header goes out, and the end blocks come last.
constexpr std::size_t BLOCK = 512;
constexpr std::size_t RECORD = 20 * BLOCK;

[[noreturn]] void not_tar() { throw Refused(N_("This archive is damaged or is not a TAR archive.")); }

// Stops at the first NUL, or takes the full width when there is none, since a 100-byte name fills
// its field without a terminator. The result is a view into the header and lasts only as long as
// those bytes.
std::string_view field(ByteSpan h, std::size_t off, std::size_t len) {
    std::string_view s = as_chars(h.subspan(off, len));
    auto nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// A numeric field: octal digits (spaces and NULs around them), or base-256 with the top bit set.
std::optional<std::int64_t> number(ByteSpan h, std::size_t off, std::size_t len) {
    ByteSpan f = h.subspan(off, len);
    // The next bit marks a negative value, so v starts as all ones to carry the sign through the
    // shifts. In a 12-byte field, bytes 1 to 3 must be plain sign filler and bytes 4 to 11 form
    // the value; an 8-byte field has seven value bytes and no filler.
    if (f[0] & 0x80) {
        bool negative = f[0] & 0x40;
        std::uint64_t v = negative ? ~std::uint64_t(0) : 0;
        std::size_t i = 1;
        for (; i + 8 < len; ++i)
            if (f[i] != (negative ? 0xFF : 0)) return std::nullopt;  // beyond 64 bits
        for (; i < len; ++i) v = (v << 8) | f[i];
        return static_cast<std::int64_t>(v);
    }
    std::size_t i = 0;
    while (i < len && (f[i] == ' ' || f[i] == 0)) ++i;
    std::int64_t v = 0;
    bool any = false;
    for (; i < len && f[i] >= '0' && f[i] <= '7'; ++i) {
        // Tested before the multiplication, because above INT64_MAX / 8 one more octal digit would
        // overflow a signed value.
        if (v > (INT64_MAX >> 3)) return std::nullopt;
        v = v * 8 + (f[i] - '0');
        any = true;
    }
    for (; i < len; ++i)
        if (f[i] != ' ' && f[i] != 0) return std::nullopt;
    // A blank field counts as 0 and not as an error. "0000644" with its NUL gives 420.
    return any ? v : 0;
}

// Sums the 512 bytes with the checksum's own eight taken as spaces, which is how a writer computes
// it before filling the field in. Two sums are kept because some old writers added signed chars: a
// byte 0xE9 counts 233 in one and -23 in the other. The span must hold at least BLOCK bytes.
bool checksum_ok(ByteSpan h) {
    auto stored = number(h, 148, 8);
    if (!stored) return false;
    std::int64_t unsigned_sum = 0, signed_sum = 0;
    for (std::size_t i = 0; i < BLOCK; ++i) {
        std::uint8_t c = (i >= 148 && i < 156) ? ' ' : h[i];
        unsigned_sum += c;
        signed_sum += static_cast<std::int8_t>(c);
    }
    return *stored == unsigned_sum || *stored == signed_sum;
}

bool is_ustar(ByteSpan h) { return as_chars(h.subspan(257, 5)) == "ustar"; }
// This magic also passes is_ustar, since its first five bytes are the same, so next() asks
// is_ustar first and then uses this to tell the two layouts apart. The explicit length keeps the
// final NUL in the comparison.
bool is_gnu(ByteSpan h) { return as_chars(h.subspan(257, 8)) == std::string_view("ustar  \0", 8); }

using Records = std::vector<std::pair<std::string, std::string>>;

// A record's length counts its own digits, the space and the newline: "12 uid=1000" plus a newline
// is 12 bytes. Values may hold newlines or further '=' signs, so records are cut by length and
// split at the first '='. Repeated keys are kept in their order.
Records parse_pax(std::string_view text) {
    Records out;
    while (!text.empty()) {
        auto space = text.find(' ');
        if (space == std::string_view::npos) not_tar();
        std::size_t len = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + space, len);
        // The digits must fill everything before the space, and the length must leave room for a
        // record without passing the end of the text. That keeps the cuts below in range and makes
        // each round move forward.
        if (ec != std::errc() || p != text.data() + space || len <= space + 1 || len > text.size()) not_tar();
        std::string_view rec = text.substr(space + 1, len - space - 1);
        if (rec.empty() || rec.back() != '\n') not_tar();
        rec.remove_suffix(1);
        auto eq = rec.find('=');
        if (eq == std::string_view::npos) not_tar();
        if (out.size() >= MAX_PAX_RECORDS) too_large();
        out.emplace_back(std::string(rec.substr(0, eq)), std::string(rec.substr(eq + 1)));
        text.remove_prefix(len);
    }
    return out;
}

// Takes the whole number at the front and leaves the fraction, so a time of "1700000000.25"
// becomes 1700000000. Text without leading digits, or a number beyond 64 bits, gives nothing.
std::optional<std::int64_t> pax_seconds(const std::string& v) {
    std::int64_t s = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), s);
    if (ec != std::errc()) return std::nullopt;
    return s;
}

struct TarEntry {
    Bytes header;
    char type = '0';
    std::string name, linkname, uname, gname;
    std::uint64_t size = 0;
    std::int64_t mtime = 0, uid = 0, gid = 0, mode = 0, devmajor = 0, devminor = 0;
    // Set only from a GNU header and only when not zero; times from a pax header stay among the
    // records below.
    std::optional<std::int64_t> gnu_atime, gnu_ctime;
    Records pax;  // the extended header's records for this member, or a global header's
};

// Moves forward only, so each member is seen once. left_ and pad_ say how much of the current one
// is unread, and next() first skips both, which lets a caller leave a member at any point.
class TarReader {
  public:
    explicit TarReader(Source& in) : in_(in) {}

    // The next member (a global header counts as one, of type 'g'); false at the end.
    bool next(TarEntry& e) {
        skip_rest();
        // A blank entry keeps an owner, time or record of the member before from carrying over to
        // one whose header lacks it.
        e = TarEntry{};
        std::optional<std::string> long_name, long_link;
        Records local;
        // A member may take several headers. 'x', 'L' and 'K' blocks only set aside what they say,
        // and the loop goes round until it meets the header they describe.
        for (;;) {
            Bytes h(BLOCK);
            std::size_t got = fill(h.data(), BLOCK);
            if (got == 0) return false;  // no end blocks: the end of the stream ends it
            if (got < BLOCK) not_tar();
            // One zero block is enough to end the archive. This must come before the checksum
            // test, which such a block fails: its blank field reads as 0, while the eight assumed
            // spaces add up to 256.
            if (std::all_of(h.begin(), h.end(), [](std::uint8_t c) { return c == 0; })) return false;
            if (!checksum_ok(h)) not_tar();
            auto size = number(h, 124, 12);
            if (!size || *size < 0) not_tar();
            char type = static_cast<char>(h[156]);
            if (type == 'x' || type == 'L' || type == 'K') {
                if (static_cast<std::uint64_t>(*size) > MAX_PAX_BYTES) too_large();
                std::string body = read_body(static_cast<std::size_t>(*size));
                if (type == 'x') {
                    for (auto& r : parse_pax(body)) local.push_back(std::move(r));
                } else {
                    // GNU long names are stored with a closing NUL, which must not become part of
                    // the name.
                    auto nul = body.find('\0');
                    if (nul != std::string::npos) body.resize(nul);
                    if (body.size() > MAX_NAME_BYTES) too_large();
                    (type == 'L' ? long_name : long_link) = body;
                }
                continue;
            }
            if (type == 'S' || type == 'M')
                throw Refused(
                    N_("This archive holds a kind of entry Quietfile can't copy safely (sparse or "
                       "multi-volume), so it wasn't cleaned."));
            if (++members_ > MAX_MEMBERS) too_large();
            e.header = h;
            e.type = type;
            e.size = static_cast<std::uint64_t>(*size);
            e.mode = number(h, 100, 8).value_or(0);
            e.uid = number(h, 108, 8).value_or(0);
            e.gid = number(h, 116, 8).value_or(0);
            e.mtime = number(h, 136, 12).value_or(0);
            e.linkname = std::string(field(h, 157, 100));
            e.name = std::string(field(h, 0, 100));
            if (is_ustar(h)) {
                e.uname = std::string(field(h, 265, 32));
                e.gname = std::string(field(h, 297, 32));
                e.devmajor = number(h, 329, 8).value_or(0);
                e.devminor = number(h, 337, 8).value_or(0);
                // GNU headers keep access and change times where ustar keeps a name prefix, so the
                // bytes from 345 on are read as one or the other. A ustar prefix "photos/2024"
                // with the name "a.jpg" gives "photos/2024/a.jpg".
                if (is_gnu(h)) {
                    auto a = number(h, 345, 12);
                    auto c = number(h, 357, 12);
                    if (a && *a) e.gnu_atime = a;
                    if (c && *c) e.gnu_ctime = c;
                } else if (std::string_view prefix = field(h, 345, 155); !prefix.empty()) {
                    e.name = std::string(prefix) + "/" + e.name;
                }
            }
            // The order decides which name wins: the header's own, then a GNU long name over it,
            // then a pax path over both.
            if (long_name) e.name = *long_name;
            if (long_link) e.linkname = *long_link;
            // A global header's records are its data. read_body takes them together with their
            // padding, so nothing is left for skip_rest(), and the caller gets them as an entry of
            // their own.
            if (type == 'g') {
                if (e.size > MAX_PAX_BYTES) too_large();
                e.pax = parse_pax(read_body(static_cast<std::size_t>(e.size)));
                left_ = 0;
                return true;
            }
            for (auto& [k, v] : local) {
                if (k == "path")
                    e.name = v;
                else if (k == "linkpath")
                    e.linkname = v;
                else if (k == "uname")
                    e.uname = v;
                else if (k == "gname")
                    e.gname = v;
                else if (k == "size") {
                    // This size decides how many bytes are read and skipped, so a bad one refuses
                    // the archive, while a bad uid, gid or mtime falls back to the header's value.
                    auto s = pax_seconds(v);
                    if (!s || *s < 0) not_tar();
                    e.size = static_cast<std::uint64_t>(*s);
                } else if (k == "uid")
                    e.uid = pax_seconds(v).value_or(e.uid);
                else if (k == "gid")
                    e.gid = pax_seconds(v).value_or(e.gid);
                else if (k == "mtime")
                    e.mtime = pax_seconds(v).value_or(e.mtime);
                else if (k.starts_with("GNU.sparse."))
                    throw Refused(
                        N_("This archive holds a kind of entry Quietfile can't copy safely (sparse or "
                           "multi-volume), so it wasn't cleaned."));
            }
            e.pax = std::move(local);
            if (e.name.size() > MAX_NAME_BYTES || e.linkname.size() > MAX_NAME_BYTES) too_large();
            // Checked after all overrides, so that the test sees the name and target the member
            // ends up with and not just those in the header block.
            check_names(e);
            // The sum can't wrap: it is at most 64 GiB before the addition, and a size is at most
            // INT64_MAX.
            total_ += e.size;
            if (total_ > MAX_TOTAL_UNPACKED_BYTES) too_large();
            // A link's size field is not data for every writer, but readers skip by it all the same.
            left_ = e.size;
            // Filler up to the next block: 700 bytes need 324 more to reach 1024. The outer modulo
            // turns a full 512 into 0 when the data already ends on a block.
            pad_ = (BLOCK - e.size % BLOCK) % BLOCK;
            return true;
        }
    }

    // Up to n bytes of the current member's data.
    std::size_t read(void* buf, std::size_t n) {
        // Clamped to left_, so a caller can't run into the padding or the next header. A result of
        // 0 means the member is finished; a stream that stops sooner is refused.
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
        if (k == 0) return 0;
        std::size_t got = fill(buf, k);
        if (got < k) not_tar();
        left_ -= got;
        return got;
    }
    std::uint64_t left() const { return left_; }

  private:
    static void check_names(const TarEntry& e) {
        if (escapes(e.name)) escaping();
        // A hard link names another member, counted from the archive's root, so its target is
        // checked by itself and not joined to the link's folder.
        if (e.type == '1' && escapes(e.linkname)) escaping();
        if (e.type == '2') {
            // A symbolic link's target counts from the folder that holds the link.
            if (!e.linkname.empty() && (e.linkname[0] == '/' || e.linkname[0] == '\\')) escaping();
            std::string_view name = e.name;
            auto slash = name.find_last_of('/');
            std::string from =
                slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash + 1));
            // A link "docs/a/link" to "../../x" is checked as "docs/a/../../x", which ends at "x"
            // in the archive's root; one more "../" would climb out of it.
            if (escapes(from + e.linkname)) escaping();
        }
    }

    std::string read_body(std::size_t n) {
        std::string s(n, '\0');
        if (fill(s.data(), n) < n) not_tar();
        skip((BLOCK - n % BLOCK) % BLOCK);
        return s;
    }
    // The source offers no seek, so skipping means reading into a scratch buffer, and a stream
    // that ends inside the skipped part is still noticed.
    void skip(std::uint64_t n) {
        std::uint8_t buf[4096];
        while (n > 0) {
            std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof buf));
            if (fill(buf, k) < k) not_tar();
            n -= k;
        }
    }
    void skip_rest() {
        skip(left_);
        left_ = 0;
        skip(pad_);
        pad_ = 0;
    }
    // One read may return less than was asked, so this goes on until n bytes are in or the source
    // gives 0. Callers judge the shortfall: for a header, 0 bytes is a normal end and a partial
    // block is damage.
    std::size_t fill(void* buf, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            std::size_t k = in_.read(static_cast<std::uint8_t*>(buf) + got, n - got);
            if (k == 0) break;
            got += k;
        }
        return got;
    }

    Source& in_;
    std::uint64_t left_ = 0;
    std::uint64_t pad_ = 0;
    std::uint64_t members_ = 0;
    std::uint64_t total_ = 0;
};

// The member's data whole, for a member the table reads (it is at most MAX_MEMBER_BYTES).
Bytes rest_of(TarReader& r, Bytes data) {
    // data holds what head_of already took and left() counts only the unread part, so together
    // they make the full size. The caller must have checked MAX_MEMBER_BYTES, as the buffer is
    // sized here without a test.
    std::size_t at = data.size();
    data.resize(at + static_cast<std::size_t>(r.left()));
    while (at < data.size()) {
        std::size_t got = r.read(data.data() + at, data.size() - at);
        if (got == 0) not_tar();
        at += got;
    }
    return data;
}

// Consumes what it returns. The stream can't go back, so the caller has to pass these bytes on,
// either to rest_of or straight into the copy.
Bytes head_of(TarReader& r) {
    Bytes head(static_cast<std::size_t>(std::min<std::uint64_t>(r.left(), SNIFF_BYTES)));
    std::size_t at = 0;
    while (at < head.size()) {
        std::size_t got = r.read(head.data() + at, head.size() - at);
        if (got == 0) not_tar();
        at += got;
    }
    return head;
}

// '0' and, from old writers, NUL mark a plain file. '7' is a contiguous file, whose data is laid
// out the same way.
bool regular(char type) { return type == '0' || type == '\0' || type == '7'; }

// ---- the reveal ----

std::string xattr_key(std::string_view key) {
    if (key.starts_with("SCHILY.xattr.")) return std::string(key.substr(13));
    if (key.starts_with("LIBARCHIVE.xattr.")) {
        // The name is URL-encoded.
        std::string out;
        std::string_view s = key.substr(17);
        // "user%2Enote" becomes "user.note". An escape that doesn't parse as hex is kept as it
        // stands.
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '%' && i + 2 < s.size()) {
                int v = 0;
                auto [p, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
                if (ec == std::errc() && p == s.data() + i + 3) {
                    out.push_back(static_cast<char>(v));
                    i += 2;
                    continue;
                }
            }
            out.push_back(s[i]);
        }
        return out;
    }
    // Empty tells add_records that the key is no extended attribute.
    return {};
}

// Takes the first branch that fits a key, so a record gives at most one finding. An empty member
// name is used for global headers, which belong to the whole archive.
void add_records(std::vector<Field>& out, const Records& records, const std::string& member) {
    auto add = [&](std::string_view group, std::string_view key, const Value& v, std::optional<bool> s = {}) {
        Field f = _field(group, key, v, s);
        f.member = member;
        out.push_back(std::move(f));
    };
    for (auto& [k, v] : records) {
        if (k == "path" || k == "linkpath" || k == "size" || k == "uid" || k == "gid" || k == "uname" ||
            k == "gname" || k == "mtime")
            continue;  // told with the header's own fields
        if (k == "atime" || k == "ctime" || k == "LIBARCHIVE.creationtime") {
            if (auto t = pax_seconds(v))
                add(GROUP_TIMESTAMPS,
                    k == "atime"   ? N_("Accessed")
                    : k == "ctime" ? N_("Changed")
                                   : N_("Created"),
                    utc_text(*t));
            continue;
        }
        if (k == "comment") {
            add(GROUP_OTHER, N_("Comment"), shown_text(v), true);
            continue;
        }
        std::string xattr = xattr_key(k);
        if (!xattr.empty()) {
            std::string value = v;
            // Records with this prefix hold their value in base64, the SCHILY ones as raw bytes. A
            // value that doesn't decode is shown as stored.
            if (k.starts_with("LIBARCHIVE.")) value = decode_base64(v).value_or(v);
            if (xattr == "user.xdg.origin.url" || xattr == "com.apple.metadata:kMDItemWhereFroms")
                add(GROUP_HISTORY, N_("Downloaded from"), shown_text(value));
            else if (xattr == "com.apple.quarantine")
                add(GROUP_HISTORY, N_("Quarantine record"), shown_text(value));
            else
                add(GROUP_OTHER, N_("Extended attribute"), shown_text(xattr), true);
            continue;
        }
        add(GROUP_OTHER, N_("Archive header record"), shown_text(k), false);
    }
}

}  // namespace

Layer layer_of(ByteSpan head) {
    // A first block whose checksum adds up is a TAR header, even when the name it starts with
    // happens to begin with a compressor's magic bytes.
    if (head.size() >= BLOCK && checksum_ok(head.first(BLOCK))) return Layer::none;
    if (head.size() >= 3 && head[0] == 0x1f && head[1] == 0x8b && head[2] == 8) return Layer::gzip;
    // The literal is split because '7' is a hex digit: written in one piece, the escape would
    // swallow it.
    if (starts_with(head,
                    "\xFD"
                    "7zXZ"))
        return Layer::xz;
    // A few letters and a digit could open ordinary text, so the six bytes that start the first
    // compressed block are required as well.
    if (head.size() >= 10 && starts_with(head, "BZh") && head[3] >= '1' && head[3] <= '9' &&
        starts_with(head.subspan(4), "\x31\x41\x59\x26\x53\x59"))
        return Layer::bzip2;
    return Layer::none;
}

bool tar_sniff(ByteSpan head) {
    Bytes block;
    switch (layer_of(head)) {
        case Layer::none:
            block.assign(head.begin(),
                         head.begin() + static_cast<std::ptrdiff_t>(std::min(head.size(), BLOCK)));
            break;
        case Layer::gzip:
        case Layer::xz:
            try {
                SpanSource packed(head);
                auto in = unpacker(layer_of(head), packed);
                // One block is all the header test needs. Contents shorter than that leave the
                // block short, and the size test below turns them down.
                block.resize(BLOCK);
                std::size_t got = 0;
                while (got < BLOCK) {
                    std::size_t k = in->read(block.data() + got, BLOCK - got);
                    if (k == 0) break;
                    got += k;
                }
                block.resize(got);
            } catch (const std::exception&) {
                // A head cut short ends the stream early; what came out before that counts.
                return false;
            }
            break;
        case Layer::bzip2:
            // A bzip2 block is unpacked only whole, far beyond a sniff's bytes: the name decides.
            return false;
    }
    if (block.size() < BLOCK) return false;
    if (is_ustar(block)) return checksum_ok(block);
    // An old-style header: a name, and a checksum that adds up.
    return block[0] != 0 && checksum_ok(block);
}

namespace {

// A packed stream whose first bytes are read ahead for the sniff: those bytes go first again,
// then the rest of the source.
class Sniffed : public Source {
  public:
    // Loops because the source may hand out small pieces; a source shorter than the buffer just
    // leaves got_ smaller.
    explicit Sniffed(Source& packed) : rest_(packed) {
        while (got_ < sizeof first_) {
            std::size_t k = packed.read(first_ + got_, sizeof first_ - got_);
            if (k == 0) break;
            got_ += k;
        }
    }
    // A view into this object, so it must not outlive it. Reading doesn't disturb it, as read()
    // moves only pos_.
    ByteSpan head() const { return ByteSpan(first_, got_); }
    std::size_t read(void* buf, std::size_t n) override {
        // Once the read-ahead is used up, reads go straight to the source. No read spans both
        // parts, so one may come back short at the seam.
        if (pos_ == got_) return rest_.read(buf, n);
        std::size_t k = std::min(n, got_ - pos_);
        std::memcpy(buf, first_ + pos_, k);
        pos_ += k;
        return k;
    }

  private:
    Source& rest_;
    std::uint8_t first_[SNIFF_BYTES];
    std::size_t got_ = 0;
    std::size_t pos_ = 0;
};

}  // namespace

std::vector<Field> tar_reveal(Source& packed) {
    // The guard needs a name to last until the function returns; an unnamed one would be gone at
    // the end of this line.
    DepthGuard guard;
    std::vector<Field> out;
    Sniffed joined(packed);
    ByteSpan head = joined.head();
    Layer layer = layer_of(head);
    // The gzip header lies outside the TAR stream and is gone after unpacking, so its name,
    // comment and time are taken from the sniffed bytes.
    if (layer == Layer::gzip) {
        if (auto g = gzip_header(head)) {
            if (!g->name.empty())
                out.push_back(_field(GROUP_OTHER, N_("Compressed file name"), shown_text(g->name), true));
            if (!g->comment.empty())
                out.push_back(_field(GROUP_OTHER, N_("Archive comment"), shown_text(g->comment), true));
            if (g->mtime) out.push_back(_field(GROUP_TIMESTAMPS, N_("Compressed at"), utc_text(g->mtime)));
        }
    }
    auto in = unpacker(layer, joined);
    TarReader r(*in);
    TarEntry e;
    while (r.next(e)) {
        if (out.size() >= MAX_FIELDS) break;
        if (e.type == 'g') {
            add_records(out, e.pax, "");
            continue;
        }
        std::string path = shown_name(e.name);
        auto add = [&](std::string_view group, std::string_view key, const Value& v,
                       std::optional<bool> s = {}) { add_member_field(out, path, group, key, v, s); };
        if (!e.uname.empty()) add(GROUP_IDENTITY, N_("Owner"), shown_text(e.uname));
        if (!e.gname.empty()) add(GROUP_IDENTITY, N_("Group"), shown_text(e.gname));
        if (e.uid) add(GROUP_IDENTITY, N_("Owner ID"), static_cast<long long>(e.uid));
        if (e.gid) add(GROUP_IDENTITY, N_("Group ID"), static_cast<long long>(e.gid));
        // The fixed time is the one tar_clean writes when it removes everything, so such a copy
        // doesn't report it as a trace.
        if (e.mtime != FIXED_TAR_MTIME && e.mtime != 0)
            add(GROUP_TIMESTAMPS, N_("Modified"), utc_text(e.mtime));
        if (e.gnu_atime) add(GROUP_TIMESTAMPS, N_("Accessed"), utc_text(*e.gnu_atime));
        if (e.gnu_ctime) add(GROUP_TIMESTAMPS, N_("Changed"), utc_text(*e.gnu_ctime));
        add_records(out, e.pax, path);
        if (!regular(e.type) || e.size == 0) continue;
        Bytes first_bytes = head_of(r);
        // Only the head has been consumed here; for a member of no supported kind, the next call
        // of next() skips the rest.
        if (!member_supported(e.name, first_bytes)) continue;
        // Too large is only a note here, so later members are still listed. tar_clean refuses the
        // archive for the same member.
        if (e.size > MAX_MEMBER_BYTES) {
            add(GROUP_OTHER, N_("Not read"), N_("too large to read in memory"), false);
            continue;
        }
        Bytes data = rest_of(r, std::move(first_bytes));
        add_member_findings(out, e.name, data);
    }
    // A name or record of spaces shows as nothing: it is no finding.
    std::erase_if(out, [](const Field& f) { return f.value.empty(); });
    return out;
}

// ---- the clean copy ----

namespace {

void put_octal(Bytes& h, std::size_t off, std::size_t len, std::int64_t v) {
    // Octal with its NUL when it fits, else base-256 (the GNU and star extension).
    std::uint64_t u = static_cast<std::uint64_t>(v);
    // Seven digits in an 8-byte field hold 21 bits, values up to 2,097,151; a 12-byte field holds
    // 33 bits, one byte short of 8 GiB. A larger size goes in binary, which number() reads back.
    std::size_t bits = (len - 1) * 3;
    if (v >= 0 && (bits >= 63 || u < (std::uint64_t(1) << bits))) {
        for (std::size_t i = len - 1; i-- > 0;) {
            h[off + i] = static_cast<std::uint8_t>('0' + (u & 7));
            u >>= 3;
        }
        h[off + len - 1] = 0;
        return;
    }
    for (std::size_t i = len; i-- > 1;) {
        h[off + i] = static_cast<std::uint8_t>(u & 0xFF);
        u >>= 8;
    }
    h[off] = v < 0 ? 0xFF : 0x80;
}

// Doesn't clear the rest of the field, so h must start zeroed for short text to end in NUL. Text
// longer than the field is cut.
void put_text(Bytes& h, std::size_t off, std::size_t len, std::string_view s) {
    std::memcpy(h.data() + off, s.data(), std::min(len, s.size()));
}

std::string pax_record(std::string_view key, std::string_view value) {
    std::size_t body = 1 + key.size() + 1 + value.size() + 1;
    // The length includes its own digits, so adding a digit can lengthen it again. With a body of
    // 98, 99 fails (2 + 98 = 100), 100 fails (3 + 98 = 101), and 101 fits.
    std::size_t len = body + 1;
    while (std::to_string(len).size() + body != len) ++len;
    return std::to_string(len) + " " + std::string(key) + "=" + std::string(value) + "\n";
}

// Builds a ustar block and leaves the prefix field empty, so a name over 100 bytes has to travel
// in a pax record ahead of it.
Bytes header(std::string_view name, char type, std::int64_t mode, std::int64_t uid, std::int64_t gid,
             std::uint64_t size, std::int64_t mtime, std::string_view link, std::string_view uname,
             std::string_view gname, std::int64_t devmajor, std::int64_t devminor) {
    Bytes h(BLOCK, 0);
    put_text(h, 0, 100, name);
    put_octal(h, 100, 8, mode);
    put_octal(h, 108, 8, uid);
    put_octal(h, 116, 8, gid);
    put_octal(h, 124, 12, static_cast<std::int64_t>(size));
    put_octal(h, 136, 12, mtime);
    h[156] = static_cast<std::uint8_t>(type);
    put_text(h, 157, 100, link);
    // The literal is split so that the zeros of the version aren't read as part of the octal
    // escape, and its length is given because of the NUL inside.
    put_text(h, 257, 8,
             std::string_view("ustar\0"
                              "00",
                              8));
    put_text(h, 265, 32, uname);
    put_text(h, 297, 32, gname);
    put_octal(h, 329, 8, devmajor);
    put_octal(h, 337, 8, devminor);
    // Spaces go in before the sum, as checksum_ok expects. The largest sum, 512 times 255 or
    // 130,560, fits the six octal digits that put_octal leaves in seven bytes; the eighth byte is
    // a space.
    std::memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (std::uint8_t c : h) sum += c;
    put_octal(h, 148, 7, sum);
    h[155] = ' ';
    return h;
}

// All output passes through write(), so written_ counts bytes before packing, which is what end()
// pads by. end() must be the last call, since it also finishes the packer.
class TarWriter {
  public:
    explicit TarWriter(Packer& out) : out_(out) {}

    void pax(char type, const std::string& records, std::int64_t mtime) {
        Bytes h = header("././@PaxHeader", type, 0644, 0, 0, records.size(), mtime, "", "", "", 0, 0);
        write(h);
        write(as_bytes(records));
        pad(records.size());
    }
    void write(ByteSpan b) {
        out_.write(b);
        written_ += b.size();
    }
    void pad(std::uint64_t size) {
        static const std::uint8_t zeros[BLOCK] = {};
        std::size_t n = static_cast<std::size_t>((BLOCK - size % BLOCK) % BLOCK);
        write(ByteSpan(zeros, n));
    }
    // Two zero blocks mark the end, then more fill the last record. After 1024 bytes of members
    // the length is 2048, and 16 further blocks bring it to 10,240.
    void end() {
        static const std::uint8_t zeros[BLOCK] = {};
        write(ByteSpan(zeros, BLOCK));
        write(ByteSpan(zeros, BLOCK));
        while (written_ % RECORD) write(ByteSpan(zeros, BLOCK));
        out_.finish();
    }

  private:
    Packer& out_;
    std::uint64_t written_ = 0;
};

// The ASCII-only, short enough test for a name that goes in the header as it is.
bool fits(std::string_view s, std::size_t len) { return s.size() <= len; }

}  // namespace

// Copies in one pass, holding at most one supported member in memory. A refusal can come after
// earlier members were written, so what the sink holds counts only once this returns.
void tar_clean(Source& packed, Sink& sink, const CleanMode& mode) {
    DepthGuard guard;
    Sniffed joined(packed);
    ByteSpan head = joined.head();
    Layer layer = layer_of(head);
    auto in = unpacker(layer, joined);
    auto out = packer(layer, sink);
    TarWriter w(*out);
    TarReader r(*in);
    bool every = mode.everything();
    std::int64_t fixed = FIXED_TAR_MTIME;
    TarEntry e;
    while (r.next(e)) {
        if (e.type == 'g') {
            if (every) continue;  // a global header holds nothing but traces
            std::string records;
            for (auto& [k, v] : e.pax) records += pax_record(k, v);
            w.pax('g', records, e.mtime);
            continue;
        }
        std::optional<Bytes> data;
        Bytes first_bytes;
        if (regular(e.type) && e.size > 0) {
            first_bytes = head_of(r);
            if (member_supported(e.name, first_bytes)) {
                if (e.size > MAX_MEMBER_BYTES)
                    throw Refused(
                        N_("A file inside this archive is too large to clean in memory, so the archive "
                           "wasn't cleaned."));
                Bytes whole = rest_of(r, std::move(first_bytes));
                // Cleaning can change the length, so the result is made in full before the header
                // that states its size.
                data = clean_member_or_refuse(e.name, whole, mode.opts);
                first_bytes.clear();
            }
        }
        std::uint64_t size = data ? data->size() : e.size;
        // Old path, linkpath and size records are left out because they are stated anew: a stale
        // size would override the header's, and readers would look for the next header in the
        // wrong place.
        std::string records;
        if (!every)
            for (auto& [k, v] : e.pax)
                if (k != "path" && k != "linkpath" && k != "size") records += pax_record(k, v);
        if (!fits(e.name, 100)) records += pax_record("path", e.name);
        if (!fits(e.linkname, 100)) records += pax_record("linkpath", e.linkname);
        if (!records.empty()) w.pax('x', records, every ? fixed : e.mtime);
        std::string uname = every ? "" : e.uname, gname = every ? "" : e.gname;
        // A long name is cut to 99 bytes and a long link target left blank; the records written
        // just before carry both in full. Owner names are cut to 31 bytes so that a NUL ends them.
        Bytes h =
            header(fits(e.name, 100) ? std::string_view(e.name) : std::string_view(e.name).substr(0, 99),
                   e.type == '\0' ? '0' : e.type, e.mode & 07777, every ? 0 : e.uid, every ? 0 : e.gid, size,
                   every ? fixed : e.mtime,
                   fits(e.linkname, 100) ? std::string_view(e.linkname) : std::string_view(),
                   uname.substr(0, 31), gname.substr(0, 31), e.devmajor, e.devminor);
        w.write(h);
        if (data) {
            w.write(*data);
        } else {
            // The sniffed head has already left the reader, so it goes out before the rest. For
            // links and folders it is empty, and the loop copies whatever data they declare.
            w.write(first_bytes);
            std::uint8_t buf[1 << 16];
            for (;;) {
                std::size_t k = r.read(buf, sizeof buf);
                if (k == 0) break;
                w.write(ByteSpan(buf, k));
            }
        }
        w.pad(size);
    }
    w.end();
}

}  // namespace quietfile::engine::archive
