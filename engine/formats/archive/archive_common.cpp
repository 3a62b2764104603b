/*
 * Gives the ZIP and TAR code its common ground: it sends members through the format table by
 * content or name, judges member names, and turns compressed streams into plain ones and back
 * behind two factories. Unpackers pull from a Source and hold their output to the limits; packers
 * push into a Sink and need one finish() at the end. Two thread-local values tie together archives
 * nested in archives: the depth, and the reason an inner one was refused. Bad input ends in
 * Refused, while failures to set up a library or to compress throw standard exceptions.
 */
#include "engine/formats/archive/archive_common.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include "engine/core/registry.h"
#include "engine/formats/archive/limits.h"

namespace quietfile::engine::archive {

void BytesSink::write(const void* data, std::size_t n) {
    auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
}

// Gives fewer than `n` bytes near the end and 0 once the span is used up, which the unpackers take
// as the end of their input. The guard keeps memcpy from being called with the null pointer of an
// empty span.
std::size_t SpanSource::read(void* buf, std::size_t n) {
    std::size_t k = std::min(n, data_.size() - pos_);
    if (k) std::memcpy(buf, data_.data() + pos_, k);
    pos_ += k;
    return k;
}

namespace {

// Relies on decode_utf8 changing whatever is not UTF-8, so text that comes back the same was
// valid.
bool valid_utf8(std::string_view s) {
    std::string decoded = decode_utf8(s);
    return decoded == s;
}

// The member's extension as the table knows extensions (lower case, ".tar.gz" as one).
std::string member_ext(std::string_view name) {
    auto slash = name.find_last_of("/\\");
    std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    auto dot = base.rfind('.');
    // A dot in first place marks a hidden file, not an extension: ".profile" gives an empty
    // result, while "trip/Photo.JPG" gives ".jpg".
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string lower = ascii_lower(base);
    // Tried before the plain cut at the last dot, which would turn "backup.tar.gz" into ".gz". The
    // name must be longer than the double extension, so there is something in front of it.
    for (std::string_view c :
         {std::string_view(".tar.gz"), std::string_view(".tar.xz"), std::string_view(".tar.bz2")})
        if (lower.size() > c.size() && lower.ends_with(c)) return std::string(c);
    return lower.substr(dot);
}

// How many DepthGuard objects are alive on this thread. Being per thread, archives handled in
// parallel don't add to each other's depth.
thread_local int depth = 0;
// Why the last nested archive was refused: the table's member cleaner answers only "not
// cleaned", and the outer archive tells the user the inner one's reason.
thread_local std::string nested_refusal;

}  // namespace

std::string shown_name(std::string_view raw) {
    return valid_utf8(raw) ? std::string(raw) : decode_latin1(as_bytes(raw));
}

// Follows the name part by part and keeps the depth below the starting folder. "a/../b" goes 1, 0,
// 1 and stays inside; "a/../../b" goes 1, 0, -1 and escapes. An empty name does not escape.
bool escapes(std::string_view name) {
    if (name.empty()) return false;
    if (name[0] == '/' || name[0] == '\\') return true;
    // A drive letter counts even with no slash after it, as "C:file" is still resolved against
    // another drive's folder on Windows.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return true;
    int level = 0;
    std::size_t start = 0;
    // `start` may equal the size, after a closing slash or at the end of the name; the part is
    // then empty and changes nothing. The next step puts `start` past the size and ends the loop.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            // Tested at each step and not just at the end: "../a/b" finishes at a positive depth
            // if only the sum is looked at, yet it has already left the folder.
            if (--level < 0) return true;
        } else if (!part.empty() && part != ".") {
            ++level;
        }
        start = end + 1;
    }
    return false;
}

// Either test is enough, so a photo with a misleading name still counts by its first bytes, and a
// format without a telling start counts by its extension.
bool member_supported(std::string_view name, ByteSpan head) {
    return member_readable(head) || member_ext_readable(member_ext(name));
}

void add_member_findings(std::vector<Field>& out, std::string_view name, ByteSpan data) {
    std::string path = shown_name(name);
    // The extension is taken from the raw name, and only the path put on the findings is decoded
    // for showing.
    for (Field& f : read_member(data, member_ext(name))) {
        // Findings past MAX_FIELDS are dropped without an error; the limit covers the whole of
        // `out`, including what earlier members added.
        if (out.size() >= MAX_FIELDS) return;
        // A finding that already has a member came from a nested archive, so the paths are joined:
        // "b.jpg" found inside "in.zip" becomes "in.zip/b.jpg".
        f.member = f.member.empty() ? path : path + "/" + f.member;
        out.push_back(std::move(f));
    }
}

