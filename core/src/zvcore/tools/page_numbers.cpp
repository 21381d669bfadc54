/*
 * Stamps a text built from a template onto selected pages and returns the saved document. For each
 * page, stamp_pages fills in the placeholders, lays the text out, gets the start of its baseline
 * from place and appends the drawing operators. One font set serves the whole run: pages register
 * the fonts their layout uses, and the set is embedded after the last page, just before saving.
 * The public function turns exceptions into error results.
 */
#include "zvcore/tools/page_numbers.h"

#include <set>

#include "zvcore/assembly/stamp.h"
#include "zvcore/doc.h"
#include "zvcore/fonts.h"

namespace zv::page_numbers {
namespace {

// The search resumes after the inserted text, so a replacement is not scanned again. An empty from
// would match at every position and must not be passed.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Start of the baseline for a text of width w on a displayed page of the
// given size, from its bottom-left corner.
std::pair<float, float> place(StampPosition position, float width, float height, float w,
                              float size) {
  // The 36 point margin is measured to the top of the text, not its baseline, with 0.8 of the font
  // size allowed for the letters: height 842 and size 10 give 842 - 36 - 8 = 798.
  const float top = height - 36.0f - 0.8f * size;
  const float bottom = 36.0f;
  const float centre = (width - w) * 0.5f;
  switch (position) {
    case StampPosition::TopLeft:
      return {36.0f, top};
    case StampPosition::TopCenter:
      return {centre, top};
    case StampPosition::TopRight:
      return {width - 36.0f - w, top};
    case StampPosition::BottomLeft:
      return {36.0f, bottom};
    case StampPosition::BottomCenter:
      return {centre, bottom};
    case StampPosition::BottomRight:
      return {width - 36.0f - w, bottom};
    case StampPosition::Center:
      break;
  }
  return {centre, (height - size) * 0.5f};
}

Result<Bytes> stamp_pages(std::span<const std::uint8_t> pdf, std::string_view template_text,
                          StampPosition position, float font_size, const PageSelection& pages) {
  if (template_text.empty()) {
    return fail(CoreError::invalid_argument("template no puede estar vacío"));
  }
  if (auto ok = stamp::check_font_size(font_size); !ok) return fail(ok.error());
  // The caller maps the user's choice to one of the seven codes; a value
  // outside them is refused rather than guessed.
  if (static_cast<std::uint8_t>(position) > 6) {
    return fail(CoreError::invalid_argument("posición no válida"));
  }

  auto loaded = doc::load_selection(pdf, pages);
  if (!loaded) return fail(loaded.error());
  PdfDocument* doc = &loaded->doc;
  // Taken from the document's page map, not the selection: stamping 2 pages of 10 still prints 10.
  const std::string total = std::to_string(loaded->map.size());

  auto set = fonts::load_font_set(doc::unique_resource_name(*doc, "QuilletPageNum"));
  if (!set) return fail(set.error());

  std::set<ObjectRef> localized;
  for (const auto& [number, page] : loaded->pages) {
    // The same page object may turn up more than once in the selection; its resources are
    // localized only the first time.
    if (localized.insert(page).second) {
      if (auto ok = doc::localize_page_resources(*doc, page); !ok) return fail(ok.error());
    }
    const std::string text =
        replace_all(replace_all(std::string(template_text), "{page}", std::to_string(number)),
                    "{total}", total);
    const fonts::TextLayout layout = fonts::layout_text(*set, text);
    if (auto ok = fonts::register_page_fonts(*set, *doc, page, layout); !ok) {
      return fail(ok.error());
    }
    // Layout widths are in thousandths of the font size: 2500 at size 12 is 30 points.
    const float w = font_size * layout.width / 1000.0f;
    // Placed and turned on the page as it is shown.
    const stamp::PageView view = stamp::page_view(*doc, page);
    const auto [x, y] = place(position, view.width(), view.height(), w, font_size);
    const auto ops = stamp::upright_text_ops(set->prefix, layout, view, font_size, x, y);
    if (auto ok = stamp::append_content(*doc, page, ops); !ok) return fail(ok.error());
  }
  if (auto ok = fonts::embed_fonts(std::move(*set), *doc); !ok) return fail(ok.error());
  return doc::save_document(*doc);
}

}  // namespace

Result<Bytes> add_page_numbers(std::span<const std::uint8_t> pdf, std::string_view template_text,
                               StampPosition position, float font_size,
                               const PageSelection& pages) {
  try {
    return stamp_pages(pdf, template_text, position, font_size, pages);
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
}

}  // namespace zv::page_numbers
