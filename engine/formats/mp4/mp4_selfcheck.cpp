// The self-check's MP4 step: the clip's media data must come through the in-place cleaner
// exactly as it was.
#include <algorithm>
#include <system_error>

#include "engine/formats/mp4/mp4.h"
#include "engine/formats/mp4/mp4_boxes.h"
#include "engine/io/fileio.h"
#include "engine/selfcheck/selftest_steps.h"

namespace quietfile::engine {

// Plants metadata in a small clip, checks that the reader reports its location, then scrubs it.
// The result must match the source in size, still contain the media payload byte for byte, and
// show nothing sensitive when it is read again.
void _check_mp4(const fs::path& dir) {
    fs::path mp4 = dir / "clip.mp4";
    Bytes payload = _make_min_mp4(mp4, MP4_FIXTURE_GPS, "Apple");
    InspectResult r = _reveal_ok(mp4);
    if (!_has_group(r.fields, GROUP_LOCATION)) _fail(_written(r.fields));

    ScrubResult s = _scrub_ok(mp4);
    std::error_code ec1, ec2;
    auto before = fs::file_size(mp4, ec1);
    auto after = fs::file_size(s.out_path, ec2);
    if (ec1 || ec2 || before != after) _fail("mp4 scrub must not change the file size");
    Bytes clean = read_file(s.out_path, after);
    // The payload is searched for, not compared at a fixed offset, so the check does not depend on
    // the box layout.
    if (std::search(clean.begin(), clean.end(), payload.begin(), payload.end()) == clean.end())
        _fail("mp4 media payload not preserved");
    if (_has_sensitive(_reveal_clean(s).fields)) _fail("mp4 metadata survived scrub");
}

}  // namespace quietfile::engine
