/*
 * Builds the translated texts of the convert and split-by-size pages from plain values, touching
 * no widgets. Character counts come from stepping through UTF-8 one sequence at a time, and the
 * split report is put together from a finished plan plus the megabytes that were asked for. The
 * functions keep no state, so they can be called in any order.
 */
#include "zvlogic/view/tools/convert.h"

#include "zvlogic/i18n.h"
#include "zvlogic/view/tools/report.h"

namespace zv::tools_panel {
namespace {

// The length of the UTF-8 sequence starting at `at`, or 1 for a byte that
// starts none.
std::size_t sequence_length(std::string_view s, std::size_t at) {
  const auto lead = static_cast<unsigned char>(s[at]);
  std::size_t n = 1;
  // The lead byte gives the length. Continuation bytes, 0xC0, 0xC1 and anything above 0xF4 start
  // no sequence and stay at 1.
  if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
  } else if (lead >= 0xE0) {
    n = lead <= 0xEF ? 3 : 1;
  } else if (lead >= 0xC2) {
    n = 2;
  }
  // A sequence cut off by the end of the text counts byte by byte; this check also keeps the loop
  // below inside the view.
  if (at + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[at + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

}  // namespace

ImagesToPdfMode images_to_pdf_mode(guint selected) {
  const bool append = selected == 0;
  return {.append = append,
          .label = std::string(
              i18n::tr(append ? "imagesToPdf.action.append" : "imagesToPdf.action.new")),
          .description =
              std::string(i18n::tr(append ? "imagesToPdf.hint.append" : "imagesToPdf.hint.new"))};
}

std::uint64_t character_count(std::string_view utf8) {
  std::uint64_t count = 0;
  // The step is at least 1, so the loop ends even on malformed input. The bytes 65 C3 A9 take
  // steps of 1 and 2 and count as 2.
  for (std::size_t at = 0; at < utf8.size(); at += sequence_length(utf8, at)) ++count;
  return count;
}

std::string extract_text_message(std::string_view text) {
  return i18n::counted("doc.extractText.success", character_count(text));
}

SplitPlanReport split_plan_report(const split_by_size::SplitBySizeResult& plan,
                                  std::uint32_t megabytes) {
  SplitPlanReport report;
  const std::uint64_t parts = plan.parts.size();
  // The plural form follows the number of parts; the page count is a phrase of its own with its
  // own plural, filled in as the second placeholder.
  report.summary =
      i18n::fill_placeholders(i18n::tr_plural("splitBySize.summary", parts),
                              {parts, i18n::counted("splitBySize.summary.pages", plan.page_count)});
  report.limit = i18n::fill_placeholders(i18n::tr("splitBySize.limitLine"),
                                         {i18n::byte_size(megabyte_limit(megabytes))});
  // Without oversized pages both texts stay empty, which tells the page there is no warning to
  // show.
  if (!plan.oversized_pages.empty()) {
    std::vector<std::string> pages;
    pages.reserve(plan.oversized_pages.size());
    for (const std::uint32_t page : plan.oversized_pages) pages.push_back(std::to_string(page));
    report.oversized =
        i18n::fill_placeholders(i18n::tr("splitBySize.oversizedWarning"), {joined(pages, ", ")});
    report.oversized_hint = std::string(i18n::tr("splitBySize.oversizedHint"));
  }
  report.parts.reserve(plan.parts.size());
  for (const split_by_size::SplitPart& part : plan.parts) {
    // A part whose first and last page are equal names one number instead of a range such as 3 to
    // 3.
    const std::string label =
        part.first_page == part.last_page
            ? i18n::fill_placeholders(i18n::tr("splitBySize.partSingle"), {part.first_page})
            : i18n::fill_placeholders(i18n::tr("splitBySize.partRange"),
                                      {part.first_page, part.last_page});
    report.parts.push_back({label, i18n::byte_size(part.bytes.size()), part.oversized});
  }
  report.save_label = i18n::counted("splitBySize.save", parts);
  return report;
}

std::string split_saved_message(std::size_t parts, std::string_view folder_name) {
  // The folder name is isolated so that its writing direction does not disturb the sentence around
  // it.
  return i18n::fill_placeholders(i18n::tr_plural("splitBySize.saved", parts),
                                 {parts, i18n::isolate(folder_name)});
}

std::string pages_exported_message(std::size_t pages, std::string_view folder_name) {
  return i18n::fill_placeholders(i18n::tr_plural("doc.pdfToImages.success", pages),
                                 {pages, i18n::isolate(folder_name)});
}

}  // namespace zv::tools_panel
