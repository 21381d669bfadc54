#include "zvcore/doc/locked.h"

#include <qpdf/QPDFExc.hh>

namespace zv::doc {

Result<PdfDocument> load_without_password(std::span<const std::uint8_t> bytes) {
  auto owned = std::make_shared<const Bytes>(bytes.begin(), bytes.end());
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  try {
    pdf->processMemoryFile("input", reinterpret_cast<const char*>(owned->data()), owned->size());
  } catch (const QPDFExc& e) {
    // The password check is the reader's last step: the cross-reference
    // table and the trailer are already read, and objects resolve from them.
    if (e.getErrorCode() != qpdf_e_password) return fail(error::from_pdf_error(e));
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
  return PdfDocument(std::move(owned), std::move(pdf));
}

}  // namespace zv::doc
