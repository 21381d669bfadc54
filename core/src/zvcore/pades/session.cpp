// The first phase of a signature: the prepared revision.
#include <chrono>
#include <cmath>
#include <set>
#include <string_view>

#include "zvcore/doc/incremental.h"
#include "zvcore/forms.h"
#include "zvcore/pades.h"

namespace zv::pades {
namespace {

// A clock set before 1970 gives 0 instead of a negative time.
std::int64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return s > 0 ? s : 0;
}

// Object 12 gives "12 0 R"; the generation is always written as 0.
std::string ref_text(std::uint32_t number) {
  return std::to_string(number) + " 0 R";
}

std::string real_text(float v) {
  return doc::format_real(v);
}

// The names the form uses already: every terminal field's full name and
// every top-level field's own name.
std::set<std::string> field_names_in_use(incremental::IncrementalEdit& edit,
                                         const std::optional<std::vector<QPDFObjectHandle>>& top) {
  std::set<std::string> names;
  for (const auto& field : forms::collect_fields(edit)) names.insert(field.name);
  if (top) {
    for (const auto& item : *top) {
      // Entries that do not resolve to a dictionary are skipped, so a damaged field list does not
      // stop the search for names.
      auto dict = incremental::resolve(edit, item).and_then(forms::as_dict_opt);
      if (!dict) continue;
      if (auto t = forms::as_string_bytes(dict->getKey("/T"))) names.insert(*t);
    }
  }
  return names;
}

}  // namespace

