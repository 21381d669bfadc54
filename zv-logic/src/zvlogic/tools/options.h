// The option tables of the stamp and overlay tools: the index a tool page
// shows, the code the core takes and the catalog key of the label.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zvcore/tools/header_footer.h"
#include "zvcore/tools/overlay.h"
#include "zvcore/tools/page_numbers.h"

namespace zv::tools {

struct OptionRow {
  std::uint8_t code;
  std::string_view label_key;
};

// Where page numbers go.
inline constexpr OptionRow kStampPositions[] = {
    {0, "position.topLeft"},    {1, "position.topCenter"},    {2, "position.topRight"},
    {3, "position.bottomLeft"}, {4, "position.bottomCenter"}, {5, "position.bottomRight"},
    {6, "position.center"},
};

// How a header or footer line is aligned.
inline constexpr OptionRow kAlignments[] = {
    {0, "align.left"},
    {1, "align.center"},
    {2, "align.right"},
};

// Where the overlay page sits on the base page.
inline constexpr OptionRow kOverlayPositions[] = {
    {0, "overlay.positionCenter"},      {1, "overlay.positionTopLeft"},
    {2, "overlay.positionTopRight"},    {3, "overlay.positionBottomLeft"},
    {4, "overlay.positionBottomRight"},
};

// None for an index past the table.
std::optional<StampPosition> stamp_position(std::uint32_t index);
// An index past the table centres the line.
TextAlign alignment(std::uint32_t index);
// An index past the table centres the overlay.
OverlayPosition overlay_position(std::uint32_t index);

}  // namespace zv::tools
