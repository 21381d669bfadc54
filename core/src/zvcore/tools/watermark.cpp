/*
 * Draws the text once into a Form XObject centred on its own origin, then shows that form on each
 * chosen page through a matrix that turns it and moves it to the middle of the visible box.
 * stamp_pages checks the arguments, loads the document with its selection, lays out the text and
 * builds the form, then gives each page a graphics state, a form entry and drawing operators. The
 * pages share the form object and the names derived from one base, while angle and opacity are
 * applied outside the form. Fonts are embedded last, just before the save.
 */
#include "zvcore/tools/watermark.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "zvcore/assembly/stamp.h"
#include "zvcore/doc.h"
#include "zvcore/fonts.h"

namespace zv::watermark {
namespace {

using doc::Operand;

QPDFObjectHandle real(float v) {
  return doc::real(v);
}

// Registers the XObject under name in the page's /Resources /XObject.
Status register_xobject(PdfDocument& doc, ObjectRef page, QPDFObjectHandle xobject,
                        const std::string& name) {
  try {
    auto dict = doc::page_dict(doc, page);
    if (!dict) return fail(dict.error());
    if (!dict->hasKey("/Resources")) {
      dict->replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    }
    // Follows an indirect entry to the dictionary itself, so the new key joins the existing ones
    // and the page's reference stays as it is.
    auto resources = doc::resolve(doc, dict->getKey("/Resources"));
    if (!resources || !resources->isDictionary()) {
      return fail(CoreError::write(
          "no se pudo añadir la marca de agua a la página: /Resources no es un diccionario"));
    }
    if (!resources->hasKey("/XObject")) {
      resources->replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    }
    auto xobjects = doc::resolve(doc, resources->getKey("/XObject"));
    if (!xobjects || !xobjects->isDictionary()) {
      return fail(CoreError::write(
          "no se pudo añadir la marca de agua a la página: /XObject no es un diccionario"));
    }
    xobjects->replaceKey("/" + name, xobject);
    return {};
  } catch (const std::exception& e) {
    return fail(CoreError::write(std::string("no se pudo añadir la marca de agua a la página: ") +
                                 e.what()));
  }
}

Result<Bytes> stamp_pages(std::span<const std::uint8_t> pdf, std::string_view text,
                          std::optional<float> rotation, float font_size, float opacity,
                          const PageSelection& pages) {
  if (text.empty()) return fail(CoreError::invalid_argument("text no puede estar vacío"));
  if (auto ok = stamp::check_font_size(font_size); !ok) return fail(ok.error());
  // A NaN or infinite angle has no sine or cosine to draw with.
  if (rotation && !std::isfinite(*rotation)) {
    return fail(CoreError::invalid_argument("ángulo no válido"));
  }
  // Degrees times pi/180; the default is pi/4, which is 45 degrees.
  const float angle = rotation ? *rotation * 0.017453292f : 0.7853982f;

  auto loaded = doc::load_selection(pdf, pages);
  if (!loaded) return fail(loaded.error());
  PdfDocument* doc = &loaded->doc;

  // One base for the whole document lets every page use the same names for the graphics state and
  // the form.
  const std::string base = doc::unique_resource_name(*doc, "QuilletWatermark");
  const std::string gs_name = base + "GS";
  const std::string form_name = base + "Form";
  auto set = fonts::load_font_set(base);
  if (!set) return fail(set.error());

  const fonts::TextLayout layout = fonts::layout_text(*set, text);
  // Layout widths are in thousandths of the font size: a width of 5000 at size 48 gives 240.
  const float text_width = font_size * layout.width / 1000.0f;
  // Half the side of the form's square box, which clips what is drawn. With size 48 and text width
  // 240 it is 96 + 120 = 216, so the text, reaching 120 to each side, keeps a margin of two font
  // sizes.
  const float h = 2.0f * font_size + 0.5f * text_width;

  // Starting half the width to the left centres the line on the origin, and lowering the baseline
  // by 0.35 of the size (16.8 at 48) brings the middle of the letters near it. The page matrix can
  // then turn the text about its centre.
  const auto form_ops = fonts::write_gray_text_ops(*set, layout, {}, font_size, -0.5f * text_width,
                                                   -0.35f * font_size, 0.0f, 0.55f);
  // PDF has no notation for NaN or infinity, so an overflow in the layout has to stop here, before
  // the operators are encoded.
  if (!stamp::all_finite(form_ops) || !std::isfinite(h)) {
    return fail(CoreError::write("no se pudo escribir la marca de agua: posición no finita"));
  }
  auto font_dict = QPDFObjectHandle::newDictionary();
  for (const auto& [name, ref] : fonts::font_resources(*set, *doc, layout)) {
    font_dict.replaceKey("/" + name, doc->pdf().getObject(ref.objgen()));
  }
  const Bytes encoded = doc::encode_operations(form_ops);
  auto form = fonts::compressed_stream(*doc, std::string(encoded.begin(), encoded.end()));
  auto form_dict = form.getDict();
  auto bbox = QPDFObjectHandle::newArray();
  for (float v : {-h, -h, h, h}) bbox.appendItem(real(v));
  auto resources = QPDFObjectHandle::newDictionary();
  // The form carries its own fonts, so the pages need no font entries.
  resources.replaceKey("/Font", font_dict);
  // An isolated knockout group: overlapping glyphs replace one another instead of adding up, and
  // the opacity set on the page applies to the finished text as a whole.
  auto group = QPDFObjectHandle::newDictionary();
  group.replaceKey("/Type", QPDFObjectHandle::newName("/Group"));
  group.replaceKey("/S", QPDFObjectHandle::newName("/Transparency"));
  group.replaceKey("/I", QPDFObjectHandle::newBool(true));
  group.replaceKey("/K", QPDFObjectHandle::newBool(true));
  form_dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  form_dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  form_dict.replaceKey("/BBox", bbox);
  form_dict.replaceKey("/Resources", resources);
  form_dict.replaceKey("/Group", group);
  auto form_ref = doc->pdf().makeIndirectObject(form);

  // std::clamp would hand NaN back unchanged, so NaN is turned into 0, fully transparent. A value
  // of 1.7 becomes 1.
  const float clamped = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
  for (const auto& [number, page] : loaded->pages) {
    // Comes before the two registrations, which would otherwise write into a dictionary that other
    // pages may share.
    if (auto ok = doc::localize_page_resources(*doc, page); !ok) return fail(ok.error());
    if (auto ok = doc::add_opacity_gstate(*doc, page, gs_name, clamped); !ok) {
      return fail(ok.error());
    }
    if (auto ok = register_xobject(*doc, page, form_ref, form_name); !ok) return fail(ok.error());
    // Through the centre of what is seen, at the angle as seen: a page
    // shown turned clockwise by r degrees draws the text turned r degrees
    // further counter-clockwise.
    const stamp::PageView view = stamp::page_view(*doc, page);
    // The box need not start at 0: with left 100 and right 600 the centre is 350, not 250.
    const float cx = view.left + (view.right - view.left) * 0.5f;
    const float cy = view.bottom + (view.top - view.bottom) * 0.5f;
    float c = std::cos(angle), s = std::sin(angle);
    if (view.rotation != 0) {
      const float degrees = rotation ? *rotation : 45.0f;
      // The default 45 degrees on a page shown turned by 90 is drawn at 135.
      std::tie(c, s) = fonts::cos_sin(degrees + static_cast<float>(view.rotation));
    }
    // The matrix turns the form counter-clockwise about its origin and moves that origin to the
    // centre. q and Q keep both the opacity and the matrix from reaching other content.
    const std::vector<doc::Operation> ops = {
        {"q", {}},
        {"gs", {Operand::name(gs_name)}},
        {"cm",
         {Operand::real(c), Operand::real(s), Operand::real(-s), Operand::real(c),
          Operand::real(cx), Operand::real(cy)}},
        {"Do", {Operand::name(form_name)}},
        {"Q", {}},
    };
    if (auto ok = stamp::append_content(*doc, page, ops); !ok) return fail(ok.error());
  }
  // Takes the set over, so it has to follow the operators and font references that were made from
  // it.
  if (auto ok = fonts::embed_fonts(std::move(*set), *doc); !ok) return fail(ok.error());
  return doc::save_document(*doc);
}

}  // namespace

Result<Bytes> add_watermark(std::span<const std::uint8_t> pdf, std::string_view text,
                            std::optional<float> rotation, float font_size, float opacity,
                            const PageSelection& pages) {
  try {
    return stamp_pages(pdf, text, rotation, font_size, opacity, pages);
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
}

}  // namespace zv::watermark
