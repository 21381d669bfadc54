// The "doc" action group of a tab as data: the parameterless actions in the
// order they are added, the three with a parameter or state, the keyboard
// shortcuts in one table, and the zoom menu's percentages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zv::document {

inline constexpr std::array<std::string_view, 21> kViewActions = {
    "zoom-in",       "zoom-out",   "zoom-actual", "fit-width",    "fit-page",      "previous-page",
    "next-page",     "first-page", "last-page",   "go-to-page",   "find",          "find-next",
    "find-previous", "copy",       "speak",       "delete-pages", "extract-pages", "move-up",
    "move-down",     "move-start", "move-end"};

// Added after the parameterless ones: "zoom-to" takes a "u" percent, "mode"
// a string with the state "continuous", "cover" a boolean state, false.
inline constexpr std::string_view kZoomToAction = "zoom-to";
inline constexpr std::string_view kModeAction = "mode";
inline constexpr std::string_view kCoverAction = "cover";
inline constexpr std::string_view kInitialMode = "continuous";

struct Shortcut {
  std::string_view trigger;  // as GTK writes accelerators
  std::string_view action;   // detailed action name
};
inline constexpr std::array<Shortcut, 13> kShortcuts = {{
    {"<Control>plus", "doc.zoom-in"},
    {"<Control>equal", "doc.zoom-in"},
    {"<Control>KP_Add", "doc.zoom-in"},
    {"<Control>minus", "doc.zoom-out"},
    {"<Control>KP_Subtract", "doc.zoom-out"},
    {"<Control>0", "doc.zoom-actual"},
    {"<Control>f", "doc.find"},
    {"<Control>g", "doc.find-next"},
    {"<Control><Shift>g", "doc.find-previous"},
    {"<Control>c", "doc.copy"},
    {"<Control><Alt>g", "doc.go-to-page"},
    {"Home", "doc.first-page"},
    {"End", "doc.last-page"},
}};

inline constexpr std::array<std::uint32_t, 7> kZoomMenuPercents = {50, 75, 100, 125, 150, 200, 400};

// The cover flag after "cover" is activated: a missing or non-boolean state
// counts as false.
inline constexpr bool toggled_cover(std::optional<bool> state) {
  return !state.value_or(false);
}

}  // namespace zv::document
