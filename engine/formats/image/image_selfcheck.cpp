// The self-check's photo: a small JPEG whose EXIF names a person, a camera
// maker and a place.
#include "engine/formats/image/image.h"
#include "engine/formats/image/image_fixture.h"
#include "engine/io/fileio.h"
#include "engine/selfcheck/selftest_steps.h"

namespace quietfile::engine {

namespace {

// Writes a small JPEG with planted EXIF fields, confirms that reading it reports both a location
// and an identity group, then cleans it and confirms that neither group is left. The check before
// the clean matters: without it, a reader that finds nothing would pass the second half.
constexpr std::uint16_t TAG_MAKE = 271;
constexpr std::uint16_t TAG_ARTIST = 315;
constexpr std::uint16_t TAG_GPS_LATITUDE_REF = 1;
constexpr std::uint16_t TAG_GPS_LATITUDE = 2;
constexpr std::uint16_t TAG_GPS_LONGITUDE_REF = 3;
constexpr std::uint16_t TAG_GPS_LONGITUDE = 4;

void make_photo(const fs::path& path) {
    using Dir = ExifBuilder::Dir;
    ExifBuilder exif;
    // The position is 38 degrees 37 minutes north, 90 degrees 11 minutes west, each part a
    // numerator and denominator. The reference letters carry the direction, since these rationals
    // are unsigned.
    exif.ascii(Dir::Primary, TAG_ARTIST, "Dana Whitfield")
        .ascii(Dir::Primary, TAG_MAKE, "Apple")
        .ascii(Dir::Gps, TAG_GPS_LATITUDE_REF, "N")
        .rationals(Dir::Gps, TAG_GPS_LATITUDE, {{38, 1}, {37, 1}, {0, 1}})
        .ascii(Dir::Gps, TAG_GPS_LONGITUDE_REF, "W")
        .rationals(Dir::Gps, TAG_GPS_LONGITUDE, {{90, 1}, {11, 1}, {0, 1}});
    write_file(path, make_jpeg(48, 32, 120, 60, 200, &exif));
}

}  // namespace

void _check_photo(const fs::path& dir) {
    fs::path photo = dir / "photo.jpg";
    make_photo(photo);
    InspectResult r = _reveal_ok(photo);
    if (!_has_group(r.fields, GROUP_LOCATION)) _fail("expected GPS location", _written(r.fields));
    if (!_has_group(r.fields, GROUP_IDENTITY)) _fail("expected Identity", _written(r.fields));

    ScrubOptions opts;
    opts.mode = "everything";
    ScrubResult s = _scrub_ok(photo, opts);
    // Cleaning writes a separate copy, so the source must still be there.
    if (!_exists(photo)) _fail("scrub destroyed the original!");
    InspectResult after = _reveal_clean(s);
    if (_has_group(after.fields, GROUP_LOCATION)) _fail("GPS survived scrub", _written(after.fields));
    if (_has_group(after.fields, GROUP_IDENTITY)) _fail("Identity survived scrub", _written(after.fields));
}

}  // namespace quietfile::engine
