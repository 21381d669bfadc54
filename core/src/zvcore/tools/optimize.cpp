#include "zvcore/tools/optimize.h"
#include "zvcore/internal/optimize.h"

#include <zlib.h>

#include <filesystem>
#include <qpdf/Buffer.hh>
#include <system_error>

namespace zv::optimize {
namespace {

// Deflated with the zlib header at level 9; the stream keeps its data when
// that fails or gains too little to pay for the filter entry.
void compress_unfiltered_streams(PdfDocument& doc, const std::set<ObjectRef>& keep_as_is) {
  std::vector<QPDFObjectHandle> objects;
  try {
    objects = doc.pdf().getAllObjects();
  } catch (const std::exception&) {
    return;
  }
  for (auto& obj : objects) {
    try {
      if (!obj.isStream() || keep_as_is.contains(ObjectRef::of(obj))) continue;
      if (obj.getDict().hasKey("/Filter")) continue;
      // No filter: the stored data is the data, bounded by the input size.
      auto raw = obj.getRawStreamData();
      const std::size_t size = raw->getSize();
      uLongf packed_size = compressBound(static_cast<uLong>(size));
      std::string packed(packed_size, '\0');
      if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, raw->getBuffer(),
                    static_cast<uLong>(size), 9) != Z_OK) {
        continue;
      }
      if (packed_size + 19 >= size) continue;
      packed.resize(packed_size);
      obj.replaceStreamData(packed, QPDFObjectHandle::newName("/FlateDecode"),
                            QPDFObjectHandle::newNull());
    } catch (const std::exception&) {
      // A stream that cannot be read stays as it was.
    }
  }
}

}  // namespace

Result<Bytes> compact(PdfDocument& doc, std::span<const std::uint8_t> input,
                      const std::set<ObjectRef>& keep_as_is) {
  compress_unfiltered_streams(doc, keep_as_is);
  // qpdf's writer writes only what the trailer reaches and numbers it
  // consecutively from 1, which is the pruning and renumbering.
  auto saved = doc::save_document(doc, {.compress_streams = false});
  if (!saved) return saved;
  if (saved->size() < input.size()) return saved;
  // The output is dropped before the input is copied: never both at once.
  Bytes().swap(*saved);
  return Bytes(input.begin(), input.end());
}

Result<std::optional<Bytes>> optimize_file(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  auto doc = doc::load_unencrypted(doc::FromFile{path});
  if (!doc) return fail(doc.error());
  compress_unfiltered_streams(*doc, {});
  auto saved = doc::save_document(*doc, {.compress_streams = false});
  doc::retire(std::move(*doc));
  if (!saved) return fail(saved.error());
  if (!error && saved->size() < size) return std::optional<Bytes>(std::move(*saved));
  return std::optional<Bytes>();
}

Result<Bytes> optimize(std::span<const std::uint8_t> pdf) {
  auto doc = doc::load_unencrypted(doc::Borrowed{pdf});
  if (!doc) return fail(doc.error());
  auto out = compact(*doc, pdf, {});
  doc::retire(std::move(*doc));
  return out;
}

}  // namespace zv::optimize
