// The self-check's Matroska step: a small recording with a title, an artist and a location in
// CRC-checked elements is cleaned to the same size, its cluster untouched, nothing sensitive left.
#include <algorithm>
#include <system_error>

#include "engine/formats/matroska/matroska.h"
#include "engine/io/fileio.h"
#include "engine/selfcheck/selftest.h"
#include "engine/selfcheck/selftest_steps.h"

namespace quietfile::engine {

namespace {

Bytes el(std::uint32_t id, ByteSpan payload) {
    Bytes b;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) || !b.empty()) b.push_back(std::uint8_t(id >> shift));
    // Every element here is shorter than 127 bytes but the cluster, which takes an 8-byte size.
    if (payload.size() < 127) {
        b.push_back(std::uint8_t(0x80 | payload.size()));
    } else {
        b.push_back(0x01);
        put_be(b, payload.size(), 7);
    }
    put(b, payload);
    return b;
}
Bytes el(std::uint32_t id, std::string_view text) { return el(id, as_bytes(text)); }

Bytes with_crc(std::uint32_t id, const Bytes& children) {
    Bytes crc;
    put_le(crc, matroska::crc32(children), 4);
    Bytes payload = el(matroska::ID_CRC32, crc);
    put(payload, children);
    return el(id, payload);
}

Bytes simple_tag(std::string_view name, std::string_view value) {
    Bytes b = el(matroska::ID_TAG_NAME, name);
    put(b, el(matroska::ID_TAG_STRING, value));
    return el(matroska::ID_SIMPLE_TAG, b);
}

}  // namespace

// Writes the fixture and returns its cluster, the part that stands for the media.
Bytes _make_min_matroska(const fs::path& path) {
    using namespace matroska;
    Bytes file = el(ID_EBML, el(ID_DOCTYPE, "matroska"));
    Bytes info = el(ID_TITLE, "Beach day");
    put(info, el(ID_MUXING_APP, "Quietfile test writer"));
    put(info, el(ID_WRITING_APP, "Quietfile test writer"));
    Bytes tags = simple_tag("ARTIST", "Jane Roe");
    put(tags, simple_tag("RECORDING_LOCATION", MP4_FIXTURE_GPS));
    Bytes block = {0x81, 0x00, 0x00, 0x80};
    for (int i = 0; i < 256; ++i) block.push_back(std::uint8_t(i));
    Bytes cluster_body = el(0xE7, Bytes{0x00});
    put(cluster_body, el(0xA3, block));
    Bytes cluster = el(ID_CLUSTER, cluster_body);

    Bytes segment = with_crc(ID_INFO, info);
    put(segment, with_crc(ID_TAGS, el(ID_TAG, tags)));
    put(segment, cluster);
    put(file, el(ID_SEGMENT, segment));
    write_file(path, file);
    return cluster;
}

void _check_matroska(const fs::path& dir) {
    fs::path mkv = dir / "screen.mkv";
    Bytes cluster = _make_min_matroska(mkv);
    InspectResult r = _reveal_ok(mkv);
    if (!_has_group(r.fields, GROUP_LOCATION)) _fail(_written(r.fields));

    ScrubResult s = _scrub_ok(mkv);
    std::error_code ec1, ec2;
    auto before = fs::file_size(mkv, ec1);
    auto after = fs::file_size(s.out_path, ec2);
    if (ec1 || ec2 || before != after) _fail("mkv scrub must not change the file size");
    Bytes clean = read_file(s.out_path, after);
    if (std::search(clean.begin(), clean.end(), cluster.begin(), cluster.end()) == clean.end())
        _fail("mkv clusters not preserved");
    if (_has_sensitive(_reveal_clean(s).fields)) _fail("mkv metadata survived scrub");
}

}  // namespace quietfile::engine
