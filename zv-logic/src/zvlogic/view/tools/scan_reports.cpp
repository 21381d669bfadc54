/*
 * Turns scan results into what the annotation, flatten, information and sanitize pages show, and
 * decides when their buttons may act. A report is a list of rows or a layout of pieces, in the
 * order they appear from top to bottom; pieces of the own kind carry just a number standing for a
 * widget that the page supplies. The predicates take the scan as an optional, so the buttons stay
 * off until a result exists. Text taken from the document is repaired and shortened before it
 * enters a row, while translated texts go in directly.
 */
#include "zvlogic/view/tools/scan_reports.h"

#include <glib.h>

#include <memory>

#include "zvlogic/i18n.h"
#include "zvlogic/tools/scope.h"
#include "zvlogic/view/tools/kit.h"

namespace zv::tools_panel {
namespace {

std::string tr(std::string_view key) {
  return std::string(i18n::tr(key));
}

ReportRow legend(std::string_view key) {
  return {RowKind::Legend, tr(key), {}};
}

// A document's text as a label may show it: valid UTF-8 (a NUL or a broken
// sequence becomes a replacement character) and cut to the shown length.
std::string document_text(std::string_view text) {
  // GLib returns a newly allocated, terminated string, which the pointer frees. Embedded NULs have
  // been replaced by then, so reading it as a C string does not stop early.
  const std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())), g_free);
  // The repair has to come before the cut: shown_text counts starting bytes only, so stray
  // continuation bytes would slip past its limit.
  return shown_text(valid.get());
}

}  // namespace

ReportPiece box_piece(ReportRows rows) {
  // The rows stay together in one box; the widget number is unused for this kind and left at 0.
  return {ReportPiece::Kind::Box, std::move(rows), 0};
}

ReportPiece row_piece(ReportRow row) {
  return {ReportPiece::Kind::Row, {std::move(row)}, 0};
}

ReportPiece own_piece(std::uint8_t widget) {
  // Carries no rows, only the number by which the page finds its widget.
  return {ReportPiece::Kind::Own, {}, widget};
}

// ---- remove annotations ----------------------------------------------------

ReportRows untouched_annotation_rows(std::uint32_t widgets, std::uint32_t other) {
  // Zero counts add no row, so a document without such annotations gives an empty list.
  ReportRows rows;
  if (widgets != 0) {
    rows.push_back({RowKind::Muted, i18n::counted("removeAnnotations.widgets", widgets), {}});
  }
  if (other != 0) {
    rows.push_back({RowKind::Muted, i18n::counted("removeAnnotations.other", other), {}});
  }
  return rows;
}

AnnotationReport annotation_report(const remove_annotations::AnnotationGroupCounts& counts) {
  AnnotationReport report;
  // Counts and keys are paired by position; a change to one order must be made in the other too.
  const std::uint32_t groups[4] = {counts.comments, counts.marks, counts.stamps, counts.links};
  static constexpr std::string_view kKeys[4] = {
      "removeAnnotations.comments", "removeAnnotations.marks", "removeAnnotations.stamps",
      "removeAnnotations.links"};
  for (std::size_t i = 0; i < 4; ++i) {
    // The flag is false for an empty group. The checks are filled in even when nothing is found
    // and the layout leaves them out.
    report.checks[i] = {i18n::counted(kKeys[i], groups[i]), groups[i] != 0};
  }
  const ReportRows notes = untouched_annotation_rows(counts.widgets, counts.other);
  const bool found = groups[0] != 0 || groups[1] != 0 || groups[2] != 0 || groups[3] != 0;
  // With none of the four groups present, the layout has no checks, no links warning and no
  // button. Widgets and other annotations do not count as found, but their notes still follow.
  if (!found) {
    report.layout.push_back(box_piece({{RowKind::Muted, tr("removeAnnotations.none"), {}}}));
    for (const ReportRow& note : notes) report.layout.push_back(row_piece(note));
    return report;
  }
  report.layout.push_back(row_piece(legend("removeAnnotations.legend")));
  for (const std::uint8_t check : {kCommentsCheck, kMarksCheck, kStampsCheck, kLinksCheck}) {
    report.layout.push_back(own_piece(check));
  }
  report.layout.push_back(own_piece(kLinksWarning));
  // The notes on what stays sit between the choices and the button, so they are read before
  // acting.
  for (const ReportRow& note : notes) report.layout.push_back(row_piece(note));
  report.layout.push_back(own_piece(kRemoveButton));
  return report;
}

bool links_warning_visible(const std::optional<remove_annotations::AnnotationGroupCounts>& scan,
                           bool links_ticked) {
  // The scan is tested before it is read; a tick alone shows no warning when the document has no
  // links.
  return links_ticked && scan && scan->links != 0;
}

