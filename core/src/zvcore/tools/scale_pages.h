// Scale pages: give every page one target size; and the page-size summary.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <cstdint>
#include <span>

#include "zvcore/types.h"

namespace zv {

// What scale pages aims at.
struct ScaleTarget {
  // One of the named sizes ("a4", "letter", …).
  struct Named {
    std::string name;
  };
  // The first page's displayed size.
  struct FirstPage {};
  // A size in points.
  struct Custom {
    float width = 0;
    float height = 0;
  };
  std::variant<Named, FirstPage, Custom> kind;

  static ScaleTarget named(std::string name) { return {Named{std::move(name)}}; }
  static ScaleTarget first_page() { return {FirstPage{}}; }
  static ScaleTarget custom(float width, float height) { return {Custom{width, height}}; }
};

// One page of the page-size summary.
struct PageSizeEntry {
  std::uint32_t page_number = 0;  // 1-based
  float width = 0;                // displayed, rounded to two decimals
  float height = 0;
  std::int32_t rotation = 0;
  std::optional<std::string> size_name;
  bool landscape = false;
};

struct PageSizeSummary {
  std::vector<PageSizeEntry> pages;
  // Some page's sides differ from the first page's by more than 1 point,
  // orientation ignored.
  bool sizes_differ = false;
};

namespace scale_pages {

// Every page drawn, scaled and centred (or stretched), on a new page of the
// target size in its own orientation. When every page already has that
// size the input bytes come back unchanged.
Result<Bytes> scale_pages(std::span<const std::uint8_t> pdf, const ScaleTarget& target,
                          bool stretch);

Result<PageSizeSummary> summarize_page_sizes(std::span<const std::uint8_t> pdf);

// Width and height of a named size; names are lower case.
std::optional<std::pair<float, float>> named_size(std::string_view name);

// The standard size that width × height matches within 2 points, in either
// orientation.
std::optional<std::string> size_name(float width, float height);

}  // namespace scale_pages
}  // namespace zv
