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

#include <memory>

namespace quietfile::engine {

// A document that never prints: qpdf reports damage it repairs as warnings, and file
// content has no business on anyone's terminal.
std::unique_ptr<QPDF> quiet_document();

}  // namespace quietfile::engine
