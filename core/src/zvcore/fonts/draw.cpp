// Font resources and the content operations that draw a TextLayout.
#include <algorithm>
#include <cmath>

#include "zvcore/fonts.h"

namespace zv::fonts {
namespace {

using doc::Operand;
using doc::Operation;

// The high byte goes first, as Identity-H reads two-byte codes: CID 300 (0x012C) becomes the bytes
// 01 2C. build_type0_font writes its CID map in the same byte order.
std::string cid_bytes(std::uint16_t cid) {
  return {static_cast<char>(cid >> 8), static_cast<char>(cid & 0xFF)};
}

// Tm replaces the text matrix instead of adding to it, so each run is placed from the start of the
// baseline, whatever was drawn before it.
Operation set_matrix(float x, float y) {
  return {"Tm",
          {Operand::integer(1), Operand::integer(0), Operand::integer(0), Operand::integer(1),
           Operand::real(x), Operand::real(y)}};
}

}  // namespace

std::pair<float, float> cos_sin(float degrees) {
  const float quarters = degrees / 90.0f;
  // An infinite or NaN angle must not reach the cast to int below, which would be undefined for
  // it.
  if (std::isfinite(quarters) && quarters == std::floor(quarters)) {
    // fmod keeps the sign, so 4 is added before the final % 4 to make the case number
    // non-negative. For -90 degrees, quarters is -1, then -1 + 4 = 3, giving (0, -1); for 450 it
    // is 5, then 1 + 4 = 5 and 5 % 4 = 1, giving (0, 1).
    switch (static_cast<int>(std::fmod(quarters, 4.0f) + 4.0f) % 4) {
      case 1:
        return {0.0f, 1.0f};
      case 2:
        return {-1.0f, 0.0f};
      case 3:
        return {0.0f, -1.0f};
      default:
        return {1.0f, 0.0f};
    }
  }
  const float a = degrees * 0.017453292f;
  return {std::cos(a), std::sin(a)};
}

std::string resource_name(std::string_view prefix, std::size_t face) {
  return std::string(prefix) + std::to_string(face);
}

std::vector<std::pair<std::string, ObjectRef>> font_resources(FontSet& set, PdfDocument& doc,
                                                              const TextLayout& layout) {
  // Reduces the glyphs to a sorted list of distinct faces, so a face used by many glyphs gives one
  // resource entry.
  std::vector<std::size_t> used;
  for (const PlacedGlyph& g : layout.glyphs) used.push_back(g.face);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());

  std::vector<std::pair<std::string, ObjectRef>> out;
  for (std::size_t face : used) {
    if (face >= set.faces.size()) continue;
    FaceState& state = set.faces[face];
    // The placeholder reserves an object number that pages can refer to before the glyphs are all
    // known. Later layouts reuse it, and build_type0_font puts the real font under the same
    // number.
    if (!state.font_object) {
      auto placeholder = QPDFObjectHandle::newDictionary();
      placeholder.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
      placeholder.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type0"));
      state.font_object = doc::add_object(doc, placeholder);
    }
    out.emplace_back(resource_name(set.prefix, face), *state.font_object);
  }
  return out;
}

Status register_page_fonts(FontSet& set, PdfDocument& doc, ObjectRef page,
                           const TextLayout& layout) {
  for (const auto& [name, font] : font_resources(set, doc, layout)) {
    // Stops at the first failure; fonts already registered on the page stay there.
    if (auto ok = doc::register_font(doc, page, font, name); !ok) return ok;
  }
  return {};
}

