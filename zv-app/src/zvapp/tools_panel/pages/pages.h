// The tool pages, one file per tool in this folder: each holds its page's
// builder, the settings its button reads, the starter and the tool's run.
// A builder appends its widgets to the page box below the tool's subtitle;
// a run is apply_tool with the tool's one operation on a worker thread.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zvapp/document/page_services.h"
#include "zvapp/tools_panel/kit.h"
#include "zvapp/tools_panel/read_run.h"
#include "zvcore/secret.h"
#include "zvcore/tools/split_by_size.h"
#include "zvlogic/task.h"
#include "zvlogic/tools/annotations.h"
#include "zvlogic/tools/attachments.h"
#include "zvlogic/tools/compress.h"
#include "zvlogic/tools/overlay.h"
#include "zvlogic/tools/page_tools.h"
#include "zvlogic/tools/protection.h"
#include "zvlogic/tools/scope.h"
#include "zvlogic/tools/signature_image.h"
#include "zvlogic/tools/stamps.h"
#include "zvlogic/tools/strip_metadata.h"
#include "zvlogic/view/tools/attachments.h"

namespace zv::tools_panel {

using PageBuilder = void (*)(GtkWidget* page, const document::ViewPtr& view);

// A tool's page builder, keyed by its catalog id.
struct PageBuilderRow {
  std::string_view tool_id;
  PageBuilder build;
};
// Every row, one per tool page.
std::span<const PageBuilderRow> page_builders();
// The builder of a tool's page; null for an id without one.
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
// The picked image stamped where it goes on the page as displayed.
Run run_sign_stamp(ViewPtr view, const ApplyButton& b, GtkWidget* status, Bytes image,
                   tools::DisplayedSignature placement);
Run run_bookmarks(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                  std::vector<tools::BookmarkEntry> rows, std::uint32_t page_count);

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

// Convert pages and split by size: runs that read the document and write
// files, or open a new tab.
void extract_text_page(GtkWidget* page, const ViewPtr& view);
void split_by_size_page(GtkWidget* page, const ViewPtr& view);
void images_to_pdf_page(GtkWidget* page, const ViewPtr& view);
void pdf_to_images_page(GtkWidget* page, const ViewPtr& view);

// What an extraction fills on its page: the text view, the area holding it
// and the save link (both shown only for a text that is not empty).
struct ExtractTextWidgets {
  GtkWidget* text_view = nullptr;
  GtkWidget* area = nullptr;
  GtkWidget* save = nullptr;
};
// The text of the pages (every page for none) into the page; the starter
// turned the button busy. Asks to remove the password first.
Run run_extract_text(ViewPtr view, const ApplyButton& b, GtkWidget* status, ReportHolder holder,
                     Pages pages, ExtractTextWidgets widgets);
Run save_extracted_text(ViewPtr view, std::string text, GtkWidget* status);

// A split plan is never changed once made: its save button and every save
// share it.
using SplitPlan = std::shared_ptr<const split_by_size::SplitBySizeResult>;
// The plan for parts of at most `megabytes` into the holder, with its save
// button; the starter turned the button busy.
Run plan_split_by_size(ViewPtr view, const ApplyButton& b, GtkWidget* status, ReportHolder holder,
                       std::uint32_t megabytes);
Run save_split_parts(ViewPtr view, ApplyButton save, SplitPlan plan, GtkWidget* status);

// The new document's job body: the images, in order, to PDF bytes.
using ImagesToPdfWorker = std::move_only_function<Result<Bytes>(std::vector<Bytes> images)>;
// Asks for images, then appends them or opens them as a new document in a
// new tab; an empty worker is the real one.
Run run_images_to_pdf(ViewPtr view, ApplyButton b, GtkWidget* status, bool append,
                      ImagesToPdfWorker worker = {});
// Asks for a folder and writes the selected pages (every page for none)
// there as images.
Run run_pdf_to_images(ViewPtr view, ApplyButton b, GtkWidget* status, std::uint32_t dpi, bool jpeg);

// Organize, convert and page geometry: split, reorder, overlay, image
// conversion.
void split_page(GtkWidget* page, const ViewPtr& view);
void reorder_page(GtkWidget* page, const ViewPtr& view);
void overlay_page(GtkWidget* page, const ViewPtr& view);
void image_convert_page(GtkWidget* page, const ViewPtr& view);
// The overlay's one call; it writes what the core counted into `report`
// before it answers.
ToolWorker overlay_job(Bytes overlay_pdf, tools::OverlaySettings settings,
                       std::shared_ptr<tools::OverlayReport> report);
// After a successful run, the notice of pages left without the overlay goes
// into `result_area` (emptied by the starter).
Run run_overlay(ViewPtr view, const ApplyButton& b, GtkWidget* status, Bytes overlay_pdf,
                tools::OverlaySettings settings, GtkWidget* result_area);

// The inspecting pages: each counts or reads what it may change when built,
// on its inspect button and after every load.
void pdf_info_page(GtkWidget* page, const ViewPtr& view);
void sanitize_page(GtkWidget* page, const ViewPtr& view);
void remove_annotations_page(GtkWidget* page, const ViewPtr& view);
void flatten_page(GtkWidget* page, const ViewPtr& view);
// Flattens the chosen kinds; a success leaves its notes (fields left
// editable, annotations without an appearance, links kept) in `result_area`.
Run run_flatten(ViewPtr view, const ApplyButton& b, GtkWidget* status, bool forms, bool annotations,
                GtkWidget* result_area);

// Attachments ("add-attachments"): the page's record, shared by its
// handlers and runs. Widgets are held weakly; the runs keep what they need.
struct AttachmentsPage {
  ReportHolder list;  // the list of the files the document carries
  ApplyButton add;
  ApplyButton remove;  // hidden while no file is listed; sensitive while some are ticked
  ui::WeakRef<GtkWidget> outcome;  // the report of the last addition or removal
  ui::WeakRef<GtkWidget> status;
  TickedNames ticks;
};
using AttachmentsPagePtr = std::shared_ptr<AttachmentsPage>;
// Builds the page into the box and returns its record.
AttachmentsPagePtr attachments_page(GtkWidget* page, const ViewPtr& view);
void add_attachments_page(GtkWidget* page, const ViewPtr& view);
// Lists the files again (stored bytes, no question, no busy button).
void start_list_attachments(const AttachmentsPagePtr& page, const ViewPtr& view);
// Embeds the files; what they were stored as goes into `outcome`.
Run run_add_attachments(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                        std::vector<tools::AttachmentFile> files, GtkWidget* outcome);
// Removes the named files; on success the ticks are emptied and the report
// goes into the page's outcome box.
Run run_remove_attachments(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                           std::vector<std::string> names, AttachmentsPagePtr page);
// Saves one embedded file where the user chooses (a decrypted copy of a
// document opened with a password, after asking).
Run extract_attachment(ViewPtr view, GtkWidget* status, std::string name);

}  // namespace zv::tools_panel
