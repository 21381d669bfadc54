#include "zvcore/tools/optimize.h"
#include "zvcore/internal/optimize.h"

#include <zlib.h>

#include <algorithm>

#include <filesystem>
#include <map>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFXRefEntry.hh>
#include <system_error>

namespace zv::optimize {
namespace {

bool same_table(const std::map<QPDFObjGen, QPDFXRefEntry>& a,
                const std::map<QPDFObjGen, QPDFXRefEntry>& b) {
  return std::ranges::equal(a, b, [](const auto& x, const auto& y) {
    return x.first == y.first && x.second.getType() == y.second.getType() &&
           (x.second.getType() != 1 || x.second.getOffset() == y.second.getOffset());
  });
}

// Deflated with the zlib header at level 9; the stream keeps its data when
// that fails or gains too little to pay for the filter entry.
void compress_unfiltered_streams(PdfDocument& doc, const std::set<ObjectRef>& keep_as_is) {
  // Streams are never kept in object streams, so the file's own table of
  // objects lists them all; asking qpdf for every object would first walk
  // the whole object graph from the trailer, a pass over everything that
  // the save makes again. A damaged file's table can be rebuilt while its
  // objects are read: then the rebuilt table is gone through too (streams
  // already deflated have a filter by then).
  std::map<QPDFObjGen, QPDFXRefEntry> table;
  try {
    table = doc.pdf().getXRefTable();
  } catch (const std::exception&) {
    return;
  }
  for (int round = 0; round < 2; ++round) {
    for (const auto& [id, entry] : table) {
      if (entry.getType() != 1 || keep_as_is.contains(ObjectRef::from(id))) continue;
      try {
        auto obj = doc.pdf().getObject(id);
        if (!obj.isStream() || obj.getDict().hasKey("/Filter")) continue;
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
    try {
      auto now = doc.pdf().getXRefTable();
      if (same_table(now, table)) return;
      table = std::move(now);
    } catch (const std::exception&) {
      return;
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
