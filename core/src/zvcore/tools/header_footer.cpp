/*
 * Stamps a fixed line of text along the top edge, the bottom edge or both edges of the selected
 * pages and saves the document again. add_header_footer only wraps stamp_pages to turn exceptions
 * into error results. stamp_pages lays out each text once, then for every page registers the fonts
 * that layout uses, collects the drawing operations of both bands and appends them in one go. One
 * font set serves all pages and is embedded after the last of them, just before saving.
 */
#include "zvcore/tools/header_footer.h"

#include "zvcore/assembly/stamp.h"
#include "zvcore/doc.h"
#include "zvcore/fonts.h"

namespace zv::header_footer {
namespace {

struct Band {
  fonts::TextLayout layout;
  TextAlign align;
  float width;  // points
};

std::optional<Band> lay_out(fonts::FontSet& set, const std::optional<HeaderFooterLine>& line,
                            float font_size) {
  if (!line || line->text.empty()) return std::nullopt;
  Band band{fonts::layout_text(set, line->text), line->align, 0.0f};
  // The layout width is in thousandths of the font size, so 5000 units at 12 points give 12 * 5000
  // / 1000 = 60 points.
  band.width = font_size * band.layout.width / 1000.0f;
  return band;
}

// x on a displayed page of the given width, from its left edge.
float align_x(const Band& band, float width) {
  switch (band.align) {
    case TextAlign::Left:
      return 36.0f;
    case TextAlign::Right:
      // The text ends half an inch (36 points) from the right edge: a 60 point band on a 612 point
      // page starts at 612 - 36 - 60 = 516.
      return width - 36.0f - band.width;
    case TextAlign::Center:
      break;
  }
  // Any other code is centred, as the logic layer does.
  return (width - band.width) * 0.5f;
}

Result<Bytes> stamp_pages(std::span<const std::uint8_t> pdf,
                          const std::optional<HeaderFooterLine>& header,
                          const std::optional<HeaderFooterLine>& footer, float font_size,
                          const PageSelection& pages) {
  const bool has_header = header && !header->text.empty();
  const bool has_footer = footer && !footer->text.empty();
  if (!has_header && !has_footer) {
    return fail(
        CoreError::invalid_argument("header_footer requiere al menos un header o footer no vacío"));
  }
  if (auto ok = stamp::check_font_size(font_size); !ok) return fail(ok.error());

  auto loaded = doc::load_selection(pdf, pages);
  if (!loaded) return fail(loaded.error());
  PdfDocument* doc = &loaded->doc;

  auto set = fonts::load_font_set(doc::unique_resource_name(*doc, "QuilletHeaderFooter"));
  if (!set) return fail(set.error());
  const auto top = lay_out(*set, header, font_size);
  const auto bottom = lay_out(*set, footer, font_size);

  for (const auto& [number, page] : loaded->pages) {
    if (auto ok = doc::localize_page_resources(*doc, page); !ok) return fail(ok.error());
    // The bands run along the top and bottom edges of the page as it is
    // shown, upright there.
    const stamp::PageView view = stamp::page_view(*doc, page);
    std::vector<doc::Operation> ops;
    auto draw = [&](const Band& band, float y) -> Status {
      if (auto ok = fonts::register_page_fonts(*set, *doc, page, band.layout); !ok) return ok;
      auto band_ops = stamp::upright_text_ops(set->prefix, band.layout, view, font_size,
                                              align_x(band, view.width()), y);
      ops.insert(ops.end(), band_ops.begin(), band_ops.end());
      return {};
    };
    if (top) {
      // y is measured up from the bottom of the shown page. The extra 0.8 of the font size leaves
      // room for the letters above the baseline: at 12 points on a 792 point page it lies at 792 -
      // 36 - 9.6 = 746.4.
      if (auto ok = draw(*top, view.height() - 36.0f - 0.8f * font_size); !ok) {
        return fail(ok.error());
      }
    }
    if (bottom) {
      if (auto ok = draw(*bottom, 36.0f); !ok) return fail(ok.error());
    }
    if (auto ok = stamp::append_content(*doc, page, ops); !ok) return fail(ok.error());
  }
  // The set is moved from here, so this has to follow the loop, where each page still draws with
  // it.
  if (auto ok = fonts::embed_fonts(std::move(*set), *doc); !ok) return fail(ok.error());
  return doc::save_document(*doc);
}

}  // namespace

Result<Bytes> add_header_footer(std::span<const std::uint8_t> pdf,
                                const std::optional<HeaderFooterLine>& header,
                                const std::optional<HeaderFooterLine>& footer, float font_size,
                                const PageSelection& pages) {
  try {
    return stamp_pages(pdf, header, footer, font_size, pages);
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
}

}  // namespace zv::header_footer
