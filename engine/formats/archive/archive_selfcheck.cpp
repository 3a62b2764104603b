// The self-check's archive steps: a ZIP and a TAR holding a photo with a GPS position, with the
// archive's own comment, owner and times, come out with nothing sensitive left in either.
#include <algorithm>
#include <cstdio>

#include "engine/formats/archive/archive_common.h"
#include "engine/io/fileio.h"
#include "engine/io/zip_package.h"
#include "engine/selfcheck/selftest_steps.h"

namespace quietfile::engine {

namespace {

// One stored member with a comment and a Unix owner field, and an archive comment.
Bytes stored_zip(std::string_view name, ByteSpan data) {
    Bytes extra;
    put_le(extra, 0x7875, 2);
    put_le(extra, 11, 2);
    // The length is given because the text holds zero bytes, at which a plain literal would stop.
    // It must match the 11 written just above.
    put(extra, std::string_view("\x01\x04\xe8\x03\x00\x00\x04\xe8\x03\x00\x00", 11));
    std::uint32_t crc = archive::crc32_of(data);
    // The 26 bytes that the local and the central header share, from the version needed to the
    // length of the extra field. Writing both from one place keeps them equal. The method is 0
    // (stored), so packed and unpacked size are the same.
    auto common = [&](Bytes& b) {
        put_le(b, 20, 2);
        put_le(b, 0, 2);
        put_le(b, 0, 2);
        put_le(b, 0x6000, 2);                     // 12:00
        // The year counts from 1980, so 44 is 2024; the month sits above the five bits of the day.
        put_le(b, (44 << 9) | (5 << 5) | 31, 2);  // 2024-05-31
        put_le(b, crc, 4);
        put_le(b, data.size(), 4);
        put_le(b, data.size(), 4);
        put_le(b, name.size(), 2);
        put_le(b, extra.size(), 2);
    };
    Bytes z;
    put_le(z, zip::SIG_LOCAL, 4);
    common(z);
    put(z, name);
    put(z, extra);
    put(z, data);
    std::size_t cd = z.size();
    std::string_view comment = "Jane's holiday";
    put_le(z, zip::SIG_CENTRAL, 4);
    // The high byte 3 names Unix as the system, which gives the upper half of the attributes below
    // its meaning as a file mode.
    put_le(z, (3 << 8) | 30, 2);
    common(z);
    put_le(z, comment.size(), 2);
    put_le(z, 0, 2);
    put_le(z, 0, 2);
    put_le(z, 0100644u << 16, 4);
    // The local header's offset: the only member starts at the first byte.
    put_le(z, 0, 4);
    put(z, name);
    put(z, extra);
    put(z, comment);
    // Taken before the end record is added, which is not part of the directory.
    std::size_t cd_size = z.size() - cd;
    put_le(z, zip::SIG_EOCD, 4);
    put_le(z, 0, 4);
    put_le(z, 1, 2);
    put_le(z, 1, 2);
    put_le(z, cd_size, 4);
    put_le(z, cd, 4);
    put_le(z, comment.size(), 2);
    put(z, comment);
    return z;
}

// One ustar member owned by a named user.
Bytes owned_tar(std::string_view name, ByteSpan data) {
    // Starting from zeros leaves each text field ended by a zero byte without writing one.
    Bytes h(512, 0);
    auto text = [&](std::size_t off, std::string_view s) { std::copy(s.begin(), s.end(), h.begin() + off); };
    char size[16];
    // TAR stores numbers as octal text: 1,000 bytes become "00000001750".
    std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(data.size()));
    text(0, name);
    text(100, "0000644");
    text(108, "0001750");
    text(116, "0001750");
    text(124, size);
    text(136, "14623707500");
    h[156] = '0';
    // The literal is split because "\0" followed directly by "00" would be read as a single octal
    // escape.
    text(257, std::string_view("ustar\0"
                               "00",
                               8));
    text(265, "jane");
    text(297, "staff");
    // The checksum is taken with its own field filled with spaces, so this must come after the
    // other fields are set and before the sum is written. Six octal digits and a zero byte replace
    // seven of the spaces; the eighth stays.
    std::fill(h.begin() + 148, h.begin() + 156, ' ');
    unsigned sum = 0;
    for (auto c : h) sum += c;
    char cks[8];
    std::snprintf(cks, sizeof cks, "%06o", sum);
    text(148, std::string_view(cks, 7));
    Bytes t = h;
    put(t, data);
    // Pads the data to a full block and adds the two zero blocks that end a TAR. For 1,000 bytes
    // the padding is 24; the outer remainder makes it 0, not 512, when the data already fills its
    // blocks.
    t.resize(t.size() + (512 - data.size() % 512) % 512 + 1024, 0);
    return t;
}

void check(const fs::path& path) {
    InspectResult r = _reveal_ok(path);
    // Proves first that the reader sees the planted location and identity. Otherwise a reader that
    // finds nothing would also find nothing after cleaning, and the check would pass without
    // testing anything.
    if (!_has_group(r.fields, GROUP_LOCATION) || !_has_group(r.fields, GROUP_IDENTITY))
        _fail(_written(r.fields));
    ScrubResult s = _scrub_ok(path);
    InspectResult after = _reveal_clean(s);
    // Looks for anything sensitive, not just the two groups above, so leftovers of other kinds
    // fail too.
    if (_has_sensitive(after.fields)) _fail("archive metadata survived scrub", _written(after.fields));
}

}  // namespace

void _check_zip(const fs::path& dir) {
    fs::path zip = dir / "photos.zip";
    Bytes photo = _member_photo();
    write_file(zip, stored_zip("trip/photo.jpg", photo));
    check(zip);
}

void _check_tar(const fs::path& dir) {
    fs::path tar = dir / "photos.tar";
    write_file(tar, owned_tar("trip/photo.jpg", _member_photo()));
    check(tar);
}

}  // namespace quietfile::engine