// Never returns a member uncleaned: the result is either the cleaned bytes or Refused, so one
// failing member stops the cleaning of the archive unless the caller catches it.
Bytes clean_member_or_refuse(std::string_view name, ByteSpan data, const ScrubOptions& opts) {
    // Checked ahead of clean_member so that the user hears about the depth and not the general
    // failure. Only members that look like ZIP or TAR are refused here; a photo at the deepest
    // level can still be cleaned.
    if (depth >= MAX_DEPTH && (zip_sniff(data.first(std::min(data.size(), SNIFF_BYTES))) ||
                               tar_sniff(data.first(std::min(data.size(), SNIFF_BYTES)))))
        throw Refused(N_("This archive holds archives inside archives too deeply to clean them."));
    // Clears what an earlier member may have left behind. Without this, a photo that fails later
    // would be reported with the reason of an unrelated nested archive.
    nested_refusal.clear();
    auto cleaned = clean_member(data, member_ext(name), opts);
    if (!cleaned && !nested_refusal.empty()) throw Refused(nested_refusal);
    if (!cleaned)
        throw Refused(N_("A file inside this archive couldn't be cleaned, so the archive wasn't cleaned."));
    return std::move(*cleaned);
}

// Copies the text into the thread's own string, so it outlives the exception.
// clean_member_or_refuse picks it up further out on the same thread.
void note_nested_refusal(const Refused& e) { nested_refusal = e.what(); }

// Throws before counting. A constructor that throws gets no destructor call, so the count would
// stay one too high if the increment came first.
DepthGuard::DepthGuard() {
    if (depth >= MAX_DEPTH)
        throw Refused(N_("This archive holds archives inside archives too deeply to clean them."));
    ++depth;
}
DepthGuard::~DepthGuard() { --depth; }

// ---- deflate ----

namespace {

// 64 KiB, the size of each unpacker's input buffer and each packer's output buffer. These sit
// inside the objects, which for_layer creates on the heap.
constexpr std::size_t CHUNK = 1 << 16;

[[noreturn]] void damaged() {
    throw Refused(N_("This archive is damaged: a file inside it can't be unpacked."));
}

}  // namespace

Bytes inflate_exact(ByteSpan packed, std::uint64_t declared) {
    // Tested before the allocation below, so a huge declared size costs no memory.
    if (declared > MAX_MEMBER_BYTES)
        throw Refused(
            N_("A file inside this archive is too large to clean in memory, so the archive wasn't cleaned."));
    // The spare byte exposes a stream that is longer than declared. With 5 declared the buffer
    // holds 6: a stream of 6 bytes ends with a total of 6, a longer one fills the buffer without
    // ending, and both are refused. It also leaves inflate room to reach the end mark after the
    // last real byte.
    Bytes out(static_cast<std::size_t>(declared) + 1);
    z_stream z{};
    // Negative window bits mean raw deflate, with no header or checksum around it, so this
    // function checks the length and the end mark but not the content.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = 0;
    std::size_t fed = 0;
    int rc = Z_OK;
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT32_MAX));
    while (rc == Z_OK) {
        // zlib counts its input in an unsigned int, so larger data is handed over in pieces of at
        // most 1 GiB, a new one whenever the last is used up.
        if (z.avail_in == 0 && fed < packed.size()) {
            std::size_t k = std::min<std::size_t>(packed.size() - fed, 1u << 30);
            z.next_in = const_cast<Bytef*>(packed.data() + fed);
            z.avail_in = static_cast<uInt>(k);
            fed += k;
        }
        if (z.avail_out == 0) {
            std::size_t done = z.total_out;
            // The whole buffer, spare byte included, is full and the stream has not ended. `rc` is
            // still Z_OK here, which the test after the loop turns into a refusal.
            if (done >= out.size()) break;
            z.next_out = out.data() + done;
            z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - done, UINT32_MAX));
        }
        rc = inflate(&z, Z_NO_FLUSH);
        // No progress and no input left means the stream is cut short, so the loop stops with an
        // error code in `rc`. In other cases Z_BUF_ERROR only asks for more input or room, and it
        // is set back to Z_OK to keep the loop going.
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && fed >= packed.size()) break;
        if (rc == Z_BUF_ERROR) rc = Z_OK;
    }
    std::uint64_t got = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || got != declared) damaged();
    out.resize(static_cast<std::size_t>(declared));
    return out;
}

