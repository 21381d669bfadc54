/*
 * Draws the pages of one PDF onto the pages of another and returns the saved result. The options
 * are checked first, then both documents are loaded, the needed overlay pages are imported into
 * the base as form XObjects, and a loop fits, positions and places one on each page it covers.
 * When opacity is below 1, a single graphics state object is shared by the overlaid pages. A
 * page's resources have to be its own before names are written into them, so own_resources runs
 * ahead of register_gstate and the placing call. The first step that fails ends the job with its
 * error.
 */
#include "zvcore/tools/overlay.h"

#include <algorithm>
#include <cmath>

#include "zvcore/assembly/number_text.h"
#include "zvcore/doc.h"
#include "zvcore/doc/keys.h"
#include "zvcore/form_xobject.h"

namespace zv::overlay {
namespace {

// Each overlaid page gets resources of its own. Pages commonly share one
// /Resources dictionary (or one /XObject or /ExtGState dictionary inside
// it); registering every page's overlay there under one name would make
// all of them show the overlay registered last.
Status own_resources(PdfDocument& doc, ObjectRef page, bool gstates) {
  if (auto st = doc::localize_page_resources(doc, page); !st) return st;
  try {
    auto dict = doc::page_dict(doc, page);
    if (!dict) return fail(dict.error());
    auto res = dict->getKey("/Resources");
    if (res.isIndirect()) {
      // A reference to anything but a dictionary is left for the writers
      // below to report.
      if (!res.isDictionary()) return {};
      // The copy is a direct object inside the page, so later edits no longer reach other pages.
      // It is read back because res still points at the shared dictionary.
      dict->replaceKey("/Resources", res.shallowCopy());
      res = dict->getKey("/Resources");
    }
    if (!res.isDictionary()) return {};
    // shallowCopy stops at indirect references, so a referenced sub-dictionary is still shared
    // after the copy above and needs one of its own. Direct ones were copied along with
    // /Resources.
    for (const char* key : {"/XObject", "/ExtGState"}) {
      if (!gstates && std::string_view(key) == "/ExtGState") continue;
      auto sub = res.getKey(key);
      if (sub.isIndirect() && sub.isDictionary()) res.replaceKey(key, sub.shallowCopy());
    }
    return {};
  } catch (const std::exception& e) {
    return fail(
        CoreError::write(std::string("no se pudo registrar el XObject en la página: ") + e.what()));
  }
}

// Enters the state in the page's /ExtGState, creating that dictionary when it is missing. The
// entry is written in place, so own_resources must have run on the page first. Where own_resources
// lets a malformed /Resources pass, this reports it as an error.
Status register_gstate(PdfDocument& doc, ObjectRef page, ObjectRef gstate,
                       const std::string& name) {
  const std::string prefix = "no se pudo añadir /ExtGState: ";
  try {
    auto dict = doc::page_dict(doc, page);
    if (!dict) return fail(CoreError::write(prefix + dict.error().message));
    auto res = dict->getKey("/Resources");
    if (!res.isDictionary())
      return fail(CoreError::write(prefix + "/Resources no es un diccionario"));
    if (!res.hasKey("/ExtGState")) res.replaceKey("/ExtGState", QPDFObjectHandle::newDictionary());
    auto states = res.getKey("/ExtGState");
    if (!states.isDictionary()) {
      return fail(CoreError::write(prefix + "/ExtGState no es un diccionario"));
    }
    // getObject hands back an indirect handle, so the page stores a reference to the one state
    // object rather than a copy.
    states.replaceKey(doc::slash(name), doc.pdf().getObject(gstate.objgen()));
    return {};
  } catch (const std::exception& e) {
    return fail(CoreError::write(prefix + e.what()));
  }
}

// Makes the imported page composite as a single unit. Without a group, the constant alpha would
// apply to each mark inside it separately, and overlapping marks would show through one another. A
// /Group that is already there is kept.
Status add_transparency_group(PdfDocument& doc, ObjectRef xobject) {
  const std::string prefix = "el overlay incrustado no es un stream: ";
  auto stream = doc::lookup(doc, xobject);
  if (!stream || !stream->isStream()) {
    return fail(CoreError::write(prefix + "el objeto " + std::to_string(xobject.number) + " " +
                                 std::to_string(xobject.generation)));
  }
  try {
    auto dict = stream->getDict();
    if (!dict.hasKey("/Group")) {
      auto group = QPDFObjectHandle::newDictionary();
      group.replaceKey("/S", QPDFObjectHandle::newName("/Transparency"));
      group.replaceKey("/CS", QPDFObjectHandle::newName("/DeviceRGB"));
      dict.replaceKey("/Group", group);
    }
    return {};
  } catch (const std::exception& e) {
    return fail(CoreError::write(prefix + e.what()));
  }
}

}  // namespace

Result<OverlayResult> overlay(std::span<const std::uint8_t> base_pdf,
                              std::span<const std::uint8_t> overlay_pdf,
                              const OverlayOptions& options) {
  const float opacity = options.opacity == 0 ? 0.0f : options.opacity;  // -0 counts as 0
  // The isfinite test is needed for NaN, which would slip through both comparisons.
  if (!std::isfinite(opacity) || opacity < 0 || opacity > 1) {
    return fail(CoreError::invalid_argument("la opacidad tiene que estar entre 0 y 1 (llegó " +
                                            assembly::number_text(options.opacity) + ")"));
  }
  // A value cast from outside the enum would match no case of the placement switch and leave the
  // overlay at the origin, so it is refused here.
  const auto position = static_cast<std::uint8_t>(options.position);
  if (position > 4) {
    return fail(CoreError::invalid_argument("posición de overlay no admitida: " +
                                            std::to_string(position)));
  }
  auto base = doc::load_document(base_pdf);
  if (!base) return fail(base.error());
  // The imported resources read their stream data from this document: it
  // lives until the base has been saved.
  auto over = doc::load_document(overlay_pdf);
  // Tagged as the other PDF's error; a failure of the base above goes out without that tag.
  if (!over) return fail(about(std::move(over.error()), CoreErrorCause::OtherPdf));
  auto base_pages = doc::get_pages_or_err(*base);
  if (!base_pages) return fail(base_pages.error());
  auto over_pages = doc::get_pages_or_err(*over);
  if (!over_pages) return fail(over_pages.error());

  OverlayResult result;
  result.base_pages = static_cast<std::uint32_t>(base_pages->size());
  result.overlay_pages = static_cast<std::uint32_t>(over_pages->size());
  // Differing counts are only reported: the pages that do pair up are still overlaid.
  result.page_count_mismatch = options.page_by_page && result.base_pages != result.overlay_pages;
  std::vector<std::uint32_t> numbers;
  // n is how many base pages get an overlay, numbers which overlay pages are imported. With 5 base
  // and 3 overlay pages, page by page gives n = 3 and numbers 1, 2, 3, and base pages 4 and 5 stay
  // untouched; otherwise n = 5 and numbers holds just 1.
  std::size_t n = base_pages->size();
  if (options.page_by_page) {
    n = std::min(base_pages->size(), over_pages->size());
    for (std::size_t i = 0; i < n; ++i) numbers.push_back(static_cast<std::uint32_t>(i + 1));
  } else {
    numbers.push_back(1);
  }

  // Names no resource of the base uses yet: a page overlaid before keeps
  // showing its earlier overlay.
  const std::string xobject_name = doc::unique_resource_name(*base, "QuilletOverlay");
  const bool translucent = opacity < 1;
  const std::string gstate_name =
      translucent ? doc::unique_resource_name(*base, "QuilletOverlayGS") : std::string();

  auto imported = form_xobject::import_pages_as_xobjects(*base, *over, numbers, std::nullopt, true);
  if (!imported) return fail(imported.error());
  // A single blank page among those imported refuses the whole job, before anything is drawn. It
  // also makes the unchecked dereferences further down valid.
  for (const auto& x : *imported) {
    if (!x) {
      return fail(CoreError::invalid_argument(
          "la página del overlay está en blanco: no hay nada que superponer"));
    }
  }

  std::optional<ObjectRef> gstate;
  if (translucent) {
    for (const auto& x : *imported) {
      if (auto st = add_transparency_group(*base, x->xobject); !st) return fail(st.error());
    }
    auto gs = QPDFObjectHandle::newDictionary();
    gs.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
    // /ca covers fills and images, /CA strokes; with only one of them set, the other marks would
    // stay opaque.
    gs.replaceKey("/ca", doc::real(opacity));
    gs.replaceKey("/CA", doc::real(opacity));
    gstate = doc::add_object(*base, gs);
  }

  for (std::size_t i = 0; i < n; ++i) {
    const ObjectRef page = (*base_pages)[i];
    // The imported list follows the order of numbers, so entry i is overlay page i + 1.
    const PageXObject& x = options.page_by_page ? *(*imported)[i] : *imported->front();
    // Positions refer to the unrotated page.
    const PageFrame frame = form_xobject::page_frame(*base, page);
    // The two corners may come in either order, hence the minimum for the origin and absolute
    // differences for the size.
    const float left = std::min(frame.visible_lower_left[0], frame.visible_upper_right[0]);
    const float bottom = std::min(frame.visible_lower_left[1], frame.visible_upper_right[1]);
    const float box_w = std::fabs(frame.visible_upper_right[0] - frame.visible_lower_left[0]);
    const float box_h = std::fabs(frame.visible_upper_right[1] - frame.visible_lower_left[1]);
    float s = 1;
    if (options.shrink_to_fit && (x.width > box_w || x.height > box_h)) {
      // The smaller ratio makes both sides fit. An 800 by 600 overlay on a 400 by 400 box gets
      // min(0.5, 0.67) = 0.5 and becomes 400 by 300; centred, it sits 50 above the box's bottom.
      // The condition ensures that at least one ratio is below 1, so nothing is enlarged.
      s = std::min(box_w / x.width, box_h / x.height);
    }
    const float sw = x.width * s;
    const float sh = x.height * s;
    const float right = left + box_w;
    const float top = bottom + box_h;
    Placement p{0, 0, s, s};
    switch (options.position) {
      case OverlayPosition::Centre:
        p.tx = left + (box_w - sw) / 2;
        p.ty = bottom + (box_h - sh) / 2;
        break;
      case OverlayPosition::TopLeft:
        p.tx = left;
        p.ty = top - sh;
        break;
      case OverlayPosition::TopRight:
        p.tx = right - sw;
        p.ty = top - sh;
        break;
      case OverlayPosition::BottomLeft:
        p.tx = left;
        p.ty = bottom;
        break;
      case OverlayPosition::BottomRight:
        p.tx = right - sw;
        p.ty = bottom;
        break;
    }
    if (auto st = own_resources(*base, page, translucent); !st) return fail(st.error());
    if (gstate) {
      if (auto st = register_gstate(*base, page, *gstate, gstate_name); !st) {
        return fail(st.error());
      }
    }
    const std::optional<std::string_view> gs =
        gstate ? std::optional<std::string_view>(gstate_name) : std::nullopt;
    auto placed =
        options.behind
            ? form_xobject::place_xobject_behind(*base, page, x.xobject, xobject_name, p, gs)
            : form_xobject::place_xobject(*base, page, x.xobject, xobject_name, p, gs);
    if (!placed) return fail(placed.error());
  }
  result.pages_overlaid = static_cast<std::uint32_t>(n);
  auto saved = doc::save_document(*base);
  if (!saved) return fail(saved.error());
  result.output = std::move(*saved);
  return result;
}

}  // namespace zv::overlay
