/*
 * Loads an unencrypted PDF, deletes metadata from its objects in place and saves the result. The
 * information dictionary is handled first, then annotations when AnnotationAuthors is chosen,
 * then, with strip_xmp, a sweep over the objects of the file. The passes share nothing but the
 * document. They mostly just cut references, and the objects cut off vanish because the final save
 * writes only what the trailer still reaches. An exception that escapes a pass becomes an error
 * result.
 */
#include "zvcore/tools/strip_metadata.h"

#include <algorithm>
#include <set>

#include "zvcore/images/jpeg.h"
#include "zvcore/internal/strip_metadata.h"

namespace zv::strip_metadata {
namespace {

bool holds(std::span<const MetadataField> fields, MetadataField f) {
  return std::find(fields.begin(), fields.end(), f) != fields.end();
}

// Codes 0 to 6 are Title to Dates. AnnotationAuthors (7) lies outside the loop, so it neither
// helps nor prevents the removal of the whole dictionary. Order and duplicates in the list do not
// matter.
bool holds_all_info_fields(std::span<const MetadataField> fields) {
  for (std::uint8_t code = 0; code <= 6; ++code) {
    if (!holds(fields, static_cast<MetadataField>(code))) return false;
  }
  return true;
}

void strip_info(PdfDocument& doc, std::span<const MetadataField> fields) {
  auto trailer = doc.trailer();
  if (!trailer.hasKey("/Info")) return;
  auto info = trailer.getKey("/Info");
  // Dropping the whole dictionary also takes custom keys with it, which remove_info_fields would
  // leave in place.
  if (holds_all_info_fields(fields)) {
    trailer.removeKey("/Info");
    // The object is nulled as well, so another reference to it elsewhere in the file no longer
    // leads to the old values.
    if (info.isIndirect()) doc.pdf().replaceObject(info.getObjGen(), QPDFObjectHandle::newNull());
    return;
  }
  if (info.isIndirect()) {
    auto target = doc::resolve(doc, info);
    if (target && target->isDictionary()) remove_info_fields(*target, fields);
  } else if (info.isDictionary()) {
    remove_info_fields(info, fields);
  }
}

// Collects the annotations of the given pages first and strips them afterwards. The set lets an
// annotation that several pages list, or that is also another one's popup, enter the order once.
void strip_annotations(PdfDocument& doc, const PageMap& pages) {
  std::set<ObjectRef> noted;
  std::vector<ObjectRef> order;
  std::vector<ObjectRef> inline_pages;
  auto note = [&](ObjectRef r) {
    if (noted.insert(r).second) order.push_back(r);
  };
  for (ObjectRef page : pages) {
    auto dict = doc::lookup(doc, page);
    if (!dict || !dict->isDictionary()) continue;
    auto annots = doc::resolve(doc, dict->getKey("/Annots"));
    if (!annots || !annots->isArray()) continue;
    bool has_inline = false;
    for (auto item : annots->getArrayAsVector()) {
      if (item.isIndirect()) {
        note(ObjectRef::of(item));
        auto annot = doc::lookup(doc, ObjectRef::of(item));
        if (annot && annot->isDictionary()) {
          // A popup need not be listed in /Annots itself, so it is noted through its parent.
          auto popup = annot->getKey("/Popup");
          if (popup.isIndirect()) note(ObjectRef::of(popup));
        }
      } else if (item.isDictionary()) {
        // A direct dictionary has no object number to note, so its page is remembered and its
        // array walked again below.
        has_inline = true;
      }
    }
    if (has_inline) inline_pages.push_back(page);
  }
  for (ObjectRef r : order) {
    auto annot = doc::lookup(doc, r);
    if (annot && annot->isDictionary()) strip_annotation_author(*annot);
  }
  for (ObjectRef page : inline_pages) {
    auto dict = doc::lookup(doc, page);
    if (!dict || !dict->isDictionary()) continue;
    auto annots = doc::resolve(doc, dict->getKey("/Annots"));
    if (!annots || !annots->isArray()) continue;
    for (auto item : annots->getArrayAsVector()) {
      // The handle shares the dictionary held in the array, so removing keys here changes the
      // page's own annotation.
      if (!item.isIndirect() && item.isDictionary()) strip_annotation_author(item);
    }
  }
}

// True for /DCTDecode or [/DCTDecode], where the raw stream bytes are the JPEG itself. With
// [/FlateDecode /DCTDecode] they would still be deflated, so that gives false.
bool is_single_dct(QPDFObjectHandle filter) {
  if (filter.isIndirect()) return false;
  if (filter.isName()) return filter.getName() == "/DCTDecode";
  if (filter.isArray() && filter.getArrayNItems() == 1) {
    auto only = filter.getArrayItem(0);
    return !only.isIndirect() && only.isName() && only.getName() == "/DCTDecode";
  }
  return false;
}

void strip_xmp_and_jpegs(PdfDocument& doc) {
  for (auto obj : doc.pdf().getAllObjects()) {
    // The try sits inside the loop, so a failure ends the work on one object and the sweep goes
    // on.
    try {
      if (!obj.isDictionary() && !obj.isStream()) continue;
      auto dict = obj.isStream() ? obj.getDict() : obj;
      dict.removeKey("/Metadata");
      dict.removeKey("/PieceInfo");
      dict.removeKey("/LastModified");
      if (!obj.isStream() || !is_single_dct(dict.getKey("/Filter"))) continue;
      auto raw = obj.getRawStreamData();
      std::span<const std::uint8_t> data(raw->getBuffer(), raw->getSize());
      if (auto stripped = jpeg::strip_jpeg_metadata(data)) {
        // Filter and parameters stay as they are; only the data changes.
        obj.replaceStreamData(std::string(stripped->begin(), stripped->end()), QPDFObjectHandle(),
                              QPDFObjectHandle());
      }
    } catch (const std::exception&) {
      // An object that cannot be read is left as it is.
    }
  }
}

}  // namespace

void remove_info_fields(QPDFObjectHandle info, std::span<const MetadataField> fields) {
  // Indexed by the enum's value, so the order must match MetadataField: Keywords is 3 and kKeys[3]
  // is /Keywords. Dates stands for two keys and is handled apart; AnnotationAuthors matches
  // neither branch.
  static constexpr const char* kKeys[] = {"/Title",    "/Author",  "/Subject",
                                          "/Keywords", "/Creator", "/Producer"};
  for (MetadataField f : fields) {
    const auto code = static_cast<std::uint8_t>(f);
    if (code < 6) {
      info.removeKey(kKeys[code]);
    } else if (f == MetadataField::Dates) {
      info.removeKey("/CreationDate");
      info.removeKey("/ModDate");
    }
  }
}

void strip_annotation_author(QPDFObjectHandle annot) {
  auto subtype = annot.getKey("/Subtype");
  // In a form field /T is the field's name, not an author, and removing it would break the form.
  // Widgets and dictionaries with a field type are therefore left alone.
  if (!subtype.isIndirect() && subtype.isName() && subtype.getName() == "/Widget") return;
  if (annot.hasKey("/FT")) return;
  annot.removeKey("/T");
  annot.removeKey("/M");
  annot.removeKey("/CreationDate");
}

Result<Bytes> strip_metadata(std::span<const std::uint8_t> pdf,
                             const std::optional<std::vector<MetadataField>>& fields,
                             bool strip_xmp) {
  static const std::vector<MetadataField> kDefault = {
      MetadataField::Title,    MetadataField::Author,  MetadataField::Subject,
      MetadataField::Keywords, MetadataField::Creator, MetadataField::Producer,
      MetadataField::Dates};
  // An empty list is not the same as no list: it selects nothing, while a missing one selects the
  // default.
  const std::vector<MetadataField>& chosen = fields ? *fields : kDefault;

  auto doc = doc::load_unencrypted(pdf);
  if (!doc) return fail(doc.error());
  try {
    strip_info(*doc, chosen);
    if (holds(chosen, MetadataField::AnnotationAuthors)) {
      auto pages = doc::get_pages_or_err(*doc);
      if (pages) strip_annotations(*doc, *pages);
    }
    if (strip_xmp) strip_xmp_and_jpegs(*doc);
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
  // Saving writes only what the trailer reaches, which prunes the XMP streams
  // and every other object nothing refers to any more.
  return doc::save_document(*doc);
}

}  // namespace zv::strip_metadata
