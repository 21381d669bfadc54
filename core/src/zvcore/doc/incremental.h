// Incremental updates: changed and new objects are appended after the
// untouched input bytes, with their own cross-reference section and a
// trailer whose /Prev points at the input's last one, so that everything
// already in the file (signatures included) stays valid byte for byte.
//
//   auto edit = incremental::open_unencrypted_for_edit(pdf);
//   auto page = incremental::get_object(*edit, edit->pages[0]);  // taken for change
//   page->replaceKey("/Annots", ...);
//   doc::add_object(edit->base, annot);                          // new objects
//   auto out = incremental::write_increment(std::move(*edit));
//
// The edit changes `base` in place: an object becomes part of the update by
// being taken with get_object (changed or not), or by being new (numbered
// above the base's highest object number, as doc::add_object and qpdf's
// makeIndirectObject number them). A base object changed without get_object
// is not written.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "zvcore/doc.h"

namespace zv::incremental {

enum class XrefForm { Table, Stream };

// The new revision and how it is written.
struct Revision {
  // Objects taken for change.
  std::set<ObjectRef> objects;
  // A copy of the base's trailer with /Prev set and the cross-reference
  // stream keys removed; /Size is set when writing.
  QPDFObjectHandle trailer;
  // The base's; objects above it are new and written too.
  std::uint32_t highest_object_number = 0;
  // Only on the header line, which is blanked.
  std::string version = "1.4";
  std::array<std::uint8_t, 4> binary_mark{0xBB, 0xAD, 0xC0, 0xDE};
  // The base's last section's form, which the update's follows.
  XrefForm xref_form = XrefForm::Table;
  // Objects written as these exact bytes (between "n g obj" and "endobj")
  // instead of being serialised: for callers whose readers rely on byte
  // layout, such as a signature dictionary and its placeholders. The object
  // itself must exist (as a stand-in) so that references to it resolve.
  std::map<ObjectRef, std::string> prepared;
};

struct IncrementalEdit {
  // Read without renumbering; changed in place.
  PdfDocument base;
  Revision revision;
  std::shared_ptr<const Bytes> base_bytes;
  // The page map of the base; the written result must keep its length.
  PageMap pages;
  // Offset of the base's last cross-reference section; none when its
  // startxref does not point at one or the reader had to rebuild the table,
  // and such a base cannot be extended.
  std::optional<std::uint64_t> base_xref_offset;
};

// Opens any readable document with pages (a protected one included, for
// reading only).
Result<IncrementalEdit> open_for_edit(std::span<const std::uint8_t> pdf);
// The entry before changing a document: refuses protected input.
Result<IncrementalEdit> open_unencrypted_for_edit(std::span<const std::uint8_t> pdf);

// The object for change; from now on it is part of the update. A missing
// object fails with Parse "objeto (n, g): …".
Result<QPDFObjectHandle> get_object(IncrementalEdit& edit, ObjectRef ref);
// Stores obj as a new object of the update (doc::add_object); an object
// number past what the object model can hold fails with Parse.
Result<ObjectRef> add_object(IncrementalEdit& edit, QPDFObjectHandle obj);
// The object a reference names in the edited document; none when missing.
std::optional<QPDFObjectHandle> resolve(IncrementalEdit& edit, QPDFObjectHandle obj);
// The items of the page's /Annots array as stored, or empty.
std::vector<QPDFObjectHandle> page_annots(IncrementalEdit& edit, ObjectRef page);
// The /Annots array of the page for change, taken into the update: the array
// object the page's /Annots names, or else the page's own direct array
// (created empty when /Annots is absent or leads to no array). An array object
// that another page of the document names too is not changed: the page gets a
// direct copy of its items first, so the other pages keep what they show.
// Parse "la página no es un diccionario: …" when the page is no dictionary.
Result<QPDFObjectHandle> own_page_annots(IncrementalEdit& edit, ObjectRef page);

// Removes Filter, DecodeParms, W, Index, Length, Type and XRefStm.
void clear_xref_stream_keys(QPDFObjectHandle trailer);
// Blanks a "%PDF-" line that starts right after the input (past one line
// feed), keeping its length.
Status blank_increment_header(Bytes& written, std::size_t input_length);

// Writes input bytes + update, reads the result back and checks that it
// keeps the page count. The new trailer's /Size is the larger of the base's
// and the highest object number + 1.
Result<Bytes> write_increment(IncrementalEdit edit);

}  // namespace zv::incremental
