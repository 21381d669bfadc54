#include "zvcore/assembly/stamp.h"

namespace zv::stamp {
namespace {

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

std::array<float, 4> media_box(PdfDocument& doc, ObjectRef page) {
  return doc::page_rect(doc, page, "MediaBox").value_or(std::array<float, 4>{0, 0, 595, 842});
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
  if (!all_finite(ops)) {
    return fail(CoreError::write("no se pudo añadir contenido a la página: posición no finita"));
  }
  return doc::append_page_content(doc, page, ops);
}

}  // namespace zv::stamp
