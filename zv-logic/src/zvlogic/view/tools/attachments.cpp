/*
 * Prepares what the attachments page shows and checks, from listings, run reports and file sizes.
 * Two forms of a name run through it: the exact one identifies a file for ticking, removal and
 * extraction, and the visible one is only for reading. Ticks are stored by exact name, so they
 * survive a new listing until keep_listed drops those no longer there. The reports are built as
 * rows of a kind and a finished text, and the size limits are checked by one function that the
 * refusal text also relies on.
 */
#include "zvlogic/view/tools/attachments.h"

#include <algorithm>

#include "zvlogic/i18n.h"
#include "zvlogic/view/tools/report.h"

namespace zv::tools_panel {
namespace {

// Each name goes through visible_name before joining, so these lists read like the rows do.
std::string joined_names(std::span<const std::string> names) {
  std::vector<std::string> shown;
  shown.reserve(names.size());
  for (const std::string& name : names) shown.push_back(add_attachments::visible_name(name));
  return joined(shown, ", ");
}

}  // namespace

// Ticking a name twice or unticking an absent one changes nothing, so a widget may repeat its
// state freely.
void TickedNames::set(std::string_view name, bool ticked) {
  if (ticked) {
    names_.emplace(name);
  } else if (auto at = names_.find(name); at != names_.end()) {
    names_.erase(at);
  }
}

bool TickedNames::contains(std::string_view name) const {
  return names_.find(name) != names_.end();
}

void TickedNames::keep_listed(std::span<const AttachmentInfo> listed) {
  // Nothing ticked is the usual case; a long list is then not indexed.
  if (names_.empty()) return;
  // Holds views into `listed`, which is enough because the set ends with this call. Lookup in it
  // keeps the pass fast when both lists are long.
  std::set<std::string_view> present;
  for (const AttachmentInfo& info : listed) present.insert(info.name);
  std::erase_if(names_, [&](const std::string& name) { return !present.contains(name); });
}

std::string remove_label(std::size_t ticked) {
  return i18n::fill_placeholders(i18n::tr("attachments.removeSelected"), {ticked});
}

std::string attachment_details(const AttachmentInfo& info) {
  std::vector<std::string> parts;
  if (info.size) parts.push_back(i18n::byte_size(*info.size));
  if (info.mime_type && !info.mime_type->empty()) parts.push_back(*info.mime_type);
  // There are three cases for the place: the document's own names, an annotation on a known page,
  // and an annotation whose page is unknown.
  if (!info.from_annotation) {
    parts.emplace_back(i18n::tr("attachments.sourceNames"));
  } else if (info.page) {
    parts.push_back(
        i18n::fill_placeholders(i18n::tr("attachments.sourceAnnotationPage"), {*info.page}));
  } else {
    parts.emplace_back(i18n::tr("attachments.sourceAnnotation"));
  }
  return joined(parts, " · ");
}

AttachmentRow attachment_row(const AttachmentInfo& info) {
  // The label is made from `shown` before the return moves it away; swapping these steps would
  // leave the label without its name.
  std::string shown = add_attachments::visible_name(info.name);
  std::string extract =
      i18n::fill_placeholders(i18n::tr("attachments.extractNamed"), {std::string_view(shown)});
  // The first field stays the exact name. Putting the visible form there would make ticks and
  // removals miss the file.
  return {info.name, std::move(shown), attachment_details(info), std::move(extract)};
}

std::vector<AttachmentRow> attachment_rows(std::span<const AttachmentInfo> listed) {
  std::vector<AttachmentRow> rows;
  rows.reserve(listed.size());
  for (const AttachmentInfo& info : listed) rows.push_back(attachment_row(info));
  return rows;
}

std::string attachments_legend(std::size_t n) {
  return i18n::counted("attachments.foundLegend", n);
}

std::string attachments_legend(const AttachmentListing& listing) {
  const std::size_t shown = listing.files.size();
  // The short legend needs both conditions. With 200 rows of 500 files it says how many are shown
  // of the total; if `more` is set, the total itself is only a lower bound and gets its own
  // wording.
  if (!listing.more && shown >= listing.total) return attachments_legend(shown);
  const std::string_view key =
      listing.more ? "attachments.foundLegendFirstOfMore" : "attachments.foundLegendFirst";
  // The plural follows the total, not the number of rows shown.
  return i18n::fill_placeholders(i18n::tr_plural(key, listing.total), {listing.total, shown});
}

ReportRows added_report(const tools::AddAttachmentsReport& report) {
  ReportRows rows;
  // No stored names means no rows at all, even when the document already carried files.
  if (report.stored_names.empty()) return rows;
  rows.push_back({RowKind::Caption,
                  i18n::fill_placeholders(i18n::tr("attachments.attachedAs"),
                                          {joined_names(report.stored_names)}),
                  {}});
  if (!report.existing_names.empty()) {
    rows.push_back(
        {RowKind::Muted, i18n::counted("attachments.keptCount", report.existing_names.size()), {}});
  }
  return rows;
}

ReportRows removal_report(bool changed, const tools::RemoveAttachmentsReport& report) {
  ReportRows rows;
  if (changed) {
    rows.push_back({RowKind::Caption,
                    i18n::fill_placeholders(i18n::tr("attachments.removedList"),
                                            {joined_names(report.removed)}),
                    {}});
    // Bytes_saved can be negative when the new document is larger. Cast directly, -120 would
    // become an enormous size, so such a result is shown as 0.
    const std::uint64_t saved =
        report.bytes_saved > 0 ? static_cast<std::uint64_t>(report.bytes_saved) : 0;
    rows.push_back(
        {RowKind::Muted,
         i18n::fill_placeholders(i18n::tr("attachments.removedBytes"), {i18n::byte_size(saved)}),
         {}});
  } else {
    rows.push_back({RowKind::Muted, std::string(i18n::tr("attachments.nothingRemoved")), {}});
  }
  // Reported whether or not anything changed, since a run can remove some names and miss others.
  if (!report.not_found.empty()) {
    rows.push_back({RowKind::Muted,
                    i18n::fill_placeholders(i18n::tr("attachments.notFound"),
                                            {joined_names(report.not_found)}),
                    {}});
  }
  return rows;
}

bool within_attachment_limits(std::span<const std::uint64_t> sizes) {
  // Exactly kMaxFiles files still fit, and so does a total of exactly kMaxTotalBytes. An empty
  // pick fits as well.
  if (sizes.size() > add_attachments::kMaxFiles) return false;
  std::uint64_t total = 0;
  for (const std::uint64_t size : sizes) {
    // Compared before adding, so no sum can wrap.
    if (size > add_attachments::kMaxTotalBytes - total) return false;
    // The total never passes kMaxTotalBytes here, which keeps the subtraction in the check above
    // from wrapping on the next file.
    total += size;
  }
  return true;
}

std::string attachment_limits_refusal(std::span<const std::uint64_t> sizes) {
  if (within_attachment_limits(sizes)) return {};
  // When a pick breaks both limits, only the count is named. Past this branch the size must be the
  // reason, because the pick has already failed the check.
  if (sizes.size() > add_attachments::kMaxFiles) {
    return i18n::counted("attachments.error.tooMany", add_attachments::kMaxFiles);
  }
  // The limit in the binary megabytes the page's hint speaks of.
  const std::string limit =
      i18n::fill_placeholders(i18n::tr("size.megabytes"),
                              {static_cast<std::uint64_t>(add_attachments::kMaxTotalBytes >> 20)});
  return i18n::fill_placeholders(i18n::tr("attachments.error.tooLarge"), {limit});
}

}  // namespace zv::tools_panel
