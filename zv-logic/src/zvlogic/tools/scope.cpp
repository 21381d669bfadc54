#include "zvlogic/tools/scope.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "zvlogic/i18n.h"
#include "zvlogic/text.h"

namespace zv::tools {
namespace {

// A whole number as text; -0 is written as 0.
std::string whole(double value) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value + 0.0, std::chars_format::fixed, 0);
  return std::string(buf, r.ptr);
}

double round_or_zero(float v) {
  return std::isnan(v) ? 0.0 : std::round(static_cast<double>(v));
}

struct NamedSize {
  std::string_view id;  // as page_size_label takes it
  float a, b;
};

constexpr NamedSize kRecognised[] = {
    {"a4", 595.28f, 841.89f}, {"a3", 841.89f, 1190.55f}, {"a5", 419.53f, 595.28f},
    {"letter", 612.f, 792.f}, {"legal", 612.f, 1008.f},
};

bool near(float x, float y) {
  return std::fabs(x - y) <= 3.0f;
}

}  // namespace

std::string scope_message(std::span<const std::uint32_t> selection) {
  if (selection.empty()) return std::string(i18n::tr("Se aplicará a todas las páginas."));
  const std::uint64_t n = selection.size();
  return i18n::fill_placeholders(i18n::tr_plural("doc.scope.selectedPages", n), {n});
}

std::vector<std::uint32_t> effective_pages(std::span<const std::uint32_t> selection,
                                           std::uint32_t page_count) {
  std::vector<std::uint32_t> pages;
  if (selection.empty()) {
    pages.reserve(page_count);
    for (std::uint32_t i = 0; i < page_count; ++i) pages.push_back(i);
    return pages;
  }
  for (std::uint32_t index : selection) {
    if (index < page_count) pages.push_back(index);
  }
  return pages;
}

std::vector<std::uint32_t> one_based(std::span<const std::uint32_t> pages) {
  std::vector<std::uint32_t> numbers;
  numbers.reserve(pages.size());
  // The last index saturates rather than wrapping round to page 0.
  for (std::uint32_t index : pages) numbers.push_back(index == UINT32_MAX ? index : index + 1);
  return numbers;
}

std::optional<float> parse_decimal(std::string_view text) {
  std::string s = text::trim_white_space(text);
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  std::string_view digits(s);
  // from_chars takes a minus sign but not a plus sign.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  // Only the plain decimal syntax: no words for infinity or not-a-number and
  // no hexadecimal (from_chars would take the former).
  for (char c : digits) {
    const bool ok = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E';
    if (!ok) return std::nullopt;
  }
  const char* end = digits.data() + digits.size();
  float value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), end, value, std::chars_format::general);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Below the float range reads as zero or a denormal, as a double would
    // narrow it; above it, the value is refused as infinite below.
    double wide = 0;
    auto [wptr, wec] = std::from_chars(digits.data(), end, wide, std::chars_format::general);
    if (wptr != end || wec != std::errc()) return std::nullopt;
    value = static_cast<float>(wide);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

CropFields default_crop_box() {
  return {"50", "50", "550", "750", false};
}

std::vector<BookmarkEntry> default_bookmark() {
  return {BookmarkEntry{std::string(i18n::tr("Capítulo 1")), "1"}};
}

std::string page_size_label(std::string_view id) {
  for (std::string_view known : {"a3", "a5", "letter", "legal", "tabloid"}) {
    if (id == known) return std::string(i18n::tr(std::string("pageSize.") + std::string(known)));
  }
  return std::string(i18n::tr("pageSize.a4"));
}

std::string page_size_summary(float width, float height) {
  const std::string sides = i18n::fill_placeholders(
      i18n::tr("unit.pointSize"), {whole(round_or_zero(width)), whole(round_or_zero(height))});
  for (const auto& size : kRecognised) {
    if ((near(width, size.a) && near(height, size.b)) ||
        (near(width, size.b) && near(height, size.a))) {
      return i18n::fill_placeholders(i18n::tr("unit.withPaper"), {sides, page_size_label(size.id)});
    }
  }
  return sides;
}

std::string scale_target_label(std::optional<std::string_view> size_id, float width, float height,
                               bool landscape) {
  if (size_id) {
    std::string out = page_size_label(*size_id);
    if (landscape) {
      out += " \u00b7 ";
      out += i18n::tr("scalePages.landscape");
    }
    return out;
  }
  auto mm = [](float points) { return whole(std::round(static_cast<double>(points) * 25.4 / 72)); };
  return i18n::fill_placeholders(i18n::tr("unit.millimeterSize"), {mm(width), mm(height)});
}

}  // namespace zv::tools
