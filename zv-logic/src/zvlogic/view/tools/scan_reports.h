// The reports of the inspecting tool pages (annotation groups, what
// flattening would touch, the document information, active content), the
// notes a flatten run leaves, and the predicates of their apply buttons.
// A report is the pieces its page's holder shows, in order: boxes of rows,
// single rows, and the page's own widgets (checks, notices, buttons) moved
// in, so their ticks survive every rescan. Texts come translated and
// filled; document texts are cut for display.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zvcore/tools/flatten.h"
#include "zvcore/tools/pdf_info.h"
#include "zvcore/tools/remove_annotations.h"
#include "zvcore/tools/sanitize.h"
#include "zvlogic/tools/annotations.h"
#include "zvlogic/tools/strip_metadata.h"
#include "zvlogic/view/tools/report.h"

namespace zv::tools_panel {

// One piece of a holder's content.
struct ReportPiece {
  enum class Kind : std::uint8_t { Box, Row, Own };
  Kind kind = Kind::Box;
  ReportRows rows;       // Box: the rows of a new report box; Row: the one row
  std::uint8_t own = 0;  // Own: which of the page's widgets
  bool operator==(const ReportPiece&) const = default;
};
using ReportLayout = std::vector<ReportPiece>;

ReportPiece box_piece(ReportRows rows);
ReportPiece row_piece(ReportRow row);
ReportPiece own_piece(std::uint8_t widget);

// A page check's label and whether it may be toggled; its tick stays as the
// user left it.
struct CheckState {
  std::string label;
  bool sensitive = false;
  bool operator==(const CheckState&) const = default;
};

// ---- remove annotations ----------------------------------------------------

// The page's own widgets, by number.
inline constexpr std::uint8_t kCommentsCheck = 0;
inline constexpr std::uint8_t kMarksCheck = 1;
inline constexpr std::uint8_t kStampsCheck = 2;
inline constexpr std::uint8_t kLinksCheck = 3;
inline constexpr std::uint8_t kLinksWarning = 4;
inline constexpr std::uint8_t kRemoveButton = 5;

struct AnnotationReport {
  ReportLayout layout;
  std::array<CheckState, 4> checks;  // comments, marks, stamps, links
};
// Nothing in the four groups: the "none" box and the notes, no checks, no
// button. Else the legend, the four checks, the links warning, the notes and
// the button.
AnnotationReport annotation_report(const remove_annotations::AnnotationGroupCounts& counts);
// The muted notes on what the removal never touches; none for zero counts.
ReportRows untouched_annotation_rows(std::uint32_t widgets, std::uint32_t other);
// Shown while the links check is ticked and the last scan found links.
bool links_warning_visible(const std::optional<remove_annotations::AnnotationGroupCounts>& scan,
                           bool links_ticked);
// Some ticked group has annotations in the last scan.
bool can_remove_annotations(const std::optional<remove_annotations::AnnotationGroupCounts>& scan,
                            const remove_annotations::RemoveAnnotationsOptions& ticked);

// ---- flatten ---------------------------------------------------------------

inline constexpr std::uint8_t kFormsCheck = 0;
inline constexpr std::uint8_t kAnnotationsCheck = 1;
inline constexpr std::uint8_t kFlattenButton = 2;

struct FlattenScanReport {
  ReportLayout layout;
  std::array<CheckState, 2> checks;  // forms, annotations
};
// Nothing to flatten: the "nothing" box. Else the legend, the two checks,
// the links hint, the warning and the button. An XFA form adds its notice
// last in both cases.
FlattenScanReport flatten_scan_report(const flatten::FlattenScan& scan);
// The ticked kinds hold something in the last scan.
bool can_flatten(const std::optional<flatten::FlattenScan>& scan, bool forms, bool annotations);
// What a successful flatten adds under its status line: the fields left
// editable (a warning and their names), annotations removed without an
// appearance, links kept.
ReportRows flatten_result_rows(const tools::FlattenDetails& details);

// ---- PDF information -------------------------------------------------------

// The facts, a separator, then the stored metadata (or the line saying
// there is none). The file size in GLib's decimal units.
ReportRows pdf_info_report(const PdfInfoReport& info);

// The information page's metadata checks.
struct MetadataChecks {
  // Title, Author, Subject, Keywords, Creator, Producer, the two dates.
  std::array<bool, 7> fields{};
  bool xmp = false;
  bool annotation_authors = false;
};
// The catalog keys of the seven field checks, in check order (the check's
// index is its field code).
inline constexpr std::array<std::string_view, 7> kMetadataFieldKeys = {
    "pdfInfo.fieldTitle",    "pdfInfo.fieldAuthor",  "pdfInfo.fieldSubject",
    "pdfInfo.fieldKeywords", "pdfInfo.fieldCreator", "pdfInfo.fieldProducer",
    "pdfInfo.fieldDates"};
// The codes of the ticked fields in check order, and the two flags.
tools::StripMetadataSettings strip_metadata_settings(const MetadataChecks& checks);
// Something is ticked: the operation refuses an empty choice.
bool can_strip_metadata(const MetadataChecks& checks);

// ---- sanitize --------------------------------------------------------------

inline constexpr std::uint8_t kKeepCheck = 0;
inline constexpr std::uint8_t kCleanButton = 1;

// Nothing found: the "clean" box alone. Else the box of findings, the keep
// check and its warning when files are attached, the button and the hint.
ReportLayout sanitize_report(const SanitizeReport& report);
// The last scan found active content, or attached files that are not kept.
bool can_clean(const std::optional<SanitizeReport>& scan, bool keep_attachments);

}  // namespace zv::tools_panel