// Made for a look at a member's beginning, so it is lenient: a damaged, short or empty stream
// gives the bytes unpacked so far, possibly none, and no error.
Bytes inflate_head(ByteSpan packed, std::size_t n) {
    Bytes out(n);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(packed.size(), 1u << 30));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(n);
    while (z.avail_out > 0) {
        int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK) break;
    }
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

Bytes deflate_raw(ByteSpan data) {
    z_stream z{};
    // zlib's default level: the slowest level costs three times the time for a few percent.
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
    // deflateBound gives the largest size the result can have with these settings, so it must
    // follow deflateInit2. With that much room one deflate call with Z_FINISH does the whole job,
    // and an ending other than Z_STREAM_END is a failure.
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    std::size_t n = z.total_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(n);
    return out;
}

// Feeds zlib at most 1 GiB at a time because its length is an unsigned int; each call continues
// from the last value, so the pieces don't affect the result. Empty data gives 0.
std::uint32_t crc32_of(ByteSpan data) {
    uLong c = crc32(0, nullptr, 0);
    std::size_t at = 0;
    while (at < data.size()) {
        std::size_t k = std::min<std::size_t>(data.size() - at, 1u << 30);
        c = crc32(c, data.data() + at, static_cast<uInt>(k));
        at += k;
    }
    return static_cast<std::uint32_t>(c);
}

// ---- compression layers ----

namespace {

[[noreturn]] void bomb() {
    throw Refused(
        N_("This archive unpacks to far more than its size (an archive bomb), so Quietfile didn't open it."));
}
[[noreturn]] void bad_layer() { throw Refused(N_("This archive is damaged or is not a TAR archive.")); }

// Counts what a layer takes in and gives out, and holds the output to the limits.
class Counted : public Source {
  public:
    explicit Counted(Source& packed) : packed_(packed) {}

  protected:
    // Counts packed bytes when they enter the buffer, not when the library uses them. A return of
    // 0 means the packed source has ended.
    std::size_t pull() {
        std::size_t n = packed_.read(in_, sizeof in_);
        taken_ += n;
        return n;
    }
    // Called after each read with what it produced, so a bomb is stopped after at most one
    // caller's buffer beyond the limit.
    void gave(std::size_t n) {
        given_ += n;
        if (given_ > MAX_TOTAL_UNPACKED_BYTES) bomb();
        // Small outputs are exempt from the ratio. Dividing avoids an overflow that a product
        // could have, and rounds in the archive's favour: if the ratio were 100 and 1,000 bytes
        // were taken in, 100,099 bytes would pass and 100,100 would be refused.
        if (given_ > RATIO_FREE_BYTES && given_ / MAX_RATIO > taken_) bomb();
    }
    Source& packed_;
    std::uint8_t in_[CHUNK];
    std::uint64_t taken_ = 0;
    std::uint64_t given_ = 0;
};

// Hands bytes on uncounted, as nothing expands here and a ratio has no meaning.
class Plain : public Source {
  public:
    explicit Plain(Source& s) : s_(s) {}
    std::size_t read(void* buf, std::size_t n) override { return s_.read(buf, n); }

