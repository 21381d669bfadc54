// What the convert and split-by-size pages decide without widgets: the
// numbers their slider and stepper hand to the runs, the images-to-PDF
// button's texts by destination, the text extraction's count and the split
// plan's report. Texts come translated and filled.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zvcore/tools/split_by_size.h"
#include "zvlogic/view/tools/choices.h"

namespace zv::tools_panel {

// The slider's megabytes and the export resolution are the shared choices
// (choices.h: split_megabytes, megabyte_limit, export_dpi).

// The images-to-PDF button by the destination drop-down's index: 0 appends
// to the open document, any other index makes a new document.
struct ImagesToPdfMode {
  bool append = true;
  std::string label;
  std::string description;
};
ImagesToPdfMode images_to_pdf_mode(guint selected);

// Characters as Unicode scalar values: a precomposed "é" counts once, "e"
// followed by a combining accent twice. A malformed byte counts as one.
std::uint64_t character_count(std::string_view utf8);
// "Text extracted (N characters)." for the text.
std::string extract_text_message(std::string_view text);

// One part of a split plan: "Pages 1-6" and its size; in the danger style
// when it is a single page over the limit.
struct SplitPartRow {
  std::string label;
  std::string size;
  bool oversized = false;
  bool operator==(const SplitPartRow&) const = default;
};

// The plan report: the summary (legend), the requested limit, the pages
// over the limit on their own with the hint (both empty when there are
// none), the parts, and the save button's label.
struct SplitPlanReport {
  std::string summary;
  std::string limit;
  std::string oversized;
  std::string oversized_hint;
  std::vector<SplitPartRow> parts;
  std::string save_label;
};
SplitPlanReport split_plan_report(const split_by_size::SplitBySizeResult& plan,
                                  std::uint32_t megabytes);

// The success texts naming the folder written to.
std::string split_saved_message(std::size_t parts, std::string_view folder_name);
std::string pages_exported_message(std::size_t pages, std::string_view folder_name);

}  // namespace zv::tools_panel
