// Stand-ins for the steps whose formats are not part of this build yet: they fail, so the
// self-check never reports a format it could not try.
#include "engine/selftest_steps.h"

namespace quietfile::engine {

void _check_photo(const fs::path&) { _fail("the photo step is not part of this build yet"); }

}  // namespace quietfile::engine
