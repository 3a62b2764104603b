// The self-check's MP3 step: the tag goes and the audio after it comes through byte for byte.
#include <system_error>

#include "engine/io/fileio.h"
#include "engine/selfcheck/selftest_steps.h"

namespace quietfile::engine {

void _check_mp3(const fs::path& dir) {
    fs::path mp3 = dir / "voice.mp3";
    Bytes audio = _make_min_mp3(mp3, "Dana Whitfield", "LAME 3.100");
    InspectResult r = inspect(mp3);
    if (!r.ok || r.fields.empty()) _fail(_written(r));
    if (!_has_group(r.fields, GROUP_IDENTITY)) _fail(_written(r.fields));

    ScrubResult s = _scrub_ok(mp3);
    if (!_exists(mp3)) _fail("scrub destroyed the mp3 original!");
    std::error_code ec;
    auto size = fs::file_size(s.out_path, ec);
    if (ec || size != audio.size() || read_file(s.out_path, audio.size()) != audio)
        _fail("mp3 audio payload not preserved");
    if (!_reveal_clean(s).fields.empty()) _fail("tag survived scrub");
}

}  // namespace quietfile::engine
