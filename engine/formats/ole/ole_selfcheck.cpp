// The self-check's step for older Office files: a Word 97–2003 document whose property sets
// name its author and company is cleaned to the same size, its document stream untouched and
// nothing sensitive left.
#include <algorithm>
#include <system_error>

#include "engine/formats/ole/ole.h"
#include "engine/formats/ole/property_set.h"
#include "engine/io/fileio.h"
#include "engine/selfcheck/selftest_steps.h"

namespace quietfile::engine {

void _check_ole(const fs::path& dir) {
    fs::path doc = dir / "memo.doc";
    Bytes body(600, 0);
    put16_at(body, 0, 0xA5EC, true);
    for (std::size_t i = 32; i < body.size(); ++i) body[i] = std::uint8_t(i * 7);
    put16_at(body, 32, 0, true);
    put16_at(body, 34, 0, true);
    put16_at(body, 36, 0, true);
    write_file(doc,
               ole::write_compound({
                   {"WordDocument", body},
                   {std::string(ole::SUMMARY_STREAM), ole::summary_stream({{4, "Jane Roe"}, {8, "J. Roe"}})},
                   {std::string(ole::DOC_SUMMARY_STREAM), ole::doc_summary_stream({{15, "Roe & Partners"}})},
               }));
    InspectResult r = _reveal_ok(doc);
    if (!_has_group(r.fields, GROUP_IDENTITY)) _fail(_written(r.fields));

    ScrubResult s = _scrub_ok(doc);
    std::error_code ec1, ec2;
    auto before = fs::file_size(doc, ec1);
    auto after = fs::file_size(s.out_path, ec2);
    if (ec1 || ec2 || before != after) _fail("doc scrub must not change the file size");
    Bytes clean = read_file(s.out_path, after);
    if (std::search(clean.begin(), clean.end(), body.begin(), body.end()) == clean.end())
        _fail("doc document stream not preserved");
    if (_has_sensitive(_reveal_clean(s).fields)) _fail("doc properties survived scrub");
}

}  // namespace quietfile::engine
