// The checked forms of the content encoder and of doc::real: a NaN or an
// infinity would be written as "nan" or "inf", which no reader takes for a
// number, so values that come from requests go through these.
#include <cmath>

#include "zvcore/doc.h"

namespace zv::doc {
namespace {

constexpr std::string_view kNotFinite = "un número no finito no se puede escribir";

bool finite_operand(const Operand& operand) {
  if (const auto* f = std::get_if<float>(&operand.value)) return std::isfinite(*f);
  if (const auto* a = std::get_if<OperandArray>(&operand.value)) {
    for (const auto& item : *a) {
      if (!finite_operand(item)) return false;
    }
  }
  if (const auto* d = std::get_if<OperandDict>(&operand.value)) {
    for (const auto& [key, value] : *d) {
      if (!finite_operand(value)) return false;
    }
  }
  return true;
}

}  // namespace

Result<QPDFObjectHandle> checked_real(float v) {
  if (!std::isfinite(v)) return fail(CoreError::write(std::string(kNotFinite)));
  return real(v);
}

Result<Bytes> checked_encode_operations(std::span<const Operation> ops) {
  for (const auto& op : ops) {
    for (const auto& operand : op.operands) {
      if (!finite_operand(operand)) return fail(CoreError::write(std::string(kNotFinite)));
    }
  }
  return encode_operations(ops);
}

}  // namespace zv::doc
