// Compressed drawings (.svgz): the gzip stream inflated into memory with the text's own bound,
// and a clean copy compressed again.
#include <zlib.h>

#include "engine/formats/svg/limits.h"
#include "engine/formats/svg/svg.h"

namespace quietfile::engine::svg {

// The size test comes first, so an empty or one-byte input is never indexed.
bool is_gzip(ByteSpan data) { return data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B; }

std::string gunzip(ByteSpan data, std::size_t max, bool head_only) {
    z_stream z{};
    // Adding 16 makes zlib expect a gzip header and trailer; a bare zlib or deflate stream fails.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw ScanError(Problem::malformed);
    std::string out;
    char buf[64 << 10];
    z.next_in = const_cast<Bytef*>(data.data());
    std::size_t left = data.size();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0 && left > 0) {
            // zlib counts input in a 32-bit uInt, so longer data is fed in pieces of at most 1
            // GiB.
            z.avail_in = uInt(std::min<std::size_t>(left, 1u << 30));
            left -= z.avail_in;
        }
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        std::size_t got = sizeof buf - z.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && got > 0)) {
            inflateEnd(&z);
            // A head cut from a longer stream ends where its bytes do.
            if (head_only) return out;
            throw ScanError(Problem::malformed);
        }
        // Checked before appending, so `out` never passes `max` and the subtraction below cannot
        // wrap. With max 100, 90 bytes held and 30 new, a head gets 10 more while a whole drawing
        // throws.
        if (out.size() + got > max) {
            inflateEnd(&z);
            if (head_only) return out + std::string(buf, max - out.size());
            throw ScanError(Problem::too_large);
        }
        out.append(buf, got);
        // Streams written one after another inflate to one text, as gzip reads them.
        if (rc == Z_STREAM_END && (z.avail_in > 0 || left > 0)) {
            if (z.avail_in == 0) {
                z.avail_in = uInt(std::min<std::size_t>(left, 1u << 30));
                left -= z.avail_in;
            }
            // Trailing bytes that do not start another gzip stream are ignored, and the text so
            // far is returned.
            if (z.avail_in < 2 || z.next_in[0] != 0x1F || z.next_in[1] != 0x8B) break;
            if (inflateReset(&z) != Z_OK) break;
            // Without this the loop condition would see Z_STREAM_END and stop before the next
            // stream.
            rc = Z_OK;
            continue;
        }
        // Input that ends before any output, such as inside the header, still returns Z_OK, so it
        // is caught here.
        if (rc == Z_OK && got == 0 && z.avail_in == 0 && left == 0) {
            inflateEnd(&z);
            if (head_only) return out;
            throw ScanError(Problem::malformed);
        }
    }
    inflateEnd(&z);
    return out;
}

Bytes gzip(std::string_view text) {
    z_stream z{};
    // zlib's default gzip header holds no file name and a zero time.
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound covers the worst case, so one Z_FINISH call must reach Z_STREAM_END.
    Bytes out(deflateBound(&z, uLong(text.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int rc = deflate(&z, Z_FINISH);
    std::size_t n = out.size() - z.avail_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(n);
    return out;
}

}  // namespace quietfile::engine::svg
