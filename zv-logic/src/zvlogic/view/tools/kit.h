// The decisions the tool pages share, without widgets: the numbers their
// stepper and slider captions show, when a primary button is sensitive, what
// a refresh hook answers, the dates of the information report and how much
// of a document's text a label may hold.
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace zv::tools_panel {

// A number as an integer type: truncated toward zero inside its range, the
// range's end past it, 0 for NaN.
template <std::integral T>
T saturated_to(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kHigh = static_cast<double>(std::numeric_limits<T>::max());
  constexpr double kLow = static_cast<double>(std::numeric_limits<T>::min());
  if (value >= kHigh) return std::numeric_limits<T>::max();
  if (value <= kLow) return std::numeric_limits<T>::min();
  return static_cast<T>(value);
}

// A stepper's number: the value truncated toward zero. Values past the
// 64-bit range saturate; NaN gives 0.
std::int64_t truncated_number(double value);
// A slider's number: the value rounded half away from zero, saturating, NaN 0.
std::int64_t rounded_number(double value);
// A slider's share: value × 100 rounded, as a percentage of the interface
// language ("51%" for 0.505 in English, "51 %" in German).
std::string percent_text(double value);

// How a stepper or slider caption turns its widget's value into {0}.
enum class CaptionNumber : std::uint8_t { Truncated, Rounded, Percent };
// The translated key filled with the number; `second` fills {1} when given
// (a page stepper's page count), negative for none.
std::string caption_text(std::string_view key, double value, CaptionNumber kind,
                         std::int64_t second = -1);

// A primary button is sensitive only while idle and its predicate agrees;
// the predicate is not asked while busy.
bool apply_sensitive(bool busy, const std::function<bool()>& can_apply);

// What a page's refresh hook does on its run.
enum class HookStep : std::uint8_t { Drop, Refresh };
// Dropped once the view or the page's widget is gone, or the widget left its
// window (its row collapsed).
HookStep hook_step(bool view_alive, bool widget_alive, bool widget_rooted);

// An ISO 8601 date and time (local time when it has no offset) as the
// date the ISO way and the time, "2024-03-05 14:07"; any other text comes
// back as it is.
std::string format_pdf_date(std::string_view text);

// At most this many characters of a document's text go into one label:
// wrapping a longer run takes the toolkit seconds to measure.
inline constexpr std::size_t kShownTextLimit = 1000;
// The text cut after `limit` characters (code points) with "…" added;
// shorter texts come back whole.
std::string shown_text(std::string_view text, std::size_t limit = kShownTextLimit);

}  // namespace zv::tools_panel
