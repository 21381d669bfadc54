// The crop page's one rule: four numbers that make a rectangle.
#pragma once

#include "zvlogic/tools/scope.h"

namespace zv::tools_panel {

// Every side reads as a finite number (a comma as the decimal point), left
// strictly below right and bottom strictly below top.
bool crop_rect_valid(const tools::CropFields& fields);

}  // namespace zv::tools_panel
