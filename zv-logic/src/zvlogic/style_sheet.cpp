#include "zvlogic/style_sheet.h"

#include <initializer_list>
#include <utility>

namespace zv::style_sheet {
namespace {

// Colour names in the rule texts are written {name}; every other value is
// literal.
std::string substitute(std::string_view text, const Palette& p) {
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
      const std::size_t end = text.find('}', i);
      const std::string_view name = text.substr(i + 1, end - i - 1);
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

struct Rule {
  std::string_view selector;
  std::string_view declarations;
};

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
    {".zv-swatch-yellow", "background-color: rgb(255, 217, 51);"},
    {".zv-swatch-green", "background-color: rgb(77, 204, 115);"},
    {".zv-swatch-blue", "background-color: rgb(64, 140, 250);"},
    {".zv-swatch-pink", "background-color: rgb(245, 107, 179);"},
    {".zv-swatch-red", "background-color: rgb(230, 66, 66);"},
    {".zv-card-button .zv-caption, .zv-card-button .zv-muted", "font-weight: 400;"},
    // The rail's switcher is as wide as its titles, so the rail keeps its
    // narrow place beside the pages.
    {".zv-sidebar stackswitcher button", "min-width: 0;"},
};

}  // namespace

std::string sheet(const Palette& palette) {
  std::string out;
  out += "@define-color accent_color " + std::string(palette.accent) + ";\n";
  out += "@define-color accent_bg_color " + std::string(palette.accent) + ";\n";
  out += "@define-color accent_fg_color " + std::string(palette.accent_fg) + ";\n";
  for (const Rule& rule : kRules) {
    out += "\n";
    out += rule.selector;
    out += " { ";
    out += substitute(rule.declarations, palette);
    out += " }";
  }
  out += "\n";
  return out;
}

std::string sheet_for(bool dark) {
  return sheet(dark ? kDark : kLight);
}

}  // namespace zv::style_sheet
