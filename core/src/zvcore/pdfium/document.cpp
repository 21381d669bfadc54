/*
 * Opens PDFs in PDFium, hands out owning wrappers for documents and pages, and turns the
 * renderer's failures into CoreError. Both ways of opening a document lead to open_loaded, which
 * loads the library, loads the bytes and sets up the form environment. The wrappers move but do
 * not copy, and their destructors release the handles. A page must be dropped before its document,
 * whose bytes must stay in place until it is closed.
 */
#include "zvcore/pdfium/document.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "zvcore/pdfium/library.h"
#include "zvcore/secret.h"

namespace zv::pdfium {

// Kept on the heap so that its address stays the same when the PdfiumDocument moves; the renderer
// holds a pointer to it.
struct FormFillRecord {
  FPDF_FORMFILLINFO info{};
};

PdfiumFailure PdfiumFailure::document_load(unsigned long last_error) {
  // Codes outside the known range, including a success code after a failed load, become the
  // unknown error.
  return {Kind::DocumentLoad, last_error >= FPDF_ERR_UNKNOWN && last_error <= FPDF_ERR_PAGE
                                  ? last_error
                                  : FPDF_ERR_UNKNOWN};
}

std::string PdfiumFailure::text() const {
  switch (kind) {
    case Kind::DocumentLoad:
      switch (code) {
        case FPDF_ERR_FILE:
          return "no se pudo leer el archivo (código 2)";
        case FPDF_ERR_FORMAT:
          return "no es un PDF o está dañado (código 3)";
        case FPDF_ERR_PASSWORD:
          return "falta la contraseña o no es correcta (código 4)";
        case FPDF_ERR_SECURITY:
          return "esquema de seguridad no soportado (código 5)";
        case FPDF_ERR_PAGE:
          return "la página no existe o tiene errores (código 6)";
        default:
          return "error desconocido (código 1)";
      }
    case Kind::PageLoad:
      return "FPDF_LoadPage no devolvió la página";
    case Kind::PageSize:
      return "FPDF_GetPageSizeByIndexF falló";
    case Kind::TextPage:
      return "FPDFText_LoadPage no devolvió el texto de la página";
    case Kind::Search:
      return "FPDFText_FindStart no pudo iniciar la búsqueda";
    case Kind::Bitmap:
      return "FPDFBitmap_CreateEx no devolvió el bitmap";
  }
  return "error desconocido";
}

CoreError map_error(const PdfiumFailure& failure) {
  // The password code counts only for a document load, since the other kinds carry a code without
  // meaning.
  if (failure.kind == PdfiumFailure::Kind::DocumentLoad && failure.code == FPDF_ERR_PASSWORD) {
    return CoreError::encrypted(std::string(kEncryptedInputMessage));
  }
  return CoreError::parse("pdfium no pudo abrir el PDF: " + failure.text());
}

// The source is left with null handles, so its destructor closes nothing.
PdfiumDocument::PdfiumDocument(PdfiumDocument&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      doc_(std::exchange(other.doc_, nullptr)),
      form_(std::exchange(other.form_, nullptr)),
      form_info_(std::move(other.form_info_)) {}

PdfiumDocument& PdfiumDocument::operator=(PdfiumDocument&& other) noexcept {
  if (this != &other) {
    // The document held so far is closed first, while its bytes and form record still exist.
    close();
    bytes_ = std::move(other.bytes_);
    doc_ = std::exchange(other.doc_, nullptr);
    form_ = std::exchange(other.form_, nullptr);
    form_info_ = std::move(other.form_info_);
  }
  return *this;
}

PdfiumDocument::~PdfiumDocument() {
  close();
}

// The order matters: the form environment needs the open document and its record, and the document
// needs its bytes, so each goes before what it depends on. The handles are nulled on the way,
// which makes a second call harmless.
void PdfiumDocument::close() noexcept {
  if (form_) call(api().FPDFDOC_ExitFormFillEnvironment, std::exchange(form_, nullptr));
  if (doc_) call(api().FPDF_CloseDocument, std::exchange(doc_, nullptr));
  form_info_.reset();
  bytes_.reset();
}

PdfiumPage::PdfiumPage(PdfiumPage&& other) noexcept
    : doc_(other.doc_), page_(std::exchange(other.page_, nullptr)) {}

PdfiumPage& PdfiumPage::operator=(PdfiumPage&& other) noexcept {
  if (this != &other) {
    // The page held so far is closed before its handle is overwritten, or it would leak.
    if (page_) call(api().FPDF_ClosePage, page_);
    doc_ = other.doc_;
    page_ = std::exchange(other.page_, nullptr);
  }
  return *this;
}

PdfiumPage::~PdfiumPage() {
  if (page_) call(api().FPDF_ClosePage, page_);
}

Result<PdfiumDocument> open_loaded(std::shared_ptr<const Bytes> owned,
                                   std::span<const std::uint8_t> bytes,
                                   std::optional<std::string_view> password) {
  // Has to come before api() is used, as the function table depends on the loaded library.
  if (auto loaded = load_library(); !loaded) {
    return fail(CoreError::invalid_argument(loaded.error()));
  }
  const Api& fn = api();
  // The renderer wants a NUL-terminated password; the copy is wiped when done.
  const SecretString pw(password.value_or(""));
  FPDF_DOCUMENT doc = nullptr;
  unsigned long last_error = FPDF_ERR_SUCCESS;
  {
    // The error query belongs to the failed load: holding the lock across
    // both keeps another thread's load from changing the code in between.
    std::lock_guard<std::mutex> guard(library_lock());
    doc = fn.FPDF_LoadMemDocument64(bytes.data(), bytes.size(), pw.c_str());
    if (!doc) last_error = fn.FPDF_GetLastError();
  }
  if (!doc) {
    CoreError error = map_error(PdfiumFailure::document_load(last_error));
    // With a password given, the refusal means that it was wrong; without one, the caller is told
    // that the document is encrypted.
    if (error.kind == CoreErrorKind::Encrypted && password)
      return fail(CoreError::wrong_password());
    return fail(std::move(error));
  }

  PdfiumDocument result;
  result.bytes_ = std::move(owned);
  // From here on result owns the handle, so leaving the function early closes the document.
  result.doc_ = doc;
  auto record = std::make_unique<FormFillRecord>();
  record->info.version = 2;
  if (FPDF_FORMHANDLE form = call(fn.FPDFDOC_InitFormFillEnvironment, doc, &record->info)) {
    // A document without a form gives up its environment at once; the record is freed on return
    // and form() stays null. Otherwise the record moves into the result, which leaves its address
    // unchanged.
    if (call(fn.FPDF_GetFormType, doc) == FORMTYPE_NONE) {
      call(fn.FPDFDOC_ExitFormFillEnvironment, form);
    } else {
      result.form_ = form;
      result.form_info_ = std::move(record);
    }
  }
  return result;
}

Result<PdfiumDocument> open_document(std::shared_ptr<const Bytes> bytes,
                                     std::optional<std::string_view> password) {
  // A null pointer becomes an empty buffer, so the dereference below is valid and the load itself
  // decides the outcome.
  if (!bytes) bytes = std::make_shared<const Bytes>();
  // The view stays valid after the move, because moving a shared pointer does not move the bytes
  // it owns.
  const std::span<const std::uint8_t> view(*bytes);
  return open_loaded(std::move(bytes), view, password);
}

Result<PdfiumDocument> open_document(Bytes bytes, std::optional<std::string_view> password) {
  return open_document(std::make_shared<const Bytes>(std::move(bytes)), password);
}

Result<std::int32_t> page_count(std::span<const std::uint8_t> bytes) {
  // No owner is passed: the document is local and closes before the caller's bytes can go away.
  auto doc = open_loaded(nullptr, bytes, std::nullopt);
  if (!doc) return fail(std::move(doc.error()));
  return document_page_count(*doc);
}

std::int32_t document_page_count(const PdfiumDocument& doc) {
  return call(api().FPDF_GetPageCount, doc.handle());
}

Result<std::vector<PageSize>> page_sizes(const PdfiumDocument& doc) {
  const Api& fn = api();
  const int n = call(fn.FPDF_GetPageCount, doc.handle());
  std::vector<PageSize> sizes;
  // A negative count would turn into a huge size here; the loop below simply does not run for it.
  sizes.reserve(n > 0 ? static_cast<std::size_t>(n) : 0);
  for (int i = 0; i < n; ++i) {
    FS_SIZEF size{};
    // One page that cannot be measured fails the whole call, so a returned list has an entry for
    // each page, in page order.
    if (!call(fn.FPDF_GetPageSizeByIndexF, doc.handle(), i, &size)) {
      return fail(CoreError::parse("pdfium no pudo medir las páginas: " +
                                   PdfiumFailure::of(PdfiumFailure::Kind::PageSize).text() +
                                   " (página " + std::to_string(i) + ")"));
    }
    sizes.push_back({std::fabs(size.width), std::fabs(size.height)});
  }
  return sizes;
}

Result<PdfiumPage> load_page(const PdfiumDocument& doc, std::int64_t index) {
  const Api& fn = api();
  const int count = call(fn.FPDF_GetPageCount, doc.handle());
  const int n = count < 0 ? 0 : count;
  // Checked in 64 bits before the index is narrowed to int, so a large value cannot wrap onto a
  // valid page. With three pages, 0 to 2 pass and 3 fails.
  if (index < 0 || index >= n) {
    return fail(CoreError::invalid_argument("página " + std::to_string(index) +
                                            " fuera de rango (el PDF tiene " + std::to_string(n) +
                                            ", 0-indexed)"));
  }
  FPDF_PAGE page = call(fn.FPDF_LoadPage, doc.handle(), static_cast<int>(index));
  if (!page) {
    return fail(CoreError::parse("pdfium no pudo cargar la página " + std::to_string(index) + ": " +
                                 PdfiumFailure::of(PdfiumFailure::Kind::PageLoad).text()));
  }
  return PdfiumPage(doc.handle(), page);
}

}  // namespace zv::pdfium
