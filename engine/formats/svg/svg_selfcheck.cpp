// The self-check's SVG step: an editor's drawing with its author in RDF, its file name and a
// link into the author's home folder is cleaned to a drawing that still draws its shape and
// reveals nothing sensitive.
#include <string>

#include "engine/formats/svg/limits.h"
#include "engine/formats/svg/svg.h"
#include "engine/io/fileio.h"
#include "engine/selfcheck/selftest_steps.h"

namespace quietfile::engine {

namespace {

// Both the builder and the check use this one constant, and the check looks for it byte for byte.
// The scrub must therefore hand the element through with its attribute order, quotes and spacing
// unchanged, not merely draw the same square.
constexpr std::string_view SHAPE = R"(<path d="M2 2h12v12H2z" fill="#c03"/>)";

}  // namespace

// The raw strings need their own delimiter: the version attribute holds a bracket directly
// followed by a quote, which would end a plain raw string early.
std::string _make_min_svg() {
    return std::string(R"svg(<?xml version="1.0" encoding="UTF-8"?>
<!-- Created with Inkscape (http://www.inkscape.org/) -->
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
     xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
     xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
     xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cc="http://creativecommons.org/ns#"
     xmlns:dc="http://purl.org/dc/elements/1.1/"
     width="16" height="16" inkscape:version="1.3 (0e150ed, 2023-07-21)" sodipodi:docname="plan.svg">
  <sodipodi:namedview id="view" inkscape:current-layer="layer1"/>
  <metadata><rdf:RDF><cc:Work rdf:about=""><dc:creator><cc:Agent><dc:title>Jane Roe</dc:title></cc:Agent></dc:creator></cc:Work></rdf:RDF></metadata>
  <g inkscape:label="Layer 1" inkscape:groupmode="layer" id="layer1">
    )svg") +
           std::string(SHAPE) +
           R"svg(
    <a xlink:href="file:///home/jane/Documents/notes.txt"><rect x="0" y="0" width="1" height="1"/></a>
  </g>
</svg>
)svg";
}

void _check_svg(const fs::path& dir) {
    fs::path svg = dir / "drawing.svg";
    std::string text = _make_min_svg();
    write_file(svg, as_bytes(text));
    // The unscrubbed drawing has to show both groups first. Without this, a reader that found
    // nothing at all would also pass the last check below.
    InspectResult r = _reveal_ok(svg);
    if (!_has_group(r.fields, GROUP_IDENTITY) || !_has_group(r.fields, GROUP_HISTORY))
        _fail(_written(r.fields));

    ScrubResult s = _scrub_ok(svg);
    Bytes clean = read_file(s.out_path, svg::MAX_SVG_BYTES);
    // This view points into the buffer above, so that buffer must stay alive and unchanged until
    // the searches are done.
    std::string_view copy = as_chars(clean);
    if (copy.find(SHAPE) == std::string_view::npos) _fail("svg drawing not preserved");
    // A search of the raw bytes also catches remnants that the reader does not list as fields,
    // such as a namespace declaration left behind.
    if (copy.find("inkscape") != std::string_view::npos || copy.find("Jane") != std::string_view::npos)
        _fail("svg editor traces survived scrub");
    if (_has_sensitive(_reveal_clean(s).fields)) _fail("svg metadata survived scrub");
}

}  // namespace quietfile::engine