  private:
    Source& s_;
};

class GzipUnpacker : public Counted {
  public:
    explicit GzipUnpacker(Source& packed) : Counted(packed) {
        // 15 is the largest window, and adding 32 lets zlib recognise a gzip or zlib header by
        // itself.
        if (inflateInit2(&z_, 15 + 32) != Z_OK) throw std::bad_alloc();
    }
    ~GzipUnpacker() override { inflateEnd(&z_); }
    // Fills the caller's buffer across input pieces and gzip members, and returns less only when
    // the packed data ends. Then `done_` makes later reads return 0.
    std::size_t read(void* buf, std::size_t n) override {
        if (done_ || n == 0) return 0;
        z_.next_out = static_cast<Bytef*>(buf);
        z_.avail_out = static_cast<uInt>(std::min<std::size_t>(n, UINT32_MAX));
        while (z_.avail_out > 0 && !done_) {
            if (z_.avail_in == 0) {
                std::size_t got = pull();
                if (got == 0) {
                    // The input may end only between members; an end inside one means a cut-off
                    // file.
                    if (!ended_) bad_layer();
                    done_ = true;
                    break;
                }
                z_.next_in = in_;
                z_.avail_in = static_cast<uInt>(got);
            }
            // Handled only once more input is known to exist, so a normal end of file doesn't
            // start a member that never comes. Whatever follows must read as a new member, or
            // inflate fails and the layer is refused.
            if (ended_) {
                // Another gzip member follows the one that ended (concatenated files).
                if (inflateReset(&z_) != Z_OK) bad_layer();
                ended_ = false;
            }
            int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                ended_ = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                bad_layer();
            }
        }
        std::size_t produced = n - z_.avail_out;
        gave(produced);
        return produced;
    }

  private:
    z_stream z_{};
    bool ended_ = false;
    bool done_ = false;
};

// Runs a compressor over the input its stream has been given, writing each buffer it fills to
// `out`, until it has taken all of that input or, when finishing, until its stream has ended.
// `step` runs the library once, throws on its failure and says whether the stream ended.
template <class Stream, class Step>
void pack_into(Sink& out, Stream& s, std::uint8_t (&buf)[CHUNK], bool finishing, Step step) {
    for (;;) {
        // The output pointer has another type in each library (char in bzip2, bytes in the
        // others), so the cast takes its type from the stream.
        s.next_out = reinterpret_cast<decltype(s.next_out)>(buf);
        s.avail_out = sizeof buf;
        bool ended = step();
        out.write(buf, sizeof buf - s.avail_out);
        // A buffer filled to the last byte may mean that more output waits inside the library, so
        // using up the input isn't enough to stop; there must be room left too. When finishing,
        // only the end of the stream counts, since the library may need several buffers to empty
        // itself.
        if (finishing ? ended : (s.avail_in == 0 && s.avail_out != 0)) break;
    }
}

