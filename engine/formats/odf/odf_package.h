// What the OpenDocument and EPUB code share: opening a package, reading its parts within the
// folder's limits, editing markup, the pictures handed to the format table, and writing the copy
// with its "mimetype" member first. Internal to engine/formats/odf.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/findings.h"
#include "engine/core/scrub.h"
#include "engine/formats/odf/limits.h"
#include "engine/io/markup.h"
#include "engine/io/zip_libzip.h"

namespace quietfile::engine::odf {

// Opens the package; a file libzip cannot open throws Error with `message` ({e}: the reason).
template <class Error>
SourcePackage open_package(const fs::path& path, const char* message);
template <class Error>
SourcePackage open_package(ByteSpan data, const char* message);

// The part's bytes; nullopt when it cannot be read. Throws ZipError when it unpacks to more
// than MAX_PART_BYTES (a part that has to be changed cannot be left out).
std::optional<std::string> read_part(const SourcePackage& pkg, std::size_t i);
std::optional<std::string> read_part(const SourcePackage& pkg, std::string_view name);

// The name's extension in lower case with its dot (".png"), empty when it has none.
std::string extension_of_member(std::string_view name);
// The member's last path component.
std::string_view base_name(std::string_view name);

// Where the elements of one text end, for one walk over it. Once an element of some name is
// found unclosed, later ones of that name are taken as unclosed too without another search, so a
// hostile text of many unclosed elements is still walked in linear time (and left as it is).
class ElementEnds {
  public:
    explicit ElementEnds(std::string_view xml) : xml_(xml) {}
    // As element_end; npos for an unclosed element.
    std::size_t end(const XmlTag& t, std::size_t* content_end = nullptr);
    // The text the element holds, its tags left out and its entities expanded, trimmed.
    std::string text(const XmlTag& t);

  private:
    std::string_view xml_;
    std::vector<std::string> unclosed_;
};

// The markup with every element `pick` accepts removed whole (start tag to its end tag).
using TagPick = std::function<bool(const XmlTag&, ElementEnds&)>;
std::string drop_elements(std::string_view xml, const TagPick& pick);
// Calls `fn` for every element `pick` accepts, with its text; elements inside one are not
// visited again.
void for_each_element(std::string_view xml, const std::function<bool(const XmlTag&)>& pick,
                      const std::function<void(const XmlTag&, std::string)>& fn);

// Adds a field unless an equal one is listed already.
void add_once(std::vector<Field>& out, Field f);
// Adds the names (comment authors...) once each, at most MAX_LISTED_NAMES of them.
void add_names(std::vector<Field>& out, std::string_view group, std::string_view label,
               const std::vector<std::string>& names);

// A member that a format of the table reads from memory (a picture): its findings, and its
// clean bytes (nullopt when it is no such member, cannot be cleaned or comes out unchanged).
bool is_picture_member(const SourcePackage& pkg, std::size_t i);
void add_picture_fields(std::vector<Field>& out, const SourcePackage& pkg, std::size_t i);
std::optional<std::string> cleaned_picture(const SourcePackage& pkg, std::size_t i, const ScrubOptions& opts);

// Writes the "mimetype" member: stored, without extra fields, its source's date and time (or
// the fixed one once the writer fixes times).
void write_mimetype(PackageWriter& w, const SourcePackage& src, std::size_t i);

// A failure of the output file itself (a full disk) leaves as the system error it is, which the
// driver words; returns for any other.
void rethrow_write_failure(const ZipError& e);

// Refuses a package in which two members share a name, which readers resolve differently.
void refuse_duplicate_names(const SourcePackage& src);

// Writes the clean copy into `sink`: the "mimetype" member first, then every other member `keep`
// accepts, with the bytes `clean` gives it, or as it is stored where `clean` gives none. With
// `fixed_times` every member carries the fixed date and time.
using KeepMember = std::function<bool(const std::string& name)>;
using CleanMember = std::function<std::optional<std::string>(std::size_t i, const std::string& name)>;
void write_clean_copy(const SourcePackage& src, PackageSink& sink, bool fixed_times, const KeepMember& keep,
                      const CleanMember& clean);

// The reading of a whole package; a part that declares more than the reader unpacks makes the
// package unreadable as a whole (Unreadable, `open_failed` worded), since what it holds cannot
// be shown.
using InspectPackage = std::function<std::vector<Field>(const SourcePackage&)>;
std::vector<Field> inspect_checked(const SourcePackage& pkg, const InspectPackage& inspect,
                                   const char* open_failed);

// Cleans a package into the driver's output file after refusing one with duplicate names; a
// package failure leaves as ScrubError (`clean_failed` worded), a failure of the file itself as
// the system error it is.
using CleanPackage = std::function<void(const SourcePackage&, PackageSink&, const ScrubOptions&)>;
void scrub_to_file(const SourcePackage& src, OutputFile& out, const ScrubOptions& opts,
                   const CleanPackage& clean, const char* clean_failed);

// A value that names a file in a user's own folder: a file URL (percent-decoded) or a path.
// The decoded value, or empty when it names none.
std::string user_file_reference(std::string_view raw);

}  // namespace quietfile::engine::odf
