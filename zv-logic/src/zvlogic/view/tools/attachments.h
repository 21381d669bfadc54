// The attachments page without widgets: the ticked names, the remove
// button's label, each row's texts, the reports of the add and remove runs
// and the limits a pick is checked against before anything is read. Texts
// come translated and filled.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zvcore/tools/add_attachments.h"
#include "zvlogic/tools/attachments.h"
#include "zvlogic/view/tools/report.h"

namespace zv::tools_panel {

// The names ticked for removal: unique, in ascending byte order (what the
// removal sends).
class TickedNames {
 public:
  void set(std::string_view name, bool ticked);
  bool contains(std::string_view name) const;
  std::size_t count() const { return names_.size(); }
  bool empty() const { return names_.empty(); }
  // Drops every name none of the listed files has (compared byte for byte).
  void keep_listed(std::span<const AttachmentInfo> listed);
  void clear() { names_.clear(); }
  std::vector<std::string> names() const { return {names_.begin(), names_.end()}; }

 private:
  std::set<std::string, std::less<>> names_;
};

// The remove button's idle label for that many ticked names.
std::string remove_label(std::size_t ticked);

// One listed file as its row shows it.
struct AttachmentRow {
  std::string name;           // the attachment's name, exactly (ticks, removal, extraction)
  std::string shown_name;     // as the row shows it: bidirectional controls made visible
  std::string details;        // size · MIME type · where it sits
  std::string extract_label;  // the extract button's accessible label
};

// Size (when known), MIME type (when known and not empty) and the place,
// joined by " · ".
std::string attachment_details(const AttachmentInfo& info);
AttachmentRow attachment_row(const AttachmentInfo& info);
std::vector<AttachmentRow> attachment_rows(std::span<const AttachmentInfo> listed);
// The legend over the rows of n files.
std::string attachments_legend(std::size_t n);
// The legend over a listing's rows: the count alone when they are all the
// files the PDF carries; else how many it carries (or that it carries more
// than were counted) and how many the list shows.
std::string attachments_legend(const AttachmentListing& listing);

// After an addition that stored files: the names they got and, when the
// document carried files already, that those are kept. Empty otherwise.
ReportRows added_report(const tools::AddAttachmentsReport& report);
// After a removal: what went and how much lighter the document is, or that
// nothing was removed; then the names no longer there.
ReportRows removal_report(bool changed, const tools::RemoveAttachmentsReport& report);

// Whether picked files of these sizes (bytes, as the file system tells them)
// fit one addition: at most 20 files and 52,428,800 bytes together.
bool within_attachment_limits(std::span<const std::uint64_t> sizes);
// Why such a pick is refused, with the limit it passes ("At most 20 files
// …", "… 50 MB …"); empty when it fits.
std::string attachment_limits_refusal(std::span<const std::uint64_t> sizes);

}  // namespace zv::tools_panel
