#include "engine/io/path_text.h"

namespace quietfile::engine {

// Linux names are bytes: two spellings are two files.
std::string path_key(const std::filesystem::path& path) { return path.string(); }

}  // namespace quietfile::engine
