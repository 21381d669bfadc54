/*
 * Puts several pages of a PDF on each sheet of a new page tree in the same document. The layout
 * step is pure arithmetic: from the displayed page sizes and the options it works out the sheet,
 * the grid and one cell per page. The build step measures the pages, asks for that layout, wraps
 * the pages as form XObjects, creates the sheets and then draws each cell on its sheet. The page
 * tree has to be finished before the document is saved.
 */
#include "zvcore/tools/n_up.h"

#include <algorithm>
#include <cmath>

#include "zvcore/assembly/number_text.h"
#include "zvcore/assembly/page_tree.h"
#include "zvcore/doc.h"
#include "zvcore/form_xobject.h"

namespace zv::n_up {
namespace {

std::string positive_message(const std::string& what, float v) {
  return what + " debe ser un número positivo (llegó " + assembly::number_text(v) + ")";
}

// Infinity is above 0, so the finite test is needed as well; NaN fails either way.
bool positive(float v) {
  return std::isfinite(v) && v > 0;
}

}  // namespace

// Cells come out in page order, one per page, and their coordinates are in points from the sheet's
// bottom left corner. The result is not checked for overflow here; build_sheets does that before
// drawing.
Result<SheetLayout> sheet_layout(std::span<const std::pair<float, float>> page_sizes,
                                 const NUpOptions& options) {
  if (page_sizes.empty())
    return fail(CoreError::parse("el documento no tiene páginas que combinar"));
  const std::uint32_t per_sheet = options.pages_per_sheet;
  if (per_sheet != 2 && per_sheet != 4 && per_sheet != 6 && per_sheet != 9) {
    return fail(
        CoreError::invalid_argument("disposición no admitida: " + std::to_string(per_sheet) +
                                    " páginas por hoja (válidas: 2, 4, 6, 9)"));
  }
  const std::pair<const char*, float> lengths[] = {
      {"el margen", options.margin},
      {"la separación", options.gap},
      {"el grosor de la línea", options.frame_line_width}};
  // Zero is valid for all three. The line width is checked even when no frames are drawn.
  for (const auto& [what, v] : lengths) {
    if (!std::isfinite(v) || v < 0) {
      return fail(CoreError::invalid_argument(std::string(what) + " debe ser cero o más (llegó " +
                                              assembly::number_text(v) + ")"));
    }
  }
  // Without a given sheet size the first page sets it, so a bad first page is then reported as a
  // bad sheet size.
  const auto [given_w, given_h] = options.sheet_size.value_or(page_sizes.front());
  if (!positive(given_w)) {
    return fail(CoreError::invalid_argument(positive_message("el ancho de la hoja", given_w)));
  }
  if (!positive(given_h)) {
    return fail(CoreError::invalid_argument(positive_message("el alto de la hoja", given_h)));
  }
  // Orientation comes from the landscape option alone: 842 by 595 without landscape becomes a
  // sheet 595 wide and 842 high.
  const float short_side = std::min(given_w, given_h);
  const float long_side = std::max(given_w, given_h);

  SheetLayout layout;
  layout.sheet_width = options.landscape ? long_side : short_side;
  layout.sheet_height = options.landscape ? short_side : long_side;
  switch (per_sheet) {
    case 2:
      layout.columns = options.landscape ? 2 : 1;
      layout.rows = options.landscape ? 1 : 2;
      break;
    case 4:
      layout.columns = 2;
      layout.rows = 2;
      break;
    case 6:
      layout.columns = options.landscape ? 3 : 2;
      layout.rows = options.landscape ? 2 : 3;
      break;
    // Only 9 gets here, as other counts were refused above.
    default:
      layout.columns = 3;
      layout.rows = 3;
      break;
  }
  const float margin = options.margin;
  const float gap = options.gap;
  const auto cols = static_cast<float>(layout.columns);
  const auto rows = static_cast<float>(layout.rows);
  // Margins are taken off both sides and gaps only between cells. A 595 by 842 sheet with 4 pages,
  // margin 20 and gap 10 has cells (595 - 40 - 10) / 2 = 272.5 wide and (842 - 40 - 10) / 2 = 396
  // high.
  layout.cell_width = (layout.sheet_width - 2 * margin - gap * (cols - 1)) / cols;
  layout.cell_height = (layout.sheet_height - 2 * margin - gap * (rows - 1)) / rows;
  // Written as a negation so that NaN would be refused too.
  if (!(layout.cell_width > 0) || !(layout.cell_height > 0)) {
    return fail(CoreError::invalid_argument(
        "el margen y la separación no dejan sitio para las páginas en la hoja"));
  }

  for (std::size_t i = 0; i < page_sizes.size(); ++i) {
    const auto [pw, ph] = page_sizes[i];
    const std::string number = std::to_string(i + 1);
    if (!positive(pw)) {
      return fail(
          CoreError::invalid_argument(positive_message("el ancho de la página " + number, pw)));
    }
    if (!positive(ph)) {
      return fail(
          CoreError::invalid_argument(positive_message("el alto de la página " + number, ph)));
    }
    NUpCell cell;
    cell.page_index = static_cast<std::uint32_t>(i);
    cell.slot = static_cast<std::uint32_t>(i % per_sheet);
    cell.sheet_index = static_cast<std::uint32_t>(i / per_sheet);
    // Slots fill row by row from the top left. With 4 per sheet, page index 5 is slot 1 of sheet
    // 1: column 1, row 0.
    const std::uint32_t column = cell.slot % layout.columns;
    const std::uint32_t row = cell.slot / layout.columns;
    const float cell_x = margin + static_cast<float>(column) * (layout.cell_width + gap);
    // PDF's y axis points up, so rows are counted down from the top edge, and the cell's height
    // comes off to reach its lower edge. In the example above row 0 starts at 426 and row 1 at 20,
    // the margin.
    const float cell_y = layout.sheet_height - margin -
                         static_cast<float>(row) * (layout.cell_height + gap) - layout.cell_height;
    // The smaller ratio makes the page fit both ways without distortion, and small pages are
    // enlarged. A 545 by 396 page in a 272.5 by 396 cell gets scale 0.5, is 198 high and is
    // centred with 99 free above and below.
    cell.scale = std::min(layout.cell_width / pw, layout.cell_height / ph);
    cell.scaled_width = cell.scale * pw;
    cell.scaled_height = cell.scale * ph;
    cell.tx = cell_x + (layout.cell_width - cell.scaled_width) / 2;
    cell.ty = cell_y + (layout.cell_height - cell.scaled_height) / 2;
    layout.cells.push_back(cell);
  }
  // Rounds up: 5 pages at 4 per sheet give (5 + 3) / 4 = 2 sheets. Unused slots on the last sheet
  // have no cell.
  layout.sheets = static_cast<std::uint32_t>((page_sizes.size() + per_sheet - 1) / per_sheet);
  return layout;
}

namespace {

Result<Bytes> build_sheets(std::span<const std::uint8_t> pdf, const NUpOptions& options) {
  auto doc = doc::load_document(pdf);
  if (!doc) return fail(doc.error());
  auto pages = doc::get_pages_or_err(*doc);
  if (!pages) return fail(pages.error());
  std::vector<std::pair<float, float>> sizes;
  sizes.reserve(pages->size());
  for (ObjectRef page : *pages) {
    const PageFrame frame = form_xobject::page_frame(*doc, page);
    // Uses the size as displayed, to match the upright wrapping of the pages below.
    sizes.emplace_back(frame.displayed_width, frame.displayed_height);
  }
  auto layout = sheet_layout(sizes, options);
  if (!layout) return fail(layout.error());

  auto xobjects = assembly::wrap_pages_upright(*doc, *pages);
  if (!xobjects) return fail(xobjects.error());

  assembly::NewPageTree tree(*doc);
  std::vector<ObjectRef> sheets;
  // All sheets are created first, so that a cell can find its own by sheet_index.
  for (std::uint32_t s = 0; s < layout->sheets; ++s) {
    auto sheet = tree.add_page(layout->sheet_width, layout->sheet_height);
    if (!sheet) return fail(sheet.error());
    sheets.push_back(*sheet);
  }
  for (const NUpCell& cell : layout->cells) {
    const ObjectRef sheet = sheets[cell.sheet_index];
    // The extreme end of the float range can make the fit overflow.
    if (!std::isfinite(cell.tx) || !std::isfinite(cell.ty) || !std::isfinite(cell.scale) ||
        !std::isfinite(cell.scaled_width) || !std::isfinite(cell.scaled_height)) {
      return fail(CoreError::write(
          "no se pudo añadir contenido a la página: la colocación no es un número finito"));
    }
    // A page may have no XObject; its slot then stays empty but keeps its place, and its frame is
    // still drawn.
    if (const auto& x = (*xobjects)[cell.page_index]) {
      const Placement p{cell.tx, cell.ty, cell.scale, cell.scale};
      // The slot number keeps names distinct within a sheet; they repeat from sheet to sheet.
      auto placed = form_xobject::place_xobject(
          *doc, sheet, x->xobject, "QuilletNUp" + std::to_string(cell.slot), p, std::nullopt);
      if (!placed) return fail(placed.error());
    }
    if (options.frame_lines) {
      using doc::Operand;
      // The frame follows the scaled page, not the cell. The q and Q pair keeps the grey and the
      // line width from affecting content added later.
      const doc::Operation frame[] = {
          {"q", {}},
          {"G", {Operand::real(0.55f)}},
          {"w", {Operand::real(options.frame_line_width)}},
          {"re",
           {Operand::real(cell.tx), Operand::real(cell.ty), Operand::real(cell.scaled_width),
            Operand::real(cell.scaled_height)}},
          {"S", {}},
          {"Q", {}},
      };
      if (auto st = doc::append_page_content(*doc, sheet, frame); !st) return fail(st.error());
    }
  }
  if (auto st = tree.finish(); !st) return fail(st.error());
  return doc::save_document(*doc);
}

}  // namespace

// qpdf throws where it cannot number a new object (a file that already uses
// the highest object number); that is the file's fault, told as an error.
Result<Bytes> n_up(std::span<const std::uint8_t> pdf, const NUpOptions& options) {
  try {
    return build_sheets(pdf, options);
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
}

}  // namespace zv::n_up
