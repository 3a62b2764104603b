// Bounds that the SVG reader enforces, gathered in one place. A drawing is read whole into
// memory, so its size is capped before it is read, and every walk over its markup is capped too.
#pragma once

#include <cstddef>

namespace quietfile::engine::svg {

// Largest drawing that is read. Drawings from editors are kilobytes to a few megabytes; the big
// ones are big because of the pictures embedded in them, which this still leaves ample room for.
inline constexpr std::size_t MAX_SVG_BYTES = 64u << 20;
// Deepest element nesting that is followed. Editors nest groups a few dozen levels at most; XML
// parsers that render drawings stop at a few hundred.
inline constexpr int MAX_DEPTH = 256;
// Elements and attributes of one drawing: detailed maps from editors hold a hundred thousand
// shapes, and the bound keeps the scanner's tables (some 80 bytes an attribute) to a couple of
// hundred megabytes for a file of millions of empty tags.
inline constexpr std::size_t MAX_ELEMENTS = 500'000;
inline constexpr std::size_t MAX_ATTRIBUTES = 2'000'000;
// Namespace declarations in scope at once. Editors declare a dozen or two on the root; each
// prefixed name is looked up through them, so the bound keeps a drawing of many declarations
// and many names from costing their product.
inline constexpr std::size_t MAX_NAMESPACES = 128;
// Metadata elements that are read. A drawing holds one; each is read as a packet of its own.
inline constexpr std::size_t MAX_METADATA = 64;
// Entity declarations of the internal DTD subset that are kept for reading namespace names
// (older Illustrator exports declare a dozen).
inline constexpr std::size_t MAX_ENTITIES = 256;
// Pictures embedded as data: URIs that are read and cleaned; each is decoded by the photo
// reader, so a drawing cannot make the work grow without bound.
inline constexpr std::size_t MAX_PICTURES = 256;
// Drawings embedded in drawings (an SVG in a data: URI) that are followed, one inside another.
inline constexpr int MAX_NESTED_DRAWINGS = 3;
// Findings of one drawing.
inline constexpr std::size_t MAX_FIELDS = 10'000;

}  // namespace quietfile::engine::svg
