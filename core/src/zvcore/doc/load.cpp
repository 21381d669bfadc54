// Loading, the encryption test, the save convention and capped decoding.
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>

#include "zvcore/doc.h"
#include "zvcore/doc/capped_filters.h"
#include "zvcore/doc/limits.h"

namespace zv {

std::uint32_t PdfDocument::highest_object_number() const {
  return static_cast<std::uint32_t>(pdf_->getObjectCount());
}

namespace doc {
namespace {

constexpr const char* kDescription = "input";

// qpdf's writer fills in /Size only when the trailer already has the key; a
// file it read without one would be written without one and could not be
// read back. The value is replaced on write.
void ensure_trailer_size(QPDF& pdf) {
  auto trailer = pdf.getTrailer();
  if (!trailer.hasKey("/Size")) trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
}

// Rewrites the document with consecutive object numbers from 1 and reads the
// result back. qpdf numbers objects consecutively whenever it writes.
Result<PdfDocument> renumber(PdfDocument& doc, const SecretString& password) {
  auto saved = plain_copy(doc, true);
  if (!saved) return fail(saved.error());
  // The rewrite keeps the encryption, so it opens with the same password.
  LoadOptions again;
  again.password = password;
  again.renumber_sparse = false;
  return load_document(std::make_shared<const Bytes>(std::move(*saved)), again);
}

}  // namespace

Result<PdfDocument> load_document(std::span<const std::uint8_t> bytes) {
  return load_document(std::make_shared<const Bytes>(bytes.begin(), bytes.end()));
}

Result<PdfDocument> load_document(std::shared_ptr<const Bytes> bytes) {
  return load_document(std::move(bytes), LoadOptions{});
}

Result<PdfDocument> load_document(std::shared_ptr<const Bytes> bytes, const LoadOptions& options) {
  if (!bytes) bytes = std::make_shared<const Bytes>();
  install_capped_filters();
  (void)take_decode_limit_hit();
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  std::size_t objects = 0;
  std::uint32_t highest = 0;
  try {
    pdf->processMemoryFile(kDescription, reinterpret_cast<const char*>(bytes->data()),
                           bytes->size(),
                           options.password.empty() ? nullptr : options.password.c_str());
    if (options.renumber_sparse) {
      const auto table = pdf->getXRefTable();
      objects = table.size();
      if (!table.empty()) highest = static_cast<std::uint32_t>(table.rbegin()->first.getObj());
    }
    // qpdf reports a decoder that gave up as damage; the cap is told apart.
    if (take_decode_limit_hit()) return fail(decode_limit_error());
  } catch (const QPDFExc& e) {
    if (take_decode_limit_hit()) return fail(decode_limit_error());
    if (e.getErrorCode() == qpdf_e_password) {
      if (!options.password.empty()) return fail(CoreError::wrong_password());
      return fail(CoreError::encrypted(std::string(kEncryptedInputMessage)));
    }
    return fail(error::from_pdf_error(e));
  } catch (const std::exception& e) {
    if (take_decode_limit_hit()) return fail(decode_limit_error());
    return fail(error::from_pdf_error(e));
  }
  PdfDocument doc(std::move(bytes), std::move(pdf));
  if (options.renumber_sparse &&
      static_cast<std::uint64_t>(highest) > 4 * static_cast<std::uint64_t>(objects) + 1024) {
    return renumber(doc, options.password);
  }
  return doc;
}

Bytes write_to_bytes(QPDFWriter& w) {
  w.write();
  auto buf = w.getBufferSharedPointer();
  return Bytes(buf->getBuffer(), buf->getBuffer() + buf->getSize());
}

Result<Bytes> plain_copy(PdfDocument& doc, bool keep_encryption) {
  try {
    ensure_trailer_size(doc.pdf());
    QPDFWriter w(doc.pdf());
    w.setOutputMemory();
    w.setObjectStreamMode(qpdf_o_disable);
    w.setDecodeLevel(qpdf_dl_none);
    w.setCompressStreams(false);
    w.setPreserveEncryption(keep_encryption);
    return write_to_bytes(w);
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
}

Result<LoadedSelection> load_selection(std::span<const std::uint8_t> pdf,
                                       const PageSelection& selection) {
  auto doc = load_document(pdf);
  if (!doc) return fail(doc.error());
  auto map = get_pages_or_err(*doc);
  if (!map) return fail(map.error());
  auto pages = select_pages_numbered(*map, selection);
  if (!pages) return fail(pages.error());
  return LoadedSelection{std::move(*doc), std::move(*map), std::move(*pages)};
}

Result<PdfDocument> load_unencrypted(std::span<const std::uint8_t> pdf) {
  auto doc = load_document(pdf);
  if (!doc) return doc;
  if (is_protected(*doc)) return fail(CoreError::encrypted(std::string(kEncryptedInputMessage)));
  return doc;
}

bool is_protected(PdfDocument& doc) {
  try {
    // qpdf decrypts a file whose /Encrypt is written directly in the trailer
    // just as one whose /Encrypt is a reference, so both shapes count.
    if (doc.pdf().isEncrypted()) return true;
    return doc.trailer().getKey("/Encrypt").isDictionary();
  } catch (const std::exception&) {
    return false;
  }
}

std::string saved_version(std::string_view version) {
  // Byte-wise comparison: a prefix sorts first, as std::string_view does.
  if (version < std::string_view("1.5")) return "1.5";
  return std::string(version);
}

Result<Bytes> save_document(PdfDocument& doc) {
  return save_document(doc, SaveOptions{});
}

Result<Bytes> save_document(PdfDocument& doc, const SaveOptions& options) {
  try {
    QPDF& pdf = doc.pdf();
    const bool encrypted = pdf.isEncrypted() && options.keep_encryption;
    ensure_trailer_size(pdf);
    QPDFWriter w(pdf);
    w.setOutputMemory();
    w.setObjectStreamMode(qpdf_o_generate);
    // Streams are copied as stored: nothing is decoded on the way out, so a
    // save never expands data the input only declared.
    w.setDecodeLevel(qpdf_dl_none);
    w.setCompressStreams(options.compress_streams);
    w.setPreserveEncryption(encrypted);
    const std::string version = saved_version(doc.version());
    if (encrypted) {
      // Forcing a version could disable an encryption the version lacks;
      // only raise it.
      w.setMinimumPDFVersion(version);
    } else {
      w.forcePDFVersion(version);
      w.setDeterministicID(true);
    }
    return write_to_bytes(w);
  } catch (const std::exception& e) {
    return fail(error::from_io_error(e));
  }
}

Result<Bytes> decode_stream(QPDFObjectHandle stream, qpdf_stream_decode_level_e level) {
  install_capped_filters();
  (void)take_decode_limit_hit();
  CappedBuffer out;
  bool ok = false;
  try {
    if (!stream.isStream()) return fail(CoreError::parse("el objeto no es un flujo"));
    ok = stream.pipeStreamData(&out, 0, level, true, false);
  } catch (const DecodeLimitError&) {
    return fail(decode_limit_error());
  } catch (const std::exception& e) {
    if (take_decode_limit_hit() || out.exceeded()) return fail(decode_limit_error());
    return fail(error::from_pdf_error(e));
  }
  // qpdf reports a failing pipeline as an unsuccessful decode.
  if (take_decode_limit_hit() || out.exceeded()) return fail(decode_limit_error());
  if (!ok) return fail(CoreError::parse("no se pudo decodificar el flujo"));
  return out.take();
}

}  // namespace doc
}  // namespace zv
