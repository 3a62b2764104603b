// The namespaces the SVG reader tells apart: the drawing's own, the metadata vocabularies, and
// the private ones editors write their working state into.
#pragma once

#include <string_view>

namespace quietfile::engine::svg {

inline constexpr std::string_view NS_SVG_URI = "http://www.w3.org/2000/svg";
inline constexpr std::string_view NS_XLINK_URI = "http://www.w3.org/1999/xlink";
inline constexpr std::string_view NS_XML_URI = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view NS_INKSCAPE = "http://www.inkscape.org/namespaces/inkscape";
inline constexpr std::string_view NS_SODIPODI = "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd";

// The editor that writes a namespace, or "" for a namespace that is none editor's.
inline std::string_view editor_of(std::string_view uri) {
    struct Row {
        std::string_view start, editor;
    };
    static constexpr Row ROWS[] = {
        {NS_INKSCAPE, "Inkscape"},
        {NS_SODIPODI, "Sodipodi"},
        {"http://inkscape.sourceforge.net/DTD/sodipodi-0.dtd", "Sodipodi"},
        {"http://ns.adobe.com/AdobeIllustrator/", "Adobe Illustrator"},
        {"http://ns.adobe.com/Graphs/", "Adobe Illustrator"},
        {"http://ns.adobe.com/Variables/", "Adobe Illustrator"},
        {"http://ns.adobe.com/SaveForWeb/", "Adobe Illustrator"},
        {"http://ns.adobe.com/Extensibility/", "Adobe Illustrator"},
        {"http://ns.adobe.com/Flows/", "Adobe Illustrator"},
        {"http://ns.adobe.com/ImageReplacement/", "Adobe Illustrator"},
        {"http://ns.adobe.com/GenericCustomNamespace/", "Adobe Illustrator"},
        {"http://ns.adobe.com/XPath/", "Adobe Illustrator"},
        {"http://ns.adobe.com/AdobeSVGViewerExtensions/", "Adobe"},
        {"http://www.bohemiancoding.com/sketch/", "Sketch"},
        {"http://www.figma.com/", "Figma"},
        {"https://www.figma.com/", "Figma"},
        {"http://www.serif.com/", "Affinity Designer"},
        {"http://www.corel.com/coreldraw/", "CorelDRAW"},
    };
    for (const Row& r : ROWS)
        if (uri.starts_with(r.start)) return r.editor;
    return {};
}

// Whether a namespace is a metadata vocabulary, whose declaration goes with the metadata when
// nothing else in the drawing still uses it.
inline bool is_metadata_namespace(std::string_view uri) {
    for (std::string_view start : {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "http://purl.org/dc/",
                                   "http://creativecommons.org/ns#", "http://web.resource.org/cc/",
                                   "adobe:ns:meta/", "http://ns.adobe.com/", "http://iptc.org/std/"})
        if (uri.starts_with(start)) return true;
    return false;
}

// The namespace of a well-known prefix that a drawing uses without declaring it (editors'
// prefixes, and the link prefix that renderers take without a declaration too).
inline std::string_view implicit_namespace(std::string_view prefix) {
    if (prefix == "inkscape") return NS_INKSCAPE;
    if (prefix == "sodipodi") return NS_SODIPODI;
    if (prefix == "xlink") return NS_XLINK_URI;
    return {};
}

}  // namespace quietfile::engine::svg