class GzipPacker : public Packer {
  public:
    explicit GzipPacker(Sink& out) : out_(out) {
        // A gzip header of its own: no name, no time, the "unknown" system.
        if (deflateInit2(&z_, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
        // zlib keeps a pointer to `header_` and writes it with the first output, so the header
        // must be a member that lives as long as the stream, and it must be set before the first
        // write.
        header_.os = 255;
        deflateSetHeader(&z_, &header_);
    }
    ~GzipPacker() override { deflateEnd(&z_); }
    void write(const void* data, std::size_t n) override {
        if (n) run(data, n, Z_NO_FLUSH);
    }
    void finish() override { run(nullptr, 0, Z_FINISH); }

  private:
    void run(const void* data, std::size_t n, int flush) {
        z_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        z_.avail_in = static_cast<uInt>(n);
        pack_into(out_, z_, buf_, flush == Z_FINISH, [&] {
            int rc = deflate(&z_, flush);
            // Z_BUF_ERROR is let through: it means only that a repeated call had nothing to do,
            // which happens when the output ended exactly at the buffer's edge.
            if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
            return rc == Z_STREAM_END;
        });
    }
    Sink& out_;
    z_stream z_{};
    gz_header header_{};
    std::uint8_t buf_[CHUNK];
};

class XzUnpacker : public Counted {
  public:
    explicit XzUnpacker(Source& packed) : Counted(packed) {
        // With LZMA_CONCATENATED the decoder goes on through streams placed one after another, so
        // no restart is needed as in the gzip and bzip2 readers. A stream that needs more than
        // MAX_XZ_MEMORY fails in read and is refused.
        if (lzma_stream_decoder(&s_, MAX_XZ_MEMORY, LZMA_CONCATENATED) != LZMA_OK) throw std::bad_alloc();
    }
    ~XzUnpacker() override { lzma_end(&s_); }
    std::size_t read(void* buf, std::size_t n) override {
        if (done_ || n == 0) return 0;
        s_.next_out = static_cast<std::uint8_t*>(buf);
        s_.avail_out = n;
        while (s_.avail_out > 0 && !done_) {
            lzma_action action = LZMA_RUN;
            if (s_.avail_in == 0 && !eof_) {
                std::size_t got = pull();
                if (got == 0) eof_ = true;
                s_.next_in = in_;
                s_.avail_in = got;
            }
            // In concatenated mode the decoder can't know that no further stream follows until it
            // is told with LZMA_FINISH; only then does it report LZMA_STREAM_END. A cut-off file
            // gives an error instead.
            if (eof_) action = LZMA_FINISH;
            lzma_ret rc = lzma_code(&s_, action);
            if (rc == LZMA_STREAM_END) {
                done_ = true;
            } else if (rc != LZMA_OK) {
                bad_layer();
            }
        }
        std::size_t produced = n - s_.avail_out;
        gave(produced);
        return produced;
    }

  private:
    lzma_stream s_ = LZMA_STREAM_INIT;
    bool eof_ = false;
    bool done_ = false;
};

class XzPacker : public Packer {
  public:
    explicit XzPacker(Sink& out) : out_(out) {
        if (lzma_easy_encoder(&s_, 6, LZMA_CHECK_CRC64) != LZMA_OK) throw std::bad_alloc();
    }
    ~XzPacker() override { lzma_end(&s_); }
    void write(const void* data, std::size_t n) override {
        if (n) run(data, n, LZMA_RUN);
    }
    void finish() override { run(nullptr, 0, LZMA_FINISH); }

  private:
    void run(const void* data, std::size_t n, lzma_action action) {
        s_.next_in = static_cast<const std::uint8_t*>(data);
        s_.avail_in = n;
        pack_into(out_, s_, buf_, action == LZMA_FINISH, [&] {
            lzma_ret rc = lzma_code(&s_, action);
            if (rc != LZMA_OK && rc != LZMA_STREAM_END) throw std::runtime_error("xz failed");
            return rc == LZMA_STREAM_END;
        });
    }
    Sink& out_;
    lzma_stream s_ = LZMA_STREAM_INIT;
    std::uint8_t buf_[CHUNK];
};

class Bzip2Unpacker : public Counted {
  public:
    explicit Bzip2Unpacker(Source& packed) : Counted(packed) {
        if (BZ2_bzDecompressInit(&s_, 0, 0) != BZ_OK) throw std::bad_alloc();
    }
    ~Bzip2Unpacker() override { BZ2_bzDecompressEnd(&s_); }
    std::size_t read(void* buf, std::size_t n) override {
        if (done_ || n == 0) return 0;
        s_.next_out = static_cast<char*>(buf);
        s_.avail_out = static_cast<unsigned>(std::min<std::size_t>(n, UINT32_MAX));
        // Keeps the size after the cut to 32 bits, from which the number of produced bytes is
        // worked out.
        std::size_t asked = s_.avail_out;
        while (s_.avail_out > 0 && !done_) {
            if (s_.avail_in == 0) {
                std::size_t got = pull();
                if (got == 0) {
                    if (!ended_) bad_layer();
                    done_ = true;
                    break;
                }
                s_.next_in = reinterpret_cast<char*>(in_);
                s_.avail_in = static_cast<unsigned>(got);
            }
            if (ended_) {
                // Another bzip2 stream follows the one that ended (concatenated files).
                bz_stream next{};
                next.next_in = s_.next_in;
                next.avail_in = s_.avail_in;
                next.next_out = s_.next_out;
                next.avail_out = s_.avail_out;
                BZ2_bzDecompressEnd(&s_);
                s_ = next;
                if (BZ2_bzDecompressInit(&s_, 0, 0) != BZ_OK) throw std::bad_alloc();
                ended_ = false;
            }
            int rc = BZ2_bzDecompress(&s_);
            if (rc == BZ_STREAM_END) {
                ended_ = true;
            } else if (rc != BZ_OK) {
                bad_layer();
            }
        }
        std::size_t produced = asked - s_.avail_out;
        gave(produced);
        return produced;
    }

  private:
    bz_stream s_{};
    bool ended_ = false;
    bool done_ = false;
};

class Bzip2Packer : public Packer {
  public:
    explicit Bzip2Packer(Sink& out) : out_(out) {
        if (BZ2_bzCompressInit(&s_, 9, 0, 0) != BZ_OK) throw std::bad_alloc();
    }
    ~Bzip2Packer() override { BZ2_bzCompressEnd(&s_); }
    void write(const void* data, std::size_t n) override {
        if (n) run(data, n, BZ_RUN);
    }
    void finish() override { run(nullptr, 0, BZ_FINISH); }

  private:
    void run(const void* data, std::size_t n, int action) {
        s_.next_in = static_cast<char*>(const_cast<void*>(data));
        s_.avail_in = static_cast<unsigned>(n);
        pack_into(out_, s_, buf_, action == BZ_FINISH, [&] {
            int rc = BZ2_bzCompress(&s_, action);
            // bzip2 reports progress with positive codes and errors with negative ones.
            if (rc < 0) throw std::runtime_error("bzip2 failed");
            return rc == BZ_STREAM_END;
        });
    }
    Sink& out_;
    bz_stream s_{};
    std::uint8_t buf_[CHUNK];
};

[[noreturn]] void unsupported_layer() {
    throw Refused(N_("This build of Quietfile can't unpack this kind of compressed TAR archive."));
}

// The stream of each layer, in one direction: the unpackers or the packers.
template <class Base, class None, class Gzip, class Xz, class Bzip2, class Arg>
std::unique_ptr<Base> for_layer(Layer layer, Arg& arg) {
    switch (layer) {
        case Layer::none:
            return std::make_unique<None>(arg);
        case Layer::gzip:
            return std::make_unique<Gzip>(arg);
        case Layer::xz:
            return std::make_unique<Xz>(arg);
        case Layer::bzip2:
            return std::make_unique<Bzip2>(arg);
    }
    unsupported_layer();
}

}  // namespace

std::unique_ptr<Source> unpacker(Layer layer, Source& packed) {
    return for_layer<Source, Plain, GzipUnpacker, XzUnpacker, Bzip2Unpacker>(layer, packed);
}

namespace {

class PlainPacker : public Packer {
  public:
    explicit PlainPacker(Sink& out) : out_(out) {}
    void write(const void* data, std::size_t n) override { out_.write(data, n); }
    void finish() override {}

