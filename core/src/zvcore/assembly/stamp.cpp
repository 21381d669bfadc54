/*
 * Places content on a page in the coordinates a viewer shows. page_view reduces the page's boxes
 * and rotation to a PageView, whose to_page turns a displayed point into default user space, and
 * upright_text_ops uses that to build the drawing operations. append_content is the last step and
 * refuses operations with numbers that are not finite.
 */
#include "zvcore/assembly/stamp.h"

#include <algorithm>

namespace zv::stamp {
namespace {

using Box = std::array<float, 4>;

// The box with its corners in order, when it holds four finite numbers.
std::optional<Box> finite_normalised(std::optional<Box> box) {
  if (!box) return std::nullopt;
  for (float v : *box) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const auto [x0, y0, x1, y1] = *box;
  return Box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// The inherited integer /Rotate as a quarter turn; anything else is 0.
std::uint32_t displayed_turn(PdfDocument& doc, ObjectRef page) {
  auto value = doc::inherited_attribute(doc, page, "Rotate");
  if (!value || !value->isInteger()) return 0;
  // For example, -90 becomes 270, 450 becomes 90, and 45 ends as 0 because it is no quarter turn.
  long long turn = value->getIntValue() % 360;  // a remainder cannot overflow
  if (turn < 0) turn += 360;
  return turn % 90 == 0 ? static_cast<std::uint32_t>(turn) : 0;
}

// Descends into arrays and dictionaries, so a bad number nested inside an operand is found too.
// Operands of other kinds count as finite.
bool finite(const doc::Operand& operand) {
  if (const float* f = std::get_if<float>(&operand.value)) return std::isfinite(*f);
  if (const auto* items = std::get_if<doc::OperandArray>(&operand.value)) {
    for (const auto& item : *items) {
      if (!finite(item)) return false;
    }
  }
  if (const auto* entries = std::get_if<doc::OperandDict>(&operand.value)) {
    for (const auto& entry : *entries) {
      if (!finite(entry.second)) return false;
    }
  }
  return true;
}

}  // namespace

Status check_font_size(float font_size) {
  if (!std::isfinite(font_size) || !(font_size > 0.0f)) {
    return fail(CoreError::invalid_argument("font_size debe ser > 0"));
  }
  return {};
}

float PageView::width() const {
  return rotation % 180 == 90 ? top - bottom : right - left;
}

float PageView::height() const {
  return rotation % 180 == 90 ? right - left : top - bottom;
}

// Each case starts from the box corner that is displayed at the bottom left. For a box 0 0 595 842
// turned by 90, that is the bottom right corner, and the displayed point (10, 20) maps to (575,
// 10).
std::pair<float, float> PageView::to_page(float x, float y) const {
  switch (rotation) {
    case 90:
      return {right - y, bottom + x};
    case 180:
      return {right - x, top - y};
    case 270:
      return {left + y, top - x};
    default:
      return {left + x, bottom + y};
  }
}

PageView page_view(PdfDocument& doc, ObjectRef page) {
  Box visible =
      finite_normalised(doc::page_rect(doc, page, "MediaBox")).value_or(Box{0, 0, 595, 842});
  if (auto crop = finite_normalised(doc::page_rect(doc, page, "CropBox"))) {
    const Box clipped{std::max((*crop)[0], visible[0]), std::max((*crop)[1], visible[1]),
                      std::min((*crop)[2], visible[2]), std::min((*crop)[3], visible[3])};
    // With a media box 0 0 595 842, a crop box 100 100 700 900 is clipped to 100 100 595 842. One
    // from x 600 to 700 would leave left 600 and right 595, so the media box stays.
    if (clipped[2] > clipped[0] && clipped[3] > clipped[1]) visible = clipped;
  }
  return {visible[0], visible[1], visible[2], visible[3], displayed_turn(doc, page)};
}

std::vector<doc::Operation> upright_text_ops(std::string_view prefix,
                                             const fonts::TextLayout& layout, const PageView& view,
                                             float font_size, float x, float y) {
  const auto [u, v] = view.to_page(x, y);
  // The page's turn is also given as the text's angle; moving the start point alone would leave
  // the text lying sideways on a page turned by 90.
  return fonts::write_text_ops(prefix, layout, black_fill(), {}, font_size, u, v,
                               static_cast<float>(view.rotation));
}

doc::Operation black_fill() {
  return {"g", {doc::Operand::real(0.0f)}};
}

bool all_finite(std::span<const doc::Operation> ops) {
  for (const auto& op : ops) {
    for (const auto& operand : op.operands) {
      if (!finite(operand)) return false;
    }
  }
  return true;
}

Status append_content(PdfDocument& doc, ObjectRef page, std::span<const doc::Operation> ops) {
  // Checked before the page is touched, so a refusal leaves it unchanged.
  if (!all_finite(ops)) {
    return fail(CoreError::write("no se pudo añadir contenido a la página: posición no finita"));
  }
  return doc::append_page_content(doc, page, ops);
}

}  // namespace zv::stamp