// Runs from the cheap checks to the costly work: options, certificates, document edit, writing,
// then digest. A failure at any step returns an error and no session. options is taken by value
// because the default size is filled in here and the whole set moves into the session at the end.
Result<SigningSession> SigningSession::begin(std::span<const std::uint8_t> pdf,
                                             PadesOptions options) {
  // 1. Checks.
  if (pdf.empty()) return fail(CoreError::invalid_argument("el PDF de entrada está vacío"));
  if (options.signer_cert.empty()) {
    return fail(CoreError::invalid_argument(
        "falta el certificado del firmante: sin él no se pueden generar los atributos que se "
        "firman"));
  }
  // Zero means that the caller gave no size; it must be replaced before the range check, which
  // would otherwise judge the zero itself.
  if (options.contents_size == 0) options.contents_size = kDefaultContentsSize;
  if (options.contents_size < kMinContentsSize || options.contents_size > kMaxContentsSize) {
    return fail(CoreError::invalid_argument(
        "contents_size fuera de rango: " + std::to_string(options.contents_size) +
        " (debe estar entre " + std::to_string(kMinContentsSize) + " y " +
        std::to_string(kMaxContentsSize) + ")"));
  }
  if (const auto& v = options.visible) {
    if (v->page == 0) {
      return fail(CoreError::invalid_argument("la página es 1-indexed: 0 no es una página válida"));
    }
    // The far corner counts too: x + width can overflow to infinity.
    const float values[] = {v->x, v->y, v->width, v->height, v->x + v->width, v->y + v->height};
    for (float f : values) {
      if (!std::isfinite(f)) {
        return fail(
            CoreError::invalid_argument("el rectángulo de la firma tiene coordenadas no finitas"));
      }
    }
  }

  // 2. Certificates.
  auto signer = parse_certificate(options.signer_cert, "el certificado del firmante");
  // Certificate errors are reported before the PDF is opened.
  if (!signer) return fail(signer.error());
  auto chain = parse_chain(options.chain);
  if (!chain) return fail(chain.error());

  // 3-7. The document and the new revision.
  auto opened = incremental::open_for_edit(pdf);
  if (!opened) return fail(opened.error());
  incremental::IncrementalEdit& edit = *opened;
  SigningSession session;
  Bytes written;
  // The qpdf calls in this block can throw; the handler at its end turns those exceptions into a
  // CoreError, so callers see failures only through the Result.
  try {
    QPDFObjectHandle trailer = edit.base.trailer();
    // An explicit null counts as no encryption, as PDF treats a null entry like a missing one.
    if (trailer.hasKey("/Encrypt") && !trailer.getKey("/Encrypt").isNull()) {
      return fail(CoreError::encrypted(
          "no se puede firmar un PDF cifrado: desbloquéalo primero (usa `unlock`)"));
    }
    // An invisible signature still needs a page to carry its widget, and takes the first.
    const std::uint32_t page_number = options.visible ? options.visible->page : 1;
    if (page_number > edit.pages.size()) {
      return fail(CoreError::invalid_argument("la página " + std::to_string(page_number) +
                                              " no existe en el PDF (tiene " +
                                              std::to_string(edit.pages.size()) + ")"));
    }
    // Pages are counted from 1 in the options and from 0 in the vector; the check above keeps the
    // index within bounds.
    const ObjectRef page = edit.pages[page_number - 1];
    QPDFObjectHandle root = trailer.getKey("/Root");
    if (!root.isIndirect()) {
      return fail(CoreError::parse("el PDF no tiene un /Root indirecto en el trailer"));
    }
    const ObjectRef root_ref = ObjectRef::of(root);

    // Read before anything is added, because the numbering check on the new objects below compares
    // against it.
    const std::uint32_t m = edit.base.highest_object_number();
    // A rectangle without positive width and height is treated like no rectangle: the field is
    // created but gets no appearance.
    const bool shown = options.visible && options.visible->width > 0 && options.visible->height > 0;

    // Field name: the one given, or the first "Signature{n}" not in use,
    // counting from the number of fields + 1.
    auto catalog = doc::lookup(edit.base, root_ref).and_then(forms::as_dict_opt);
    std::optional<QPDFObjectHandle> form;
    std::optional<std::vector<QPDFObjectHandle>> top_fields;
    if (catalog) {
      form = incremental::resolve(edit, catalog->getKey("/AcroForm")).and_then(forms::as_dict_opt);
      if (form) {
        top_fields =
            incremental::resolve(edit, form->getKey("/Fields")).and_then(forms::as_array_opt);
      }
    }
    std::string field_name;
    if (options.field_name) {
      field_name = *options.field_name;
      // The new field goes in at the top level, where its own name is also its full name, so a
      // clash with either kind of collected name is refused.
      if (field_names_in_use(edit, top_fields).contains(field_name)) {
        return fail(CoreError::invalid_argument("el campo de firma «" + field_name +
                                                "» ya existe en el formulario"));
      }
    } else {
      const auto used = field_names_in_use(edit, top_fields);
      // With two top-level fields the search starts at Signature3 and moves on to Signature4 if
      // that is taken. Without a field list it starts at Signature1.
      std::size_t n = (top_fields ? top_fields->size() : 0) + 1;
      while (used.contains("Signature" + std::to_string(n))) ++n;
      field_name = "Signature" + std::to_string(n);
    }

    // 8-11. The new objects, written as prepared bytes; stand-ins hold
    // their numbers so that references to them resolve.
    auto stand_in = [&]() {
      return doc::add_object(edit.base, QPDFObjectHandle::parse("<< /Zv true >>"));
    };
    // The order of these calls fixes the numbers: if the highest object was 40, the signature is
    // 41, the widget 42 and the appearance, when shown, 43.
    const ObjectRef sig_ref = stand_in();
    const ObjectRef widget_ref = stand_in();
    std::optional<ObjectRef> appearance_ref;
    if (shown) appearance_ref = stand_in();
    // The texts below refer to each other by number, so an unexpected numbering stops the signing
    // before anything is written.
    if (sig_ref.number != m + 1 || widget_ref.number != m + 2) {
      return fail(CoreError::write("numeración inesperada de los objetos nuevos"));
    }

    // A signing time of 0 stands for the current time.
    const std::int64_t when = options.signing_time != 0 ? options.signing_time : now_seconds();
    // The signature dictionary is composed as text because its layout matters byte for byte: the
    // wide /ByteRange numbers and the zeros in /Contents reserve room, and both are looked up
    // again in the written file.
    std::string sig = "<</Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached";
    sig += " /ByteRange [0 9999999999 9999999999 9999999999] /Contents <";
    // Each signature byte takes two hex digits, so a contents_size of 1000 reserves 2000 zeros.
    sig.append(2 * options.contents_size, '0');
    sig += "> /M (" + pdf_date(when) + ")";
    // Absent and empty values both leave the key out entirely.
    auto optional_text = [&](std::string_view key, const std::optional<std::string>& value) {
      if (value && !value->empty()) sig += " /" + std::string(key) + " " + text_object(*value);
    };
    optional_text("Reason", options.reason);
    optional_text("Location", options.location);
    optional_text("ContactInfo", options.contact_info);
    optional_text("Name", options.name);
    sig += ">>";
    edit.revision.prepared[sig_ref] = std::move(sig);

    // The field and its annotation are one merged dictionary: /FT, /T and /V belong to the field,
    // /Rect and /P to the widget. The same object can therefore be listed both in the page's
    // /Annots and in the form's /Fields.
    std::string widget = "<</Type /Annot /Subtype /Widget /FT /Sig /T " + text_object(field_name) +
                         " /V " + ref_text(sig_ref.number) + " /P " + ref_text(page.number) +
                         " /F 132 /Rect ";
    if (shown) {
      const auto& v = *options.visible;
      // /Rect wants two opposite corners, not a size: x 50, y 100, width 200 and height 50 give
      // the corners 50 100 and 250 150.
      widget += "[" + real_text(v.x) + " " + real_text(v.y) + " " + real_text(v.x + v.width) + " " +
                real_text(v.y + v.height) + "] /AP <</N " + ref_text(appearance_ref->number) + ">>";
      // The appearance is an empty drawing whose box starts at the origin and has the size of the
      // rectangle; nothing is painted in it here.
      edit.revision.prepared[*appearance_ref] =
          "<</Type /XObject /Subtype /Form /FormType 1 /BBox [0 0 " + real_text(v.width) + " " +
          real_text(v.height) + "] /Resources <<>> /Length 0>>\nstream\n\nendstream";
    } else {
      widget += "[0 0 0 0]";
    }
    widget += ">>";
    edit.revision.prepared[widget_ref] = std::move(widget);
    QPDFObjectHandle widget_handle = edit.base.pdf().getObject(widget_ref.objgen());

    // 12. The widget on its page; a /Annots array other pages share stays
    // theirs, the page gets its own.
    {
      auto annots = incremental::own_page_annots(edit, page);
      if (!annots) return fail(annots.error());
      annots->appendItem(widget_handle);
    }

    // 13. The field in the form.
    auto cat = incremental::get_object(edit, root_ref);
    if (!cat) {
      return fail(
          CoreError::parse("no se pudo clonar el catálogo al incremento: " + cat.error().message));
    }
    if (!cat->isDictionary()) {
      return fail(CoreError::parse("el catálogo no es un diccionario: es " +
                                   std::string(cat->getTypeName())));
    }
    // The form can be an object of its own, a dictionary inside the catalog, or missing. The first
    // must be taken into the update separately; the second came along with the catalog, and since
    // qpdf handles share their object, editing it edits cat.
    QPDFObjectHandle acroform = cat->getKey("/AcroForm");
    std::optional<QPDFObjectHandle> form_dict;
    if (acroform.isIndirect()) {
      auto taken = incremental::get_object(edit, ObjectRef::of(acroform));
      if (!taken) {
        return fail(CoreError::parse("no se pudo clonar el /AcroForm: " + taken.error().message));
      }
      if (!taken->isDictionary()) {
        return fail(CoreError::parse("el /AcroForm no es un diccionario: es " +
                                     std::string(taken->getTypeName())));
      }
      form_dict = *taken;
    } else if (acroform.isDictionary()) {
      form_dict = acroform;
    }
    // Reached with no form when /AcroForm is missing or is a direct value of another type; a new
    // form then replaces it.
    if (!form_dict) {
      auto fresh = QPDFObjectHandle::newDictionary();
      fresh.replaceKey("/Fields", QPDFObjectHandle::newArray({widget_handle}));
      fresh.replaceKey("/SigFlags", QPDFObjectHandle::newInteger(3));
      cat->replaceKey("/AcroForm", fresh);
    } else {
      QPDFObjectHandle fields = form_dict->getKey("/Fields");
      // The same distinction as for the form: an array in its own object has to be taken into the
      // update before the widget is appended, or the change would not belong to the new revision.
      if (fields.isIndirect()) {
        auto taken = incremental::get_object(edit, ObjectRef::of(fields));
        if (!taken) {
          return fail(CoreError::parse("no se pudo clonar el /Fields del /AcroForm: " +
                                       taken.error().message));
        }
        if (!taken->isArray()) {
          return fail(CoreError::parse("el /Fields del /AcroForm no es un array: es " +
                                       std::string(taken->getTypeName())));
        }
        taken->appendItem(widget_handle);
      } else if (fields.isArray()) {
        fields.appendItem(widget_handle);
      } else {
        // A missing or unusable direct /Fields is replaced by an array that holds just the new
        // widget.
        form_dict->replaceKey("/Fields", QPDFObjectHandle::newArray({widget_handle}));
      }
      form_dict->replaceKey("/SigFlags", QPDFObjectHandle::newInteger(3));
    }

    // 14. The developer extension. An /Extensions dictionary held in its own
    // object is taken into the update and keeps its other entries.
    auto esic = QPDFObjectHandle::parse("<< /BaseVersion /1.7 /ExtensionLevel 2 >>");
    QPDFObjectHandle extensions = cat->getKey("/Extensions");
    if (extensions.isIndirect()) {
      // The target is inspected before it is taken. A reference that leads to no dictionary is not
      // an error here, unlike with the form: the catalog gets a new inline dictionary instead.
      auto target = doc::lookup(edit.base, ObjectRef::of(extensions));
      if (target && target->isDictionary()) {
        auto taken = incremental::get_object(edit, ObjectRef::of(extensions));
        if (!taken) return fail(taken.error());
        taken->replaceKey("/ESIC", esic);
      } else {
        cat->replaceKey("/Extensions", QPDFObjectHandle::parse("<< >>"));
        // getKey returns a handle to the dictionary just stored, so the entry lands inside the
        // catalog.
        cat->getKey("/Extensions").replaceKey("/ESIC", esic);
      }
    } else if (extensions.isDictionary()) {
      extensions.replaceKey("/ESIC", esic);
    } else {
      cat->replaceKey("/Extensions", QPDFObjectHandle::parse("<< >>"));
      cat->getKey("/Extensions").replaceKey("/ESIC", esic);
    }
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }

  // 15. Write the update.
  const std::size_t input_length = pdf.size();
  // The writer's own failures already carry the lead-in; it is said once.
  auto out = incremental::write_increment(std::move(edit));
  if (!out) {
    constexpr std::string_view kLeadIn = "fallo al escribir la actualización incremental: ";
    const std::string& why = out.error().message;
    return fail(CoreError::write(why.starts_with(kLeadIn) ? why : std::string(kLeadIn) + why));
  }
  written = std::move(*out);

  // 16. Hole, byte range and digest.
  auto hole = find_contents_hole(written, input_length, options.contents_size);
  if (!hole) return fail(hole.error());
  // Must run before the digest: the /ByteRange numbers lie inside the signed bytes, so filling
  // them in later would invalidate the hash.
  auto range = patch_byte_range(written, input_length, hole->offset, hole->hex_len);
  if (!range) return fail(range.error());

  // The session is filled only once the fallible steps have passed. The digest is taken while
  // written still holds the file, which then moves into the session.
  session.signer_ = std::move(*signer);
  session.chain_ = std::move(*chain);
  session.options_ = std::move(options);
  session.contents_offset_ = hole->offset;
  session.contents_hex_len_ = hole->hex_len;
  session.byte_range_ = *range;
  session.digest_ = covered_digest(written, *range);
  session.pdf_ = std::move(written);
  return session;
}

}  // namespace zv::pades
