// The qpdf headers the PDF code and its tests use, included in one place, and the document
// every PDF of the engine's own starts from.
#pragma once

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4  // the shared_ptr interface only, without the old holder
#endif

// qpdf 11.3's JSON.hh does not compile with clang 14 in C++20 mode: a nested class holds a
// std::vector of the still incomplete JSON and clang checks its defaulted destructor for
// constexpr at once. Nothing here uses qpdf's JSON, so the class is only declared.
#if defined(__clang__) && !defined(JSON_HH)
#define JSON_HH
class JSON;
#endif

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/formats/pdf/pdf.h"

namespace quietfile::engine {

// A document that never prints: qpdf reports damage it repairs as warnings, and file
// content has no business on anyone's terminal.
std::unique_ptr<QPDF> quiet_document();

// The PDF code's own calls, behind the table of pdf_module.h. Each raises PdfFault (with what
// failed and qpdf's detail) where the engine's entry points raise worded messages.

// Opens a PDF with the empty password (damaged files qpdf can repair open normally).
std::unique_ptr<QPDF> pdf_open_file(const fs::path& path);
std::unique_ptr<QPDF> pdf_open_memory(ByteSpan data);
// The document information entries followed by the findings of the parts beyond it.
std::vector<Field> pdf_document_fields(QPDF& pdf, const PdfPartHints& hints);
std::vector<Field> pdf_read_file(const fs::path& path);
// What pdf_serialise_clean writes.
Bytes pdf_write_clean(QPDF& pdf, std::uint64_t size_hint);
// The whole clean copy of the file: the parts pass, the serialisation and the raw pass.
Bytes pdf_clean_file(const fs::path& path, const ScrubOptions& opts);
// What _make_min_pdf writes; qpdf's exceptions escape.
void pdf_write_fixture(const fs::path& path, const std::string& author, const std::string& title,
                       const std::string& creator);

}  // namespace quietfile::engine