bool can_remove_annotations(const std::optional<remove_annotations::AnnotationGroupCounts>& scan,
                            const remove_annotations::RemoveAnnotationsOptions& ticked) {
  if (!scan) return false;
  // Summed wide: four counts near the 32-bit limit must not wrap to zero.
  const std::uint64_t sum = (ticked.comments ? std::uint64_t{scan->comments} : 0) +
                            (ticked.marks ? std::uint64_t{scan->marks} : 0) +
                            (ticked.stamps ? std::uint64_t{scan->stamps} : 0) +
                            (ticked.links ? std::uint64_t{scan->links} : 0);
  // Only ticked groups count. With 3 comments and 0 links, ticking links alone gives 0 and the
  // button stays off; ticking comments gives 3.
  return sum > 0;
}

// ---- flatten ---------------------------------------------------------------

FlattenScanReport flatten_scan_report(const flatten::FlattenScan& scan) {
  FlattenScanReport report;
  // Both labels and flags are set whatever the counts; the branch below decides whether the checks
  // appear at all.
  report.checks[kFormsCheck] = {i18n::counted("flatten.forms", scan.form_fields),
                                scan.form_fields != 0};
  report.checks[kAnnotationsCheck] = {i18n::counted("flatten.annotations", scan.annotations),
                                      scan.annotations != 0};
  // Either count is enough for the full set of controls; the kind that has none then shows a check
  // whose flag is false.
  if (scan.form_fields == 0 && scan.annotations == 0) {
    report.layout.push_back(box_piece({{RowKind::Muted, tr("flatten.nothing"), {}}}));
  } else {
    report.layout.push_back(row_piece(legend("flatten.foundLegend")));
    report.layout.push_back(own_piece(kFormsCheck));
    report.layout.push_back(own_piece(kAnnotationsCheck));
    report.layout.push_back(row_piece({RowKind::Muted, tr("flatten.linksKeptHint"), {}}));
    report.layout.push_back(row_piece({RowKind::Warning, tr("flatten.irreversible"), {}}));
    report.layout.push_back(own_piece(kFlattenButton));
  }
  // Independent of the counts above, so the XFA warning can also follow the line saying there is
  // nothing to flatten.
  if (scan.has_xfa) {
    report.layout.push_back(row_piece({RowKind::Warning, tr("flatten.xfaWarning"), {}}));
  }
  return report;
}

bool can_flatten(const std::optional<flatten::FlattenScan>& scan, bool forms, bool annotations) {
  if (!scan) return false;
  // Widened like the annotation sum, so that two large 32-bit counts cannot wrap to zero.
  const std::uint64_t sum = (forms ? std::uint64_t{scan->form_fields} : 0) +
                            (annotations ? std::uint64_t{scan->annotations} : 0);
  return sum > 0;
}

ReportRows flatten_result_rows(const tools::FlattenDetails& details) {
  ReportRows rows;
  // Skipped fields give two rows, the count and then the names. The names come from the document,
  // so the filled sentence is repaired and cut as a whole; a very long list ends in "…".
  if (const std::uint64_t k = details.skipped_fields.size(); k != 0) {
    rows.push_back({RowKind::Warning, i18n::counted("flatten.skippedWarning", k), {}});
    rows.push_back({RowKind::Danger,
                    document_text(i18n::fill_placeholders(i18n::tr("flatten.skippedList"),
                                                          {joined(details.skipped_fields, ", ")})),
                    {}});
  }
  // Removed annotations and kept links are reported independently of the skipped fields. A run
  // with none of the three gives no rows.
  if (details.annotations_removed != 0) {
    rows.push_back(
        {RowKind::Muted, i18n::counted("flatten.noAppearance", details.annotations_removed), {}});
  }
  if (details.links_kept != 0) {
    rows.push_back({RowKind::Muted, i18n::counted("flatten.linksKept", details.links_kept), {}});
  }
  return rows;
}

// ---- PDF information -------------------------------------------------------