std::vector<Operation> write_text_ops(std::string_view prefix, const TextLayout& layout,
                                      const Operation& fill,
                                      std::optional<std::string_view> ext_gstate, float font_size,
                                      float x, float y, float angle) {
  std::vector<Operation> ops;
  ops.push_back({"q", {}});
  if (ext_gstate) ops.push_back({"gs", {Operand::name(std::string(*ext_gstate))}});
  // The translation comes before the rotation because each cm applies inside the previous one: the
  // text turns about (x, y). In the opposite order the start point itself would swing around the
  // page origin.
  ops.push_back({"cm",
                 {Operand::integer(1), Operand::integer(0), Operand::integer(0),
                  Operand::integer(1), Operand::real(x), Operand::real(y)}});
  if (angle != 0.0f) {
    const auto [c, s] = cos_sin(angle);
    // The columns are (c, s) and (-s, c), a counter-clockwise turn: at 90 degrees the matrix is 0
    // 1 -1 0 and the baseline runs upwards.
    ops.push_back({"cm",
                   {Operand::real(c), Operand::real(s), Operand::real(-s), Operand::real(c),
                    Operand::integer(0), Operand::integer(0)}});
  }
  ops.push_back({"BT", {}});
  ops.push_back(fill);

  // Layout units to text space: at size 12 the factor is 0.012, so a glyph at x = 500 is drawn at
  // 6.
  const float s = font_size / 1000.0f;
  std::string run;
  float expected = 0.0f;
  const PlacedGlyph* previous = nullptr;
  auto flush = [&] {
    // The moved-from string has an unspecified value, so it is cleared before the next run
    // collects bytes in it.
    ops.push_back({"Tj", {Operand::hex(std::move(run))}});
    run.clear();
  };
  // A line with right-to-left text is drawn in the order of its text, not
  // wrapped in /ActualText: the extractors we check against read such a span
  // in the wrong order, while each of them reads glyphs drawn this way, with
  // their ToUnicode maps, as written.
  const std::size_t count = layout.glyphs.size();
  // The reading order is used only when it has one entry per glyph; otherwise the glyphs are drawn
  // in visual order.
  const bool reordered = layout.reading_order.size() == count;
  const std::size_t drawn = reordered ? layout.reading_order.size() : count;
  for (std::size_t i = 0; i < drawn; ++i) {
    const std::uint32_t at = reordered ? layout.reading_order[i] : static_cast<std::uint32_t>(i);
    if (at >= count) continue;
    const PlacedGlyph& g = layout.glyphs[at];
    const bool face_changed = !previous || previous->face != g.face;
    // A glyph joins the run only if the viewer's own pen, moved by the glyph widths, already
    // stands where the glyph belongs. After a glyph at 0 with width 556, one at 556.2 joins, while
    // one kerned to 540 starts a new run with its own Tm. Glyphs drawn right to left step
    // backwards and so normally break the run too.
    const bool continues = previous && !face_changed && std::fabs(expected - g.x) < 0.5f &&
                           std::fabs(previous->y - g.y) < 0.5f;
    if (!continues) {
      // The pending codes must be written before Tf or Tm, or they would be drawn with the next
      // glyph's font or position.
      if (previous) flush();
      if (face_changed) {
        ops.push_back(
            {"Tf", {Operand::name(resource_name(prefix, g.face)), Operand::real(font_size)}});
      }
      ops.push_back(set_matrix(g.x * s, g.y * s));
    }
    run += cid_bytes(g.cid);
    expected = g.x + g.width;
    previous = &g;
  }
  // Writes the last run; a layout without glyphs gives a text object with no Tj.
  if (previous) flush();

  ops.push_back({"ET", {}});
  // Undoes the matrix, the graphics state and the fill colour set since q, so later page content
  // is unaffected.
  ops.push_back({"Q", {}});
  return ops;
}

std::vector<Operation> write_gray_text_ops(const FontSet& set, const TextLayout& layout,
                                           std::optional<std::string_view> ext_gstate,
                                           float font_size, float x, float y, float angle,
                                           float gray) {
  return write_text_ops(set.prefix, layout, Operation{"g", {Operand::real(gray)}}, ext_gstate,
                        font_size, x, y, angle);
}

}  // namespace zv::fonts
