// The application's own style sheet: one template, two palettes.
#pragma once

#include <string>
#include <string_view>

namespace zv::style_sheet {

// CSS hex colours.
struct Palette {
  std::string_view accent;
  std::string_view accent_fg;
  std::string_view surface;
  std::string_view report_bg;
  std::string_view border;
  std::string_view success;
  std::string_view danger;
  std::string_view text;
  std::string_view muted;
  std::string_view page_bg;
  std::string_view badge_bg;
  std::string_view badge_border;
  std::string_view drop_border;
  std::string_view organize;
  std::string_view convert;
  std::string_view edit;
  std::string_view secure;
};

inline constexpr Palette kLight{"#0B7A52", "#FFFFFF", "#FFFFFF", "#F3F5F2", "#EDEDEB", "#0B7A52",
                                "#B91C1C", "#0B0F0D", "#5A615C", "#FBFBF8", "#ECFDF3", "#CDEEDE",
                                "#B6E6CD", "#0B7A52", "#2563EB", "#B45309", "#7C3AED"};
inline constexpr Palette kDark{"#2BD673", "#0B0F0D", "#14181A", "#1B2023", "#2A302C", "#45E08A",
                               "#F87171", "#ECFDF3", "#9AA39C", "#0B0F0D", "#14281E", "#234433",
                               "#2A5A41", "#2BD673", "#60A5FA", "#F59E0B", "#A78BFA"};

// A colour of the sheet as the canvas draws it: channels from 0 to 1.
struct Rgb {
  float r = 0, g = 0, b = 0;
};
// "#RRGGBB" as channels; anything else is black.
Rgb rgb_of(std::string_view hex);
// The accent of the light or the dark palette.
Rgb accent(bool dark);

// The whole sheet for a palette.
std::string sheet(const Palette& palette);
// The sheet for the dark style when dark is set, else for the light one.
std::string sheet_for(bool dark);

}  // namespace zv::style_sheet
