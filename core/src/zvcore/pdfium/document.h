// Documents and pages open in the PDFium renderer, and the mapping of its
// failures onto CoreError. PDFium only reads and draws here: nothing is ever
// changed or saved through it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zvcore/error.h"
#include "zvcore/pdfium/fpdf_api.h"

namespace zv::pdfium {

// A failure reported by the renderer or by the bridge itself.
struct PdfiumFailure {
  enum class Kind : std::uint8_t {
    DocumentLoad,  // with the renderer's last-error code
    PageLoad,
    PageSize,
    TextPage,
    Search,
    Bitmap,
  };
  Kind kind = Kind::DocumentLoad;
  // For DocumentLoad: 1 to 6 as the renderer reported it, anything else 1.
  unsigned long code = FPDF_ERR_UNKNOWN;

  static PdfiumFailure document_load(unsigned long last_error);
  static PdfiumFailure of(Kind kind) { return {kind, FPDF_ERR_UNKNOWN}; }
  // One line describing the failure.
  std::string text() const;
};

// A load failure with the password code becomes Encrypted with the unlock
// hint; everything else Parse "pdfium no pudo abrir el PDF: " + text.
CoreError map_error(const PdfiumFailure& failure);

struct FormFillRecord;

// One document open in the renderer with the bytes it was loaded from. The
// renderer reads those bytes while the document is open, so the document
// keeps them alive and unchanged. One owner and one thread at a time;
// dropping it leaves the form environment, closes the document and frees the
// bytes.
class PdfiumDocument {
 public:
  PdfiumDocument(PdfiumDocument&& other) noexcept;
  PdfiumDocument& operator=(PdfiumDocument&& other) noexcept;
  PdfiumDocument(const PdfiumDocument&) = delete;
  PdfiumDocument& operator=(const PdfiumDocument&) = delete;
  ~PdfiumDocument();

  FPDF_DOCUMENT handle() const { return doc_; }
  // Present only for a document with an interactive form.
  FPDF_FORMHANDLE form() const { return form_; }
  bool has_form() const { return form_ != nullptr; }

 private:
  friend Result<PdfiumDocument> open_loaded(std::shared_ptr<const Bytes> owned,
                                            std::span<const std::uint8_t> bytes,
                                            std::optional<std::string_view> password);
  PdfiumDocument() = default;
  void close() noexcept;

  std::shared_ptr<const Bytes> bytes_;  // null when the caller lends the bytes
  FPDF_DOCUMENT doc_ = nullptr;
  FPDF_FORMHANDLE form_ = nullptr;
  std::unique_ptr<FormFillRecord> form_info_;  // read by the renderer while the form is open
};

// One loaded page, valid while its document is open; dropping it closes it.
class PdfiumPage {
 public:
  PdfiumPage(FPDF_DOCUMENT doc, FPDF_PAGE page) : doc_(doc), page_(page) {}
  PdfiumPage(PdfiumPage&& other) noexcept;
  PdfiumPage& operator=(PdfiumPage&& other) noexcept;
  PdfiumPage(const PdfiumPage&) = delete;
  PdfiumPage& operator=(const PdfiumPage&) = delete;
  ~PdfiumPage();

  FPDF_PAGE handle() const { return page_; }
  FPDF_DOCUMENT document() const { return doc_; }

 private:
  FPDF_DOCUMENT doc_ = nullptr;
  FPDF_PAGE page_ = nullptr;
};

struct PageSize {
  float width = 0;
  float height = 0;
  bool operator==(const PageSize&) const = default;
};

// Opens PDF bytes with an optional password. Without one the renderer tries
// the empty password; a refused password (an empty one too) is
// WrongPassword.
Result<PdfiumDocument> open_document(Bytes bytes, std::optional<std::string_view> password);
Result<PdfiumDocument> open_document(std::shared_ptr<const Bytes> bytes,
                                     std::optional<std::string_view> password);

// The page count of PDF bytes, opened and closed again within the call; the
// bytes are only borrowed.
Result<std::int32_t> page_count(std::span<const std::uint8_t> bytes);

// The renderer's page count of an open document, as it reports it.
std::int32_t document_page_count(const PdfiumDocument& doc);

// Every page's displayed size in points (after the page's rotation), both
// values taken as absolute values.
Result<std::vector<PageSize>> page_sizes(const PdfiumDocument& doc);

// Loads page index (0-based); any index outside the document fails with the
// out-of-range message naming it.
Result<PdfiumPage> load_page(const PdfiumDocument& doc, std::int64_t index);

// Opens bytes the caller keeps alive for the document's whole life (owned
// may hold them); used by the operations that open a document for one call.
Result<PdfiumDocument> open_loaded(std::shared_ptr<const Bytes> owned,
                                   std::span<const std::uint8_t> bytes,
                                   std::optional<std::string_view> password);

}  // namespace zv::pdfium
