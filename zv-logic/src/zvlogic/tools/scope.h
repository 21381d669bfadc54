// Page scope, decimal input, page-size texts and the initial values of the
// crop and bookmark pages, shared by tool pages and tool operations.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv::tools {

// What the crop page sends: the four sides in points as typed.
struct CropFields {
  std::string left;
  std::string bottom;
  std::string right;
  std::string top;
  bool media_box = false;
};

// One row of the bookmarks page: title and 1-based page, as typed.
struct BookmarkEntry {
  std::string title;
  std::string page;
};

// "It will apply to all pages." or "{n} pages selected", translated.
std::string scope_message(std::span<const std::uint32_t> selection);
// Every page for an empty selection, else the selected pages that exist, in
// selection order.
std::vector<std::uint32_t> effective_pages(std::span<const std::uint32_t> selection,
                                           std::uint32_t page_count);
// The core's 1-based page numbers for 0-based indexes, order and duplicates
// kept; pages past the document are left for the core to refuse.
std::vector<std::uint32_t> one_based(std::span<const std::uint32_t> pages);
// A finite number typed by the user; a comma counts as the decimal point.
std::optional<float> parse_decimal(std::string_view text);

CropFields default_crop_box();
std::vector<BookmarkEntry> default_bookmark();

// The translated name of a page-size id; unknown ids name A4.
std::string page_size_label(std::string_view id);
// "595 × 842 pt (A4)".
std::string page_size_summary(float width, float height);
// The target of scale pages as shown: the size's label (with " · landscape"),
// or the size in millimetres when it has no name.
std::string scale_target_label(std::optional<std::string_view> size_id, float width, float height,
                               bool landscape);

}  // namespace zv::tools
