// What a movie held inside another file tells (a motion photo's clip after its picture): the
// findings of its movie box and of its top-level metadata and XMP boxes. The movies' folder
// implements it, so that a format carrying a movie reads it without reaching into that folder.
#pragma once

#include <vector>

#include "engine/core/findings.h"
#include "engine/io/bytes.h"

namespace quietfile::engine {

// The findings of a QuickTime or MP4 movie in memory, each part as far as it reads: a damaged
// part gives nothing and never throws.
std::vector<Field> embedded_movie_findings(ByteSpan movie);

}  // namespace quietfile::engine
