// The 26 document tools and their arrangement into four categories.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace zv::catalog {

// A new category also needs a case in category_label_key and category_style_class, where an
// unhandled value is treated as Secure, and a section in HOME, whose array size is fixed at four.
enum class ToolCategory : std::uint8_t { Organize = 0, Convert = 1, Edit = 2, Secure = 3 };

// "category.organize", ... (translate with i18n::tr).
std::string_view category_label_key(ToolCategory category);
// "zv-cat-organize", ...
std::string_view category_style_class(ToolCategory category);

// One row of the tool table. It holds only views, so whatever they point to must outlive the row;
// the string literals used in TOOLS last for the whole program.
struct ToolInfo {
  // The lookup key, matched exactly and with case. It must be unique, since tool_by_id stops at
  // the first match, and the lists in detail repeat it letter for letter.
  std::string_view id;
  // In each row this is "tool.", the id and ".title"; the subtitle key follows the same pattern,
  // so renaming an id means renaming its catalog keys too.
  std::string_view title_key;
  std::string_view subtitle_key;
  // Stated a second time by the list in detail that names the tool. Keep the two in agreement:
  // home_tools checks only that an id exists, not that its category fits the section.
  ToolCategory category;
  // The symbolic icon of the tool's tiles and sidebar row.
  std::string_view icon;
};

// Adding a tool takes three steps: raise the array size, add the row, and put its id into one list
// in detail. A size larger than the number of rows would still compile and leave blank rows at the
// end, with an empty id and category Organize. Row order does not set the display order:
// "split-by-size" is row 23 here but third in its section.
inline constexpr std::array<ToolInfo, 26> TOOLS = {{
    {"merge", "tool.merge.title", "tool.merge.subtitle", ToolCategory::Organize,
     "edit-copy-symbolic"},
    {"split", "tool.split.title", "tool.split.subtitle", ToolCategory::Organize,
     "edit-cut-symbolic"},
    {"rotate", "tool.rotate.title", "tool.rotate.subtitle", ToolCategory::Edit,
     "object-rotate-right-symbolic"},
    {"reorder", "tool.reorder.title", "tool.reorder.subtitle", ToolCategory::Organize,
     "view-sort-ascending-symbolic"},
    {"crop", "tool.crop.title", "tool.crop.subtitle", ToolCategory::Edit, "zoom-fit-best-symbolic"},
    {"images-to-pdf", "tool.images-to-pdf.title", "tool.images-to-pdf.subtitle",
     ToolCategory::Convert, "image-x-generic-symbolic"},
    {"pdf-to-images", "tool.pdf-to-images.title", "tool.pdf-to-images.subtitle",
     ToolCategory::Convert, "camera-photo-symbolic"},
    {"extract-text", "tool.extract-text.title", "tool.extract-text.subtitle", ToolCategory::Convert,
     "text-x-generic-symbolic"},
    {"page-numbers", "tool.page-numbers.title", "tool.page-numbers.subtitle", ToolCategory::Edit,
     "view-list-ordered-symbolic"},
    {"header-footer", "tool.header-footer.title", "tool.header-footer.subtitle", ToolCategory::Edit,
     "format-justify-left-symbolic"},
    {"watermark", "tool.watermark.title", "tool.watermark.subtitle", ToolCategory::Edit,
     "insert-text-symbolic"},
    {"bookmarks", "tool.bookmarks.title", "tool.bookmarks.subtitle", ToolCategory::Organize,
     "bookmark-new-symbolic"},
    {"protect", "tool.protect.title", "tool.protect.subtitle", ToolCategory::Secure,
     "changes-prevent-symbolic"},
    {"unlock", "tool.unlock.title", "tool.unlock.subtitle", ToolCategory::Secure,
     "changes-allow-symbolic"},
    {"compress", "tool.compress.title", "tool.compress.subtitle", ToolCategory::Organize,
     "package-x-generic-symbolic"},
    {"pdf-info", "tool.pdf-info.title", "tool.pdf-info.subtitle", ToolCategory::Secure,
     "dialog-information-symbolic"},
    {"sanitize", "tool.sanitize.title", "tool.sanitize.subtitle", ToolCategory::Secure,
     "security-high-symbolic"},
    {"remove-annotations", "tool.remove-annotations.title", "tool.remove-annotations.subtitle",
     ToolCategory::Edit, "edit-clear-all-symbolic"},
    {"scale-pages", "tool.scale-pages.title", "tool.scale-pages.subtitle", ToolCategory::Edit,
     "view-continuous-symbolic"},
    {"n-up", "tool.n-up.title", "tool.n-up.subtitle", ToolCategory::Organize, "view-grid-symbolic"},
    {"overlay", "tool.overlay.title", "tool.overlay.subtitle", ToolCategory::Edit,
     "view-dual-symbolic"},
    {"flatten", "tool.flatten.title", "tool.flatten.subtitle", ToolCategory::Secure,
     "emblem-documents-symbolic"},
    {"split-by-size", "tool.split-by-size.title", "tool.split-by-size.subtitle",
     ToolCategory::Organize, "view-paged-symbolic"},
    {"add-attachments", "tool.add-attachments.title", "tool.add-attachments.subtitle",
     ToolCategory::Secure, "mail-attachment-symbolic"},
    {"sign", "tool.sign.title", "tool.sign.subtitle", ToolCategory::Edit, "document-edit-symbolic"},
    {"image-convert", "tool.image-convert.title", "tool.image-convert.subtitle",
     ToolCategory::Convert, "object-flip-horizontal-symbolic"},
}};

// One group of tools under its category. Pass ids to home_tools to get the full rows in the same
// order.
struct HomeSection {
  ToolCategory category;
  // Does not own the ids, so it has to refer to an array with static storage, which is why the
  // lists below are named constants.
  std::span<const std::string_view> ids;
};

namespace detail {
// The four lists hold 7, 4, 9 and 6 ids, 26 together, so each row of TOOLS appears exactly once. A
// tool left out of them would still be found by tool_by_id but would be absent from HOME.
inline constexpr std::string_view kOrganize[] = {
    "merge", "split", "split-by-size", "reorder", "bookmarks", "compress", "n-up"};
inline constexpr std::string_view kConvert[] = {"images-to-pdf", "pdf-to-images", "extract-text",
                                                "image-convert"};
inline constexpr std::string_view kEdit[] = {"rotate",        "crop",      "page-numbers",
                                             "header-footer", "watermark", "remove-annotations",
                                             "scale-pages",   "overlay",   "sign"};
// An id here that TOOLS lacks still compiles; it shows up at run time, when home_tools is given
// this list and aborts.
inline constexpr std::string_view kSecure[] = {"protect",  "unlock",  "pdf-info",
                                               "sanitize", "flatten", "add-attachments"};
}  // namespace detail

// The display order of the home page and the tools sidebar.
inline constexpr std::array<HomeSection, 4> HOME = {{
    {ToolCategory::Organize, detail::kOrganize},
    {ToolCategory::Convert, detail::kConvert},
    {ToolCategory::Edit, detail::kEdit},
    {ToolCategory::Secure, detail::kSecure},
}};

// The row whose id equals id exactly, or null.
const ToolInfo* tool_by_id(std::string_view id);
// One row per id, in order; an unknown id stops the program (the tables are
// out of step).
std::vector<std::reference_wrapper<const ToolInfo>> home_tools(
    std::span<const std::string_view> ids);

}  // namespace zv::catalog
