// Placeholder until this format's reader and handler land: the drivers answer as for an
// unknown type.
#include "engine/formats.h"

namespace quietfile::engine {

std::vector<Field> _inspect_image(const fs::path&) { throw NotYetSupported(); }
void _scrub_image(const fs::path&, const fs::path&, const ScrubOptions&) { throw NotYetSupported(); }

}  // namespace quietfile::engine
