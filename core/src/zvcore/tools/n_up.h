// N-up: 2, 4, 6 or 9 pages side by side on new sheets.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <cstdint>
#include <span>

#include "zvcore/types.h"

namespace zv {

struct NUpOptions {
  // Width and height in points; absent: the first page's displayed size.
  std::optional<std::pair<float, float>> sheet_size;
  std::uint32_t pages_per_sheet = 4;  // 2, 4, 6 or 9
  float margin = 0;                   // sheet edge to grid, all four sides
  float gap = 0;                      // between neighbouring cells
  float frame_line_width = 0.5f;
  bool landscape = false;  // long side horizontal; the wide 2 and 6 grids
  bool frame_lines = false;
};

// Where one page goes.
struct NUpCell {
  std::uint32_t page_index = 0;  // 0-based
  std::uint32_t sheet_index = 0;
  std::uint32_t slot = 0;  // page index modulo pages per sheet
  float tx = 0;
  float ty = 0;
  float scale = 1;
  float scaled_width = 0;
  float scaled_height = 0;
};

struct SheetLayout {
  float sheet_width = 0;
  float sheet_height = 0;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  float cell_width = 0;
  float cell_height = 0;
  std::uint32_t sheets = 0;
  std::vector<NUpCell> cells;  // one per page, in page order
};

namespace n_up {

// Checks the options and places every page (displayed width, height) on the
// grid, row by row from the top, each centred and fitted in its cell.
Result<SheetLayout> sheet_layout(std::span<const std::pair<float, float>> page_sizes,
                                 const NUpOptions& options);

Result<Bytes> n_up(std::span<const std::uint8_t> pdf, const NUpOptions& options);

}  // namespace n_up
}  // namespace zv
