/*
 * Holds small decisions shared by the tool pages: widget values become caption numbers, flags
 * become button and hook states, and document text becomes something a label can show. The caption
 * path goes through the rounding helpers, which saturate instead of overflowing when a double does
 * not fit.
 */
#include "zvlogic/view/tools/kit.h"

#include <glib.h>

#include <cmath>

#include "zvlogic/i18n.h"

namespace zv::tools_panel {

std::int64_t truncated_number(double value) {
  return saturated_to<std::int64_t>(std::trunc(value));
}

std::int64_t rounded_number(double value) {
  return saturated_to<std::int64_t>(std::round(value));
}

std::string percent_text(double value) {
  // Scaled before rounding, so 0.25 gives 25 rather than the 0 that rounding the share itself
  // would give.
  return i18n::percent(rounded_number(value * 100.0));
}

std::string caption_text(std::string_view key, double value, CaptionNumber kind,
                         std::int64_t second) {
  const std::string_view text = i18n::tr(key);
  i18n::Arg number = kind == CaptionNumber::Percent
                         ? i18n::Arg(percent_text(value))
                         : i18n::Arg(static_cast<long long>(kind == CaptionNumber::Truncated
                                                                ? truncated_number(value)
                                                                : rounded_number(value)));
  // A negative second number means there is none, while 0 is still passed on as a real value.
  if (second < 0) return i18n::fill_placeholders(text, {number});
  return i18n::fill_placeholders(text, {number, static_cast<long long>(second)});
}

bool apply_sensitive(bool busy, const std::function<bool()>& can_apply) {
  if (busy) return false;
  // An empty function counts as agreement, so a page without conditions passes none.
  return !can_apply || can_apply();
}

HookStep hook_step(bool view_alive, bool widget_alive, bool widget_rooted) {
  return view_alive && widget_alive && widget_rooted ? HookStep::Refresh : HookStep::Drop;
}

std::string format_pdf_date(std::string_view text) {
  // GLib needs a terminated string, which a view does not promise; the copy is also what each
  // failure below returns.
  const std::string owned(text);
  GTimeZone* local = g_time_zone_new_local();
  GDateTime* parsed = g_date_time_new_from_iso8601(owned.c_str(), local);
  g_time_zone_unref(local);
  if (parsed == nullptr) return owned;
  // An offset in the text is converted here, so the time shown is the reader's local one.
  GDateTime* shown = g_date_time_to_local(parsed);
  g_date_time_unref(parsed);
  if (shown == nullptr) return owned;
  // The catalogs hold no date pattern, and the locale's own ("%x") gives a
  // two-digit year in the C locale: the date is written the ISO way.
  gchar* formatted = g_date_time_format(shown, "%Y-%m-%d %H:%M");
  g_date_time_unref(shown);
  if (formatted == nullptr) return owned;
  std::string out(formatted);
  g_free(formatted);
  return out;
}

std::string shown_text(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every byte that does not continue a sequence starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The cut waits for the character after the limit, so a text of exactly that length stays
    // whole. With limit 2, "abc" stops at the "c" and gives "ab…". Cutting at a starting byte
    // never splits a sequence.
    if (count == limit) return std::string(text.substr(0, i)) + "…";
    ++count;
  }
  return std::string(text);
}

}  // namespace zv::tools_panel
