/*
 * Builds the CSS text for the light or dark palette and turns its hex colours into channels for
 * drawing. A sheet starts with the named accent colours, goes on with the rule table, whose {name}
 * marks are filled from the palette, and ends with one swatch rule for each annotation colour. The
 * result depends only on the palette and on constant tables, so nothing is kept between calls. A
 * new palette colour needs a field, a value in both palettes at the same position, and an entry in
 * the name table.
 */
#include "zvlogic/style_sheet.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "zvlogic/view/annot.h"

namespace zv::style_sheet {
namespace {

// Colour names in the rule texts are written {name}; every other value is
// literal.
std::string substitute(std::string_view text, const Palette& p) {
  // Pairs each name with a pointer to its Palette field. Names are compared whole, so "accent"
  // cannot match the start of "accent_fg" and the order of entries does not matter.
  static constexpr std::pair<std::string_view, std::string_view Palette::*> kNames[] = {
      {"accent_fg", &Palette::accent_fg},
      {"accent", &Palette::accent},
      {"surface", &Palette::surface},
      {"report_bg", &Palette::report_bg},
      {"border", &Palette::border},
      {"success", &Palette::success},
      {"danger", &Palette::danger},
      {"text", &Palette::text},
      {"muted", &Palette::muted},
      {"page_bg", &Palette::page_bg},
      {"badge_bg", &Palette::badge_bg},
      {"badge_border", &Palette::badge_border},
      {"drop_border", &Palette::drop_border},
      {"organize", &Palette::organize},
      {"convert", &Palette::convert},
      {"edit", &Palette::edit},
      {"secure", &Palette::secure},
  };
  std::string out;
  out.reserve(text.size() + 256);
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      // Every opening brace in a rule text must have its closing one. For "{text}" at i = 0, end
      // is 5, the name is the 4 characters from 1, and reading goes on at 6.
      const std::size_t end = text.find('}', i);
      const std::string_view name = text.substr(i + 1, end - i - 1);
      // A name not in the table adds nothing to the output, so a misspelt one leaves the
      // declaration without its colour.
      for (const auto& [n, member] : kNames) {
        if (n == name) {
          out += p.*member;
          break;
        }
      }
      i = end + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Only the declarations go through substitute; selectors are copied as they are. The braces around
// the block are added by sheet, which leaves braces in these texts free to mark names.
struct Rule {
  std::string_view selector;
  std::string_view declarations;
};

// Order matters: between selectors of equal weight, the later rule wins. ".zv-link" comes after
// ".zv-danger" and would take over its colour, so the heavier ".zv-link.zv-danger" sets it again.
// Likewise, the tile tints need both classes: the same category gives alpha 0.12 on ".zv-tile" and
// 0.15 on ".zv-tile-round", except organize, which has 0.14 on both.
constexpr Rule kRules[] = {
    {".zv-page", "background-color: {page_bg}; color: {text};"},
    {".zv-display", "font-size: 30px; font-weight: 700;"},
    {".zv-body", "font-size: 14px;"},
    {".zv-small", "font-size: 12px;"},
    {".zv-caption", "font-size: 11px;"},
    {".zv-muted", "color: {muted};"},
    {".zv-badge",
     "background-color: {badge_bg}; border: 1px solid {badge_border}; border-radius: 999px; "
     "padding: 8px 14px; color: {accent};"},
    {".zv-badge-text", "font-size: 13px; font-weight: 700; color: {text};"},
    {".zv-drop",
     "background-color: {surface}; border: 2px dashed {drop_border}; border-radius: 16px; "
     "padding: 18px;"},
    {".zv-drop-icon", "background-color: {badge_bg}; color: {accent}; border-radius: 26px;"},
    {".zv-drop-title", "font-size: 15px; font-weight: 700;"},
    {".zv-card",
     "background-color: {surface}; border: 1px solid {border}; border-radius: 12px; "
     "padding: 14px;"},
    {".zv-card-title", "font-size: 13px; font-weight: 600;"},
    {".zv-tool-title", "font-size: 15px; font-weight: 700;"},
    {".zv-section", "font-size: 11px; font-weight: 700;"},
    {".zv-tile", "border-radius: 8px;"},
    {".zv-cat-organize", "color: {organize};"},
    {".zv-cat-convert", "color: {convert};"},
    {".zv-cat-edit", "color: {edit};"},
    {".zv-cat-secure", "color: {secure};"},
    {".zv-tile.zv-cat-organize, .zv-tile-round.zv-cat-organize",
     "background-color: alpha({organize}, 0.14);"},
    {".zv-tile.zv-cat-convert", "background-color: alpha({convert}, 0.12);"},
    {".zv-tile.zv-cat-edit", "background-color: alpha({edit}, 0.12);"},
    {".zv-tile.zv-cat-secure", "background-color: alpha({secure}, 0.12);"},
    {".zv-tile-round.zv-cat-convert", "background-color: alpha({convert}, 0.15);"},
    {".zv-tile-round.zv-cat-edit", "background-color: alpha({edit}, 0.15);"},
    {".zv-tile-round.zv-cat-secure", "background-color: alpha({secure}, 0.15);"},
    {".zv-tile-round", "border-radius: 14px;"},
    {".zv-tools-panel", "background-color: {surface};"},
    {".zv-panel-title", "font-size: 16px; font-weight: 700;"},
    {".zv-legend", "font-weight: 700;"},
    {".zv-report",
     "background-color: {report_bg}; border: 1px solid {border}; border-radius: 8px; "
     "padding: 10px;"},
    {".zv-success", "color: {success}; font-weight: 600;"},
    {".zv-danger", "color: {danger};"},
    {".zv-link", "color: {accent}; font-weight: 600; padding-left: 0; padding-right: 0;"},
    {".zv-link.zv-danger", "color: {danger};"},
    {".zv-primary", "min-height: 36px; font-weight: 700;"},
    {".zv-sign-page", "background-color: white; border: 1px solid {border};"},
    {".zv-sign-rect", "border: 2px dashed {accent}; background-color: alpha({accent}, 0.10);"},
    {".zv-card-button", "padding: 14px;"},
    {".zv-annot-bar",
     "background-color: {surface}; border: 1px solid {border}; border-radius: 999px; "
     "padding: 4px 10px;"},
    {".zv-swatch-button", "min-width: 30px; min-height: 30px; padding: 0;"},
    {".zv-swatch", "border-radius: 9px; border: 1px solid alpha({text}, 0.25);"},
    {"button:checked .zv-swatch", "box-shadow: 0 0 0 2px {text};"},
    {".zv-card-button .zv-caption, .zv-card-button .zv-muted", "font-weight: 400;"},
    // The rail's switcher is as wide as its titles, so the rail keeps its
    // narrow place beside the pages.
    {".zv-sidebar stackswitcher button", "min-width: 0;"},
};

}  // namespace

// Selectors and property values are not checked here; a mistake in the table shows up only when
// the CSS is parsed.
std::string sheet(const Palette& palette) {
  std::string out;
  // The palette's string_view is made a string first because a literal and a string_view cannot be
  // joined with +.
  out += "@define-color accent_color " + std::string(palette.accent) + ";\n";
  out += "@define-color accent_bg_color " + std::string(palette.accent) + ";\n";
  out += "@define-color accent_fg_color " + std::string(palette.accent_fg) + ";\n";
  for (const Rule& rule : kRules) {
    out += "\n";
    out += rule.selector;
    out += " { ";
    // With the light palette, "color: {muted};" becomes "color: #5A615C;".
    out += substitute(rule.declarations, palette);
    out += " }";
  }
  // The swatches show the very colours the annotations are drawn in.
  for (const annot::PaletteColour& c : annot::kPalette) {
    // Rounds to the nearest whole channel, so a float just under its byte value does not drop by
    // one: 0.5 gives 127.5 and is written as 128.
    const auto channel = [](float v) { return std::to_string(std::lround(v * 255.0)); };
    out += "\n.zv-swatch-" + std::string(c.class_suffix) + " { background-color: rgb(" +
           channel(c.r) + ", " + channel(c.g) + ", " + channel(c.b) + "); }";
  }
  out += "\n";
  return out;
}

// "#0B7A52" gives the bytes 11, 122 and 82, or about 0.043, 0.478 and 0.322.
Rgb rgb_of(std::string_view hex) {
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // The length check comes first and makes every index below valid; short forms such as "#FFF" are
  // refused here.
  if (hex.size() != 7 || hex[0] != '#') return {};
  float channels[3] = {};
  for (int i = 0; i < 3; ++i) {
    // Channel i takes the characters at 1 + 2i and 2 + 2i, so green (i = 1) reads positions 3 and
    // 4.
    const int hi = nibble(hex[1 + 2 * i]);
    const int lo = nibble(hex[2 + 2 * i]);
    // One bad digit makes the whole colour black, rather than keeping the channels already read.
    if (hi < 0 || lo < 0) return {};
    channels[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  return {channels[0], channels[1], channels[2]};
}

// Reads the same palette entry as the sheet, so what is drawn with it matches the styled widgets.
Rgb accent(bool dark) {
  return rgb_of(dark ? kDark.accent : kLight.accent);
}

std::string sheet_for(bool dark) {
  return sheet(dark ? kDark : kLight);
}

}  // namespace zv::style_sheet
