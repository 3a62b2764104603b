// The Office reader and handler: document properties, custom properties, comments and tracked
// changes of a package, and its rewrite without them.
#include "engine/formats/office/office.h"

#include <system_error>

#include "engine/formats/office/office_zip.h"
#include "engine/io/durable.h"
#include "engine/io/fileio.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

using i18n::tr;

namespace {

constexpr const char* TOO_LARGE = "a part unpacks to more than 512 MiB";

std::optional<std::string> member_text(const SourcePackage& pkg, std::string_view name) {
    auto idx = pkg.find(name);
    if (!idx) return std::nullopt;
    try {
        auto data = pkg.read(*idx, MAX_OFFICE_MEMBER_BYTES);
        if (!data) return std::nullopt;
        return utf8_text(*data);
    } catch (const ZipError&) {
        return std::nullopt;
    }
}

void add_properties(std::vector<Field>& out, const std::optional<std::string>& xml,
                    std::span<const LabelRow<>> map) {
    if (!xml || xml->empty()) return;
    for (const auto& row : map) {
        auto v = _xml_text(*xml, row.key);
        if (v && _nonempty(*v)) out.push_back(_field(row.group, row.label, *v));
    }
}

std::vector<Field> inspect_package(const SourcePackage& pkg) {
    std::vector<Field> out;
    add_properties(out, member_text(pkg, CORE_XML), CORE_MAP);
    add_properties(out, member_text(pkg, APP_XML), APP_MAP);
    if (pkg.find(CUSTOM_XML))
        out.push_back(_field(GROUP_OTHER, N_("Custom properties"), N_("present"), false));
    for (const auto& name : pkg.names()) {
        if (is_comment_finding_member(name)) {
            out.push_back(_field(GROUP_HISTORY, N_("Comments"), N_("this file contains comments"), true));
            break;
        }
    }
    auto body = member_text(pkg, WORD_DOCUMENT);
    if (body && has_tracked_changes(*body))
        out.push_back(
            _field(GROUP_HISTORY, N_("Tracked changes"), N_("this file has tracked changes"), true));
    return out;
}

bool is_system_write_error(int err) {
    return classify_write_error(std::error_code(err, std::generic_category())) != WriteFailure::other;
}

}  // namespace

std::vector<Field> _inspect_office(const fs::path& path) {
    std::optional<SourcePackage> pkg;
    try {
        pkg.emplace(SourcePackage::open_file(path));
    } catch (const ZipError& e) {
        throw Unreadable(tr("Quietfile couldn't open this Office file ({e}).", {{"e", e.what()}}));
    }
    return inspect_package(*pkg);
}

std::vector<Field> inspect_office_bytes(ByteSpan data) {
    std::optional<SourcePackage> pkg;
    try {
        pkg.emplace(SourcePackage::open_memory(data));
    } catch (const ZipError& e) {
        throw Unreadable(tr("Quietfile couldn't open this Office file ({e}).", {{"e", e.what()}}));
    }
    return inspect_package(*pkg);
}

void _scrub_office(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    const bool remove_comments = opts.remove_comments;
    const bool accept_changes = opts.accepts_changes();

    std::optional<SourcePackage> src;
    try {
        src.emplace(SourcePackage::open_file(path));
    } catch (const ZipError& e) {
        throw ScrubError(tr("Quietfile couldn't open this Office file ({e}).", {{"e", e.what()}}));
    }

    try {
        const auto& names = src->names();
        MemberSet removed;
        if (remove_comments)
            for (const auto& n : names)
                if (_is_comment_member(n)) removed.insert(n);
        const bool has_custom = src->find(CUSTOM_XML).has_value();

        // Everything that the clean copy leaves out, so that nothing still declares it.
        MemberSet dropped = removed;
        if (has_custom) dropped.insert(std::string(CUSTOM_XML));
        RelsContext rels;
        for (const auto& n : names) (dropped.contains(n) ? rels.dropped : rels.kept).insert(ascii_lower(n));
        const bool trim_declarations = !dropped.empty();

        // libzip writes the archive under its own temporary name and renames it over this one.
        PackageWriter writer(out.path());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            if (dropped.contains(name)) continue;

            std::function<std::string(std::string_view)> treat;
            if (name == CORE_XML) {
                treat = _scrub_core;
            } else if (name == APP_XML) {
                treat = _scrub_app;
            } else if (name == CONTENT_TYPES && trim_declarations) {
                treat = [&](std::string_view d) { return _strip_content_types(d, dropped); };
            } else if (name.ends_with(".rels") && trim_declarations) {
                treat = [&](std::string_view d) {
                    rels.rels_name = name;
                    return _strip_comment_rels(d, rels, !removed.empty());
                };
            } else if (name == WORD_DOCUMENT && (remove_comments || accept_changes)) {
                treat = [&](std::string_view d) {
                    return _clean_word_document(d, remove_comments, accept_changes);
                };
            }
            if (!treat) {
                writer.copy_raw(*src, i);
                continue;
            }
            auto data = src->read(i, MAX_OFFICE_MEMBER_BYTES);
            if (!data) throw ZipError(TOO_LARGE);
            std::string cleaned = treat(*data);
            // A member that comes out as it went in keeps its stored bytes.
            if (cleaned == *data) {
                writer.copy_raw(*src, i);
            } else {
                data.reset();
                writer.replace(*src, i, std::move(cleaned));
            }
        }
        writer.close();
    } catch (const ZipError& e) {
        if (is_system_write_error(e.sys_errno))
            throw std::system_error(e.sys_errno, std::generic_category(), e.what());
        throw ScrubError(tr("Quietfile couldn't rewrite this Office file ({e}).", {{"e", e.what()}}));
    }
}

}  // namespace quietfile::engine
