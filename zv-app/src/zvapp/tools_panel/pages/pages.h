// The tool pages, one file per tool in this folder: each holds its page's
// builder, the settings its button reads, the starter and the tool's run.
// A builder appends its widgets to the page box below the tool's subtitle;
// a run is apply_tool with the tool's one operation on a worker thread.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "zvapp/document/page_services.h"
#include "zvapp/tools_panel/inspect.h"
#include "zvapp/tools_panel/kit.h"
#include "zvcore/secret.h"
#include "zvlogic/task.h"
#include "zvlogic/tools/annotations.h"
#include "zvlogic/tools/compress.h"
#include "zvlogic/tools/page_tools.h"
#include "zvlogic/tools/protection.h"
#include "zvlogic/tools/scope.h"
#include "zvlogic/tools/signature_image.h"
#include "zvlogic/tools/stamps.h"
#include "zvlogic/tools/strip_metadata.h"

namespace zv::tools_panel {

using PageBuilder = void (*)(GtkWidget* page, const document::ViewPtr& view);

// The builder of a tool's page; null while that page is not built.
PageBuilder page_builder(std::string_view tool_id);

using Pages = std::vector<std::uint32_t>;  // 0-based, ascending; empty: every page
using Run = task::Task<void>;

// Pages.
void bookmarks_page(GtkWidget* page, const ViewPtr& view);
void compress_page(GtkWidget* page, const ViewPtr& view);
void crop_page(GtkWidget* page, const ViewPtr& view);
void header_footer_page(GtkWidget* page, const ViewPtr& view);
void merge_page(GtkWidget* page, const ViewPtr& view);
void n_up_page(GtkWidget* page, const ViewPtr& view);
void page_numbers_page(GtkWidget* page, const ViewPtr& view);
void protect_page(GtkWidget* page, const ViewPtr& view);
void rotate_page(GtkWidget* page, const ViewPtr& view);
void scale_pages_page(GtkWidget* page, const ViewPtr& view);
void unlock_page(GtkWidget* page, const ViewPtr& view);
void watermark_page(GtkWidget* page, const ViewPtr& view);
// The visual signature's page.
void sign_page(GtkWidget* page, const ViewPtr& view);

// Runs that edit pages.
Run run_rotate(ViewPtr view, const ApplyButton& b, GtkWidget* status, Pages pages,
               std::int32_t angle);
Run run_crop(ViewPtr view, const ApplyButton& b, GtkWidget* status, tools::CropFields fields,
             Pages pages);
Run run_scale_pages(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                    tools::ScalePagesSettings settings);
Run run_page_numbers(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                     tools::PageNumbersSettings settings, Pages pages);
Run run_header_footer(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                      tools::HeaderFooterSettings settings, Pages pages);
Run run_watermark(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                  tools::WatermarkSettings settings, Pages pages);
Run run_n_up(ViewPtr view, const ApplyButton& b, GtkWidget* status, tools::NUpSettings settings,
             std::uint32_t page_count);
// The picked image and where it goes on the page as displayed.
struct SignStampSettings {
  Bytes image;
  std::uint32_t page = 0;  // 0-based
  float x = 0, y = 0, width = 0, height = 0;
  float page_width = 0, page_height = 0;
  std::int32_t rotation = 0;
};
Run run_sign_stamp(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                   SignStampSettings settings);
Run run_bookmarks(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                  std::vector<tools::BookmarkEntry> rows, std::uint32_t page_count);

// Inspections.
// The page sizes into the holder's report (stored bytes, no question).
void scan_page_sizes(const ViewPtr& view, GtkWidget* status, const ReportHolder& holder);

// Runs that change the document as a whole.
Run run_compress(ViewPtr view, const ApplyButton& b, GtkWidget* status, tools::CompressMode mode);
Run run_append_images(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                      std::vector<Bytes> images);
Run run_merge(ViewPtr view, const ApplyButton& b, GtkWidget* status, std::vector<Bytes> pdfs);
// `rescan` counts the annotation groups again once the run ended, however.
Run run_remove_annotations(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                           tools::RemoveAnnotationsOptions options, std::function<void()> rescan);
Run run_unlock(ViewPtr view, const ApplyButton& b, GtkWidget* status, SecretString password);
Run run_protect(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                tools::ProtectSettings settings);
Run run_strip_metadata(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                       tools::StripMetadataSettings settings);
Run run_sanitize(ViewPtr view, const ApplyButton& b, GtkWidget* status, bool keep_attachments);

}  // namespace zv::tools_panel
