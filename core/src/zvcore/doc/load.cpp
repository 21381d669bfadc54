// Loading, the encryption test, the save convention and capped decoding.
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>

#include "zvcore/doc.h"
#include "zvcore/doc/capped_filters.h"
#include "zvcore/doc/file_source.h"
#include "zvcore/doc/limits.h"
#include "zvcore/doc/object_sizes.h"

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

Result<PdfDocument> load_from(std::span<const std::uint8_t> bytes,
                              std::shared_ptr<const Bytes> owner, const LoadOptions& options,
                              const std::string* file = nullptr);
Result<LoadedSelection> load_selection(Borrowed pdf, const PageSelection& selection, bool copy);
Result<PdfDocument> refuse_protected(Result<PdfDocument> doc);

}  // namespace

Result<PdfDocument> load_document(std::span<const std::uint8_t> bytes) {
  return load_document(std::make_shared<const Bytes>(bytes.begin(), bytes.end()));
}

Result<PdfDocument> load_document(std::shared_ptr<const Bytes> bytes) {
  return load_document(std::move(bytes), LoadOptions{});
}

Result<PdfDocument> load_document(std::shared_ptr<const Bytes> bytes, const LoadOptions& options) {
  if (!bytes) bytes = std::make_shared<const Bytes>();
  const std::span<const std::uint8_t> view(*bytes);
  return load_from(view, std::move(bytes), options);
}

Result<PdfDocument> load_document(Borrowed bytes) {
  return load_from(bytes.bytes, nullptr, LoadOptions{});
}

namespace {

// Parses bytes that owner keeps alive, or, without an owner, that the caller
// keeps alive for as long as the document.
Result<PdfDocument> load_from(std::span<const std::uint8_t> bytes,
                              std::shared_ptr<const Bytes> owner, const LoadOptions& options,
                              const std::string* file) {
  install_capped_filters();
  (void)take_decode_limit_hit();
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  std::size_t objects = 0;
  std::uint32_t highest = 0;
  try {
    const char* password = options.password.empty() ? nullptr : options.password.c_str();
    std::shared_ptr<InputSource> input;
    if (file != nullptr) {
      input = open_file_source(*file);
      pdf->processInputSource(input, password);
    } else {
      pdf->processMemoryFile(kDescription, reinterpret_cast<const char*>(bytes.data()),
                             bytes.size(), password);
      // A second view of the same bytes, for reading them raw.
      input = std::make_shared<BufferInputSource>(
          kDescription, new Buffer(const_cast<unsigned char*>(bytes.data()), bytes.size()), true);
    }
    if (options.renumber_sparse) {
      const auto table = pdf->getXRefTable();
      objects = table.size();
      if (!table.empty()) highest = static_cast<std::uint32_t>(table.rbegin()->first.getObj());
    }
    // qpdf reports a decoder that gave up as damage; the cap is told apart.
    if (take_decode_limit_hit()) return fail(decode_limit_error());
    // Before anything parses an object that would not fit in memory.
    if (const auto oversized = find_oversized_object(*pdf, *input)) {
      return fail(oversized_object_error(*oversized));
    }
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
  PdfDocument doc = owner ? PdfDocument(std::move(owner), std::move(pdf))
                          : PdfDocument(Borrowed{bytes}, std::move(pdf));
  if (options.renumber_sparse &&
      static_cast<std::uint64_t>(highest) > 4 * static_cast<std::uint64_t>(objects) + 1024) {
    return renumber(doc, options.password);
  }
  return doc;
}

}  // namespace

namespace {

// Collects the writer's output in chunks that grow with it, then joins them
// into one buffer that is handed out as it is. qpdf's own memory output
// grows a buffer, copies it into a final one and leaves a third copy to its
// caller; here each chunk is freed as soon as it is joined, so the peak stays
// near one copy of the file.
class ChunkSink : public Pipeline {
 public:
  ChunkSink() : Pipeline("output", nullptr) {}

  void write(const unsigned char* data, std::size_t len) override {
    while (len > 0) {
      if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) {
        const std::size_t next = std::min<std::size_t>(kMaxChunk, std::max(kMinChunk, total_ / 2));
        chunks_.emplace_back();
        chunks_.back().reserve(next);
      }
      Bytes& chunk = chunks_.back();
      const std::size_t n = std::min(len, chunk.capacity() - chunk.size());
      chunk.insert(chunk.end(), data, data + n);
      data += n;
      len -= n;
      total_ += n;
    }
  }
  void finish() override {}

  Bytes take() {
    if (chunks_.size() == 1) return std::move(chunks_.front());
    Bytes out;
    // Reserving commits no memory; each chunk's pages are committed in the
    // output only as the chunk is copied and freed.
    out.reserve(total_);
    for (Bytes& chunk : chunks_) {
      out.insert(out.end(), chunk.begin(), chunk.end());
      Bytes().swap(chunk);
    }
    chunks_.clear();
    return out;
  }

 private:
  static constexpr std::size_t kMinChunk = 64 * 1024;
  static constexpr std::size_t kMaxChunk = 64 * 1024 * 1024;
  std::vector<Bytes> chunks_;
  std::size_t total_ = 0;
};

}  // namespace

Bytes write_to_bytes(QPDFWriter& w) {
  ChunkSink sink;
  w.setOutputPipeline(&sink);
  w.write();
  return sink.take();
}

Result<Bytes> plain_copy(PdfDocument& doc, bool keep_encryption) {
  try {
    ensure_trailer_size(doc.pdf());
    QPDFWriter w(doc.pdf());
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
  return load_selection(Borrowed{pdf}, selection, true);
}

Result<LoadedSelection> load_selection(Borrowed pdf, const PageSelection& selection) {
  return load_selection(pdf, selection, false);
}

namespace {

Result<LoadedSelection> load_selection(Borrowed pdf, const PageSelection& selection, bool copy) {
  auto doc = copy ? load_document(pdf.bytes) : load_document(pdf);
  if (!doc) return fail(doc.error());
  auto map = get_pages_or_err(*doc);
  if (!map) return fail(map.error());
  auto pages = select_pages_numbered(*map, selection);
  if (!pages) return fail(pages.error());
  return LoadedSelection{std::move(*doc), std::move(*map), std::move(*pages)};
}

}  // namespace

Result<PdfDocument> load_unencrypted(std::span<const std::uint8_t> pdf) {
  return refuse_protected(load_document(pdf));
}

Result<PdfDocument> load_unencrypted(Borrowed pdf) {
  return refuse_protected(load_document(pdf));
}

Result<PdfDocument> load_unencrypted(FromFile pdf) {
  return refuse_protected(load_from({}, nullptr, LoadOptions{}, &pdf.path));
}

namespace {

Result<PdfDocument> refuse_protected(Result<PdfDocument> doc) {
  if (!doc) return doc;
  if (is_protected(*doc)) return fail(CoreError::encrypted(std::string(kEncryptedInputMessage)));
  return doc;
}

}  // namespace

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
