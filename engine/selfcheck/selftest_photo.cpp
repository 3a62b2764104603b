// The photo that the self-check's containers carry as a member, built once here so that no
// container's step reaches into the photos' folder for it.
#include "engine/formats/image/image_fixture.h"
#include "engine/selfcheck/selftest_steps.h"

namespace quietfile::engine {

Bytes _member_photo() {
    ExifBuilder exif;
    exif.gps_position(48.8584, 2.2945).ascii(ExifBuilder::Dir::Primary, 0x013B, "Jane Roe");
    return make_jpeg(16, 16, 200, 80, 40, &exif);
}

}  // namespace quietfile::engine