ReportRows pdf_info_report(const PdfInfoReport& info) {
  ReportRows rows;
  // Both helpers append to the same rows, so the order of the calls below is the order on the
  // page.
  auto key_value = [&](std::string key, std::string value) {
    rows.push_back({RowKind::KeyValue, std::move(key), std::move(value)});
  };
  auto notice = [&](RowKind kind, std::string text) {
    rows.push_back({kind, std::move(text), {}});
  };
  key_value(tr("pdfInfo.version"), document_text(info.version));
  key_value(tr("pdfInfo.pages"), std::to_string(info.page_count));
  key_value(tr("pdfInfo.fileSize"), i18n::byte_size(info.file_size));
  // Only the first page's size is given, and only when there is a page to read it from.
  if (!info.pages.empty()) {
    key_value(tr("pdfInfo.pageSize"),
              tools::page_size_summary(info.pages.front().width, info.pages.front().height));
  }
  if (info.encrypted) notice(RowKind::Information, tr("pdfInfo.encrypted"));
  if (info.form_fields != 0) {
    notice(RowKind::Information, i18n::counted("pdfInfo.formFields", info.form_fields));
  }
  if (info.annotations != 0) {
    notice(RowKind::Information, i18n::counted("pdfInfo.annotations", info.annotations));
  }
  // The number of attachments goes into the key and their names into the value, joined first and
  // shortened together.
  if (!info.attachments.empty()) {
    key_value(i18n::counted("pdfInfo.attachments", info.attachments.size()),
              document_text(joined(info.attachments, ", ")));
  }
  if (info.has_xmp) notice(RowKind::Information, tr("pdfInfo.xmp"));
  // Scripts and an open action share one warning, so a document with both does not show it twice.
  if (info.has_javascript || info.has_open_action) {
    notice(RowKind::Warning, tr("pdfInfo.activeContentWarning"));
  }
  rows.push_back({RowKind::Separator, {}, {}});

  // The table points at the optionals in the report instead of copying their strings. Its order is
  // the display order, and the dates must stay at positions 6 and 7, because the loop below
  // recognizes them by index.
  const std::pair<std::string_view, const std::optional<std::string>*> entries[] = {
      {"pdfInfo.fieldTitle", &info.title},     {"pdfInfo.fieldAuthor", &info.author},
      {"pdfInfo.fieldSubject", &info.subject}, {"pdfInfo.fieldKeywords", &info.keywords},
      {"pdfInfo.fieldCreator", &info.creator}, {"pdfInfo.fieldProducer", &info.producer},
      {"pdfInfo.fieldCreated", &info.created}, {"pdfInfo.fieldModified", &info.modified},
  };
  bool any = false;
  for (const auto& [key, value] : entries) any = any || value->has_value();
  // Returning here leaves the caption out when no entry is present; the separator is already in
  // place in both cases.
  if (!any) {
    rows.push_back({RowKind::Muted, tr("pdfInfo.noMetadata"), {}});
    return rows;
  }
  rows.push_back(legend("pdfInfo.metadataCaption"));
  for (std::size_t i = 0; i < std::size(entries); ++i) {
    const auto& [key, value] = entries[i];
    // The presence test guards the dereferences below; an entry that is present but empty gets no
    // line.
    if (!value->has_value() || (*value)->empty()) continue;
    // The last two are the dates.
    const std::string shown = i >= 6 ? format_pdf_date(**value) : **value;
    if (shown.empty()) continue;
    // The date is formatted before the repair and cut; a date that does not parse comes through as
    // document text and needs both.
    key_value(tr(key), document_text(shown));
  }
  return rows;
}

tools::StripMetadataSettings strip_metadata_settings(const MetadataChecks& checks) {
  tools::StripMetadataSettings settings;
  // A check's position is the field's code: checks 0 and 3 ticked give the list 0, 3, in ascending
  // order.
  for (std::size_t code = 0; code < checks.fields.size(); ++code) {
    if (checks.fields[code]) settings.fields.push_back(static_cast<std::uint8_t>(code));
  }
  settings.strip_xmp = checks.xmp;
  settings.strip_annotation_authors = checks.annotation_authors;
  return settings;
}

bool can_strip_metadata(const MetadataChecks& checks) {
  // Asks the same conversion the run uses, so the button is on exactly when the settings would
  // strip something.
  const tools::StripMetadataSettings s = strip_metadata_settings(checks);
  return !s.fields.empty() || s.strip_xmp || s.strip_annotation_authors;
}

// ---- sanitize --------------------------------------------------------------

ReportLayout sanitize_report(const SanitizeReport& report) {
  // A total of zero gives a single box and no clean button, hint or attachment choice.
  if (report.total == 0) return {box_piece({{RowKind::Muted, tr("sanitize.clean"), {}}})};
  ReportRows found{legend("sanitize.foundLegend")};
  const std::pair<std::string_view, std::uint32_t> kinds[] = {
      {"sanitize.javaScript", report.javascript},
      {"sanitize.openAction", report.open_actions},
      {"sanitize.pageActions", report.page_actions},
      {"sanitize.annotationActions", report.annotation_actions},
      {"sanitize.launch", report.launch},
      {"sanitize.submit", report.submit},
      {"sanitize.xfa", report.xfa},
      {"sanitize.other", report.other},
      {"sanitize.embeddedFiles", report.embedded_files},
  };
  // Kinds with a zero count are left out, so the box holds the legend and one warning for each
  // kind present.
  for (const auto& [key, count] : kinds) {
    if (count != 0) found.push_back({RowKind::Warning, i18n::counted(key, count), {}});
  }
  ReportLayout layout{box_piece(std::move(found))};
  // The choice to keep attachments and its warning appear only when there are embedded files to
  // keep.
  if (report.embedded_files != 0) {
    layout.push_back(own_piece(kKeepCheck));
    layout.push_back(row_piece({RowKind::Danger, tr("sanitize.attachmentsWarning"), {}}));
  }
  layout.push_back(own_piece(kCleanButton));
  layout.push_back(row_piece({RowKind::Muted, tr("sanitize.hint"), {}}));
  return layout;
}

bool can_clean(const std::optional<SanitizeReport>& scan, bool keep_attachments) {
  if (!scan) return false;
  // Embedded files count only when they are to be removed. With no active content and 2 files,
  // keeping them gives 0 and turns the button off; not keeping them gives 2. The sum is widened so
  // that it cannot wrap.
  const std::uint64_t removable =
      std::uint64_t{scan->total_active} + (keep_attachments ? 0 : scan->embedded_files);
  return removable > 0;
}

}  // namespace zv::tools_panel
