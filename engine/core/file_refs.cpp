/*
 * Classifies texts by their spelling alone, without asking the disk: whether one names a file,
 * whether a link target is local, and whether a path runs through a user's folder. The first two
 * share the drive-letter test and try the certain prefixes before weaker hints such as an
 * extension or a missing scheme.
 */
#include "engine/core/file_refs.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "engine/core/findings.h"
#include "engine/io/bytes.h"

namespace quietfile::engine {

namespace {

// Lower case and without the dot, because the lookup compares a lowered extension by exact match.
constexpr std::string_view FILE_EXTENSIONS[] = {
    "jpg",  "jpeg", "jpe", "png", "gif",  "tif", "tiff", "bmp",  "heic", "heif", "webp", "emf",  "wmf",
    "svg",  "ico",  "psd", "dng", "cr2",  "nef", "doc",  "docx", "docm", "xls",  "xlsx", "xlsm", "ppt",
    "pptx", "pptm", "pdf", "vsd", "vsdx", "mp4", "mov",  "avi",  "wav",  "mp3",  "txt",  "rtf",  "odt"};

}  // namespace

bool has_drive_letter(std::string_view v) {
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(v[i]); };
    // The size test comes first because the indexing after it is unchecked. Setting bit 0x20 folds
    // A-Z onto a-z.
    return v.size() >= 3 && ((u(0) | 0x20) >= 'a' && (u(0) | 0x20) <= 'z') && v[1] == ':' &&
           (v[2] == '\\' || v[2] == '/');
}

bool in_user_folder(std::string_view v) {
    std::string l = ascii_lower(v);
    for (char& c : l)
        if (c == '\\') c = '/';
    // "C:\Users\ann" has become "c:/users/ann" by now and matches "/users/". "/onedrive" has no
    // closing slash, so folder names that merely begin with it match too.
    for (std::string_view m : {"/users/", "/documents and settings/", "/home/", "/private/var/", "/onedrive"})
        if (l.find(m) != std::string::npos) return true;
    return false;
}

bool looks_like_file_reference(std::string_view v) {
    v = trim_ascii(v);
    if (v.empty()) return false;
    if (has_drive_letter(v) || v.starts_with("\\\\") || istarts_with_ascii(v, "file:")) return true;
    if (v.find('\\') != std::string_view::npos) return true;
    // One leading slash is not enough: "/etc/hosts" passes here, while "/title" goes on to the
    // extension test and fails.
    if (v.starts_with('/') && v.find('/', 1) != std::string_view::npos) return true;
    std::size_t dot = v.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string ext = ascii_lower(v.substr(dot + 1));
    return std::find(std::begin(FILE_EXTENSIONS), std::end(FILE_EXTENSIONS), ext) !=
           std::end(FILE_EXTENSIONS);
}

bool is_local_target(std::string_view target) {
    target = trim_ascii(target);
    if (target.empty() || target.starts_with('#')) return false;
    if (has_drive_letter(target) || target.starts_with("\\\\") || istarts_with_ascii(target, "file:"))
        return true;
    // Anything else with a scheme ("https:", "mailto:") is a link to somewhere else; without one,
    // it is a path relative to the document's own folder.
    std::size_t colon = target.find(':');
    if (colon == std::string_view::npos) return true;
    // A scheme is a letter followed by letters, digits, "+", "-" or ".". In "my file:1.doc" the
    // space breaks that rule, so the target counts as a relative path.
    for (std::size_t i = 0; i < colon; ++i) {
        char c = target[i];
        bool ok = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        if (i > 0) ok = ok || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!ok) return true;
    }
    return false;
}

std::string_view path_group(std::string_view value) {
    return in_user_folder(value) ? GROUP_IDENTITY : GROUP_OTHER;
}

}  // namespace quietfile::engine
