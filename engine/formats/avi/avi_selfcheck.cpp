// The self-check's AVI step: a camera's clip with its software, artist, date and maker text is
// cleaned to the same size with its media list untouched and nothing sensitive left.
#include <algorithm>
#include <system_error>

#include "engine/formats/avi/avi.h"
#include "engine/io/fileio.h"
#include "engine/selfcheck/selftest_steps.h"

namespace quietfile::engine {

namespace {

// The size field counts the data without its pad byte, while odd data still gets one zero so the
// next chunk starts on an even offset: the 9-byte IART text takes 8 + 9 + 1 = 18 bytes.
Bytes chunk(std::string_view id, ByteSpan data) {
    Bytes b;
    put(b, id);
    put_le(b, data.size(), 4);
    put(b, data);
    if (data.size() & 1) b.push_back(0);
    return b;
}
Bytes chunk(std::string_view id, std::string_view text) { return chunk(id, as_bytes(text)); }

// The four type bytes are part of the payload, so the size covers them and the children start 12
// bytes in.
Bytes list(std::string_view kind, std::string_view type, const Bytes& children) {
    Bytes payload;
    put(payload, type);
    put(payload, children);
    return chunk(kind, payload);
}

}  // namespace

Bytes _make_min_avi(const fs::path& path) {
    Bytes strl = chunk("strh", Bytes(56, 0));
    put(strl, chunk("strf", Bytes(40, 0)));
    // The explicit length keeps the embedded NULs; without it the text would end after its first
    // byte.
    put(strl, chunk("strd", std::string_view("\x01\x00PENTAX Optio WG-2\x00\x00", 22)));
    Bytes hdrl = chunk("avih", Bytes(56, 0));
    put(hdrl, list("LIST", "strl", strl));
    Bytes info = chunk("ISFT", std::string_view("Optio WG-2 Ver 1.00\0", 20));
    put(info, chunk("IART", std::string_view("Jane Roe\0", 9)));
    Bytes frames;
    for (int i = 0; i < 256; ++i) frames.push_back(std::uint8_t(i));
    Bytes movi = list("LIST", "movi", chunk("00dc", frames));

    Bytes body = list("LIST", "hdrl", hdrl);
    put(body, list("LIST", "INFO", info));
    put(body, chunk("IDIT", std::string_view("MON MAY 31 11:33:20 2024\n\0", 26)));
    put(body, movi);
    put(body, chunk("idx1", Bytes(16, 0)));
    Bytes file = list("RIFF", "AVI ", body);
    write_file(path, file);
    // Returned with its header, 8 + 4 + 8 + 256 = 276 bytes, so the search covers the sizes as
    // well as the frame.
    return movi;
}

void _check_avi(const fs::path& dir) {
    fs::path avi = dir / "camera.avi";
    Bytes movi = _make_min_avi(avi);
    InspectResult r = _reveal_ok(avi);
    // Checked before cleaning, so that finding nothing afterwards can't merely mean the reader
    // missed the fixture's text.
    if (!_has_group(r.fields, GROUP_DEVICE) || !_has_group(r.fields, GROUP_IDENTITY))
        _fail(_written(r.fields));

    ScrubResult s = _scrub_ok(avi);
    std::error_code ec1, ec2;
    auto before = fs::file_size(avi, ec1);
    auto after = fs::file_size(s.out_path, ec2);
    if (ec1 || ec2 || before != after) _fail("avi scrub must not change the file size");
    Bytes clean = read_file(s.out_path, after);
    // The search proves the bytes survive, not their offset.
    if (std::search(clean.begin(), clean.end(), movi.begin(), movi.end()) == clean.end())
        _fail("avi media list not preserved");
    if (_has_sensitive(_reveal_clean(s).fields)) _fail("avi metadata survived scrub");
}

}  // namespace quietfile::engine