  private:
    Sink& out_;
};

}  // namespace

std::unique_ptr<Packer> packer(Layer layer, Sink& out) {
    return for_layer<Packer, PlainPacker, GzipPacker, XzPacker, Bzip2Packer>(layer, out);
}

// Returns nothing unless the start is a gzip header with the deflate method. The optional parts
// have no offsets of their own, so they must be read in this order, each one starting where the
// last stopped.
std::optional<GzipHeader> gzip_header(ByteSpan head) {
    // The fixed ten bytes, then the optional extra field, name and comment (RFC 1952).
    if (head.size() < 10 || head[0] != 0x1f || head[1] != 0x8b || head[2] != 8) return std::nullopt;
    std::uint8_t flags = head[3];
    GzipHeader h;
    h.mtime = le32_at(head, 4);
    ByteReader r(head);
    r.skip(10);
    if (flags & 0x04) r.skip(r.u16le());
    // Reads up to a zero byte. When `head` ends first, the part read so far is returned, so a long
    // name is shown cut and not lost.
    auto zstring = [&]() {
        std::string s;
        while (r.ok() && !r.at_end()) {
            std::uint8_t c = r.u8();
            if (c == 0) return s;
            s.push_back(static_cast<char>(c));
        }
        return s;
    };
    if (flags & 0x08) h.name = decode_latin1(as_bytes(zstring()));
    if (flags & 0x10) h.comment = decode_latin1(as_bytes(zstring()));
    return h;
}

[[noreturn]] void too_large() {
    throw Refused(
        N_("This archive is too large to open: it holds too many files or unpacks to too many bytes."));
}
[[noreturn]] void escaping() {
    throw Refused(
        N_("This archive names files outside its own folder (an absolute path, \"..\" or a drive letter), "
           "so Quietfile didn't open it."));
}

// Takes a name already decoded for showing, unlike add_member_findings, which takes the raw one.
void add_member_field(std::vector<Field>& out, const std::string& member, std::string_view group,
                      std::string_view key, const Value& v, std::optional<bool> sensitive) {
    Field f = _field(group, key, v, sensitive);
    f.member = member;
    out.push_back(std::move(f));
}

std::string shown_text(std::string_view raw) {
    // Cut before decoding, so the limit counts stored bytes and a very long value isn't decoded in
    // full.
    std::string s = shown_name(raw.substr(0, std::min(raw.size(), MAX_SHOWN_BYTES)));
    return s;
}

}  // namespace quietfile::engine::archive
