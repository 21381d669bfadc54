/*
 * Ties each tool id to the function that builds its page, through one constant table. Callers
 * either walk the whole table as a span or look up a single id, and both read the same rows, so a
 * tool without a row here has no page to open.
 */
#include "zvapp/tools_panel/pages/pages.h"

namespace zv::tools_panel {
namespace {

constexpr PageBuilderRow kBuilders[] = {
    {"merge", merge_page},
    {"rotate", rotate_page},
    {"crop", crop_page},
    {"page-numbers", page_numbers_page},
    {"header-footer", header_footer_page},
    {"watermark", watermark_page},
    {"bookmarks", bookmarks_page},
    {"protect", protect_page},
    {"unlock", unlock_page},
    {"compress", compress_page},
    {"scale-pages", scale_pages_page},
    {"n-up", n_up_page},
    // Convert pages and split by size.
    {"extract-text", extract_text_page},
    {"split-by-size", split_by_size_page},
    {"images-to-pdf", images_to_pdf_page},
    {"pdf-to-images", pdf_to_images_page},
    // Organize, convert and page geometry.
    {"split", split_page},
    {"reorder", reorder_page},
    {"overlay", overlay_page},
    {"image-convert", image_convert_page},
    // The inspecting pages.
    {"pdf-info", pdf_info_page},
    {"sanitize", sanitize_page},
    {"remove-annotations", remove_annotations_page},
    {"flatten", flatten_page},
    // Attachments.
    {"add-attachments", add_attachments_page},
    // The visual signature.
    {"sign", sign_page},
};

}  // namespace

std::span<const PageBuilderRow> page_builders() {
  return kBuilders;
}

PageBuilder page_builder(std::string_view tool_id) {
  // Rows are compared in table order and the first match wins: "crop" returns at the third row,
  // and a second row with the same id would never be reached.
  for (const PageBuilderRow& row : kBuilders) {
    if (row.tool_id == tool_id) return row.build;
  }
  return nullptr;
}

}  // namespace zv::tools_panel
