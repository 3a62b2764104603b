// A movie inside another file, read with the movies' own box readers.
#include "engine/core/embedded_movie.h"
#include "engine/formats/mp4/mp4_reader.h"
#include "engine/io/iso_boxes.h"

namespace quietfile::engine {

std::vector<Field> embedded_movie_findings(ByteSpan movie) {
    std::vector<Field> out;
    try {
        out = inspect_moov(movie);
    } catch (const std::exception&) {
    }
    for (auto& b : _boxes(movie, 0, movie.size()))
        if (b.type == fourcc("meta") || b.type == fourcc("uuid")) {
            try {
                inspect_top_box(movie.subspan(b.bs, b.pe - b.bs), out);
            } catch (const std::exception&) {
            }
        }
    return out;
}

}  // namespace quietfile::engine
