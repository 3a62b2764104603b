// The self-check's PDF: a one-page document whose author and producer the clean copy drops.
#include "engine/formats/pdf/pdf.h"
#include "engine/selfcheck/selftest_steps.h"

namespace quietfile::engine {

void _check_pdf(const fs::path& dir) {
    if (!pdf_available()) return;
    fs::path doc = _make_min_pdf(dir / "doc.pdf", "Dana");
    ScrubResult s = _scrub_ok(doc);
    InspectResult after = _reveal_clean(s);
    if (_has_group(after.fields, GROUP_IDENTITY) || _has_group(after.fields, GROUP_DEVICE))
        _fail(_written(after.fields));
}

}  // namespace quietfile::engine
