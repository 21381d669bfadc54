/*
 * Pure functions that turn the current zoom, page or scroll value into the next one, or into flags
 * and bounds for the interface. Nothing here keeps state: the caller passes in where it stands and
 * applies the result. Zooms end in canvas::clamp_zoom or come from the fits in layout. Key
 * scrolling works in two stages: key_scroll_goal picks where a press is heading, then
 * key_scroll_position is sampled with the elapsed time until it returns that goal.
 */
#include "zvlogic/view/navigation.h"

#include <algorithm>
#include <cmath>

#include "zvlogic/i18n.h"
#include "zvlogic/view/canvas.h"

namespace zv::document {
namespace {

constexpr double kLadderEndFactor = 1.25;
constexpr std::uint32_t kKeyBackSpace = 0xff08;
constexpr std::uint32_t kKeyLeft = 0xff51;
constexpr std::uint32_t kKeyRight = 0xff53;
constexpr std::uint32_t kKeyPageUp = 0xff55;
constexpr std::uint32_t kKeyPageDown = 0xff56;
constexpr std::uint32_t kKeySpace = 0x020;

}  // namespace

double zoom_in_step(double zoom) {
  // The 0.1 % margin skips a step the zoom has all but reached: 0.6695 gives c = 0.6702, so the
  // result is 0.75 and not a barely visible move to 0.67.
  const double c = 1.001 * zoom;
  for (double step : kZoomLadder) {
    if (c < step) return canvas::clamp_zoom(step);
  }
  return canvas::clamp_zoom(zoom * kLadderEndFactor);
}

double zoom_out_step(double zoom) {
  const double c = 0.999 * zoom;
  // Walks the ladder from the top, so the first step below c is the nearest one. From 1.0, c is
  // 0.999 and the result is 0.9; from 0.25 no step is left and the division gives 0.2.
  for (auto it = kZoomLadder.rbegin(); it != kZoomLadder.rend(); ++it) {
    if (c > *it) return canvas::clamp_zoom(*it);
  }
  return canvas::clamp_zoom(zoom / kLadderEndFactor);
}

double scroll_zoom(double zoom, double dy) {
  const double factor = dy < 0 ? kScrollZoomFactor : 1.0 / kScrollZoomFactor;
  return canvas::clamp_zoom(zoom * factor);
}

double pinch_zoom(double zoom_at_begin, double scale) {
  return canvas::clamp_zoom(scale * zoom_at_begin);
}

double zoom_for_percent(std::uint32_t percent) {
  return canvas::clamp_zoom(percent / 100.0);
}

std::uint32_t zoom_percent(double zoom) {
  return canvas::round_u32(zoom * 100.0);
}

std::string percent_text(std::uint32_t percent) {
  return i18n::percent(percent);
}

double fitted_zoom(std::span<const layout::PageSize> sizes, bool cover, layout::ViewMode mode,
                   std::uint32_t current_page, double width, double height, bool fit_page) {
  // Only this branch uses current_page and height, which is why initial_zoom can pass 0 for both.
  if (fit_page) return layout::fit_page_zoom(sizes, cover, mode, current_page, width, height);
  return layout::fit_width_zoom(sizes, cover, mode, width - kFitWidthReserve);
}

double initial_zoom(std::span<const layout::PageSize> sizes, bool cover, layout::ViewMode mode,
                    double width) {
  const double z = fitted_zoom(sizes, cover, mode, 0, width, 0, false);
  return z > 1.0 ? 1.0 : z;
}

std::optional<std::uint32_t> step_target(bool cover, layout::ViewMode mode,
                                         std::uint32_t page_count, std::uint32_t current,
                                         bool forward) {
  if (mode == layout::ViewMode::Single || mode == layout::ViewMode::Continuous) {
    if (forward) {
      // Widened to 64 bits because current + 1 would wrap to 0 at the largest 32-bit value and
      // pass the test. An empty document fails it too, as 1 < 0 is false.
      if (std::uint64_t{current} + 1 < page_count) return current + 1;
    } else if (current > 0) {
      return current - 1;
    }
    return std::nullopt;
  }
  return layout::neighbor_spread_page(cover, mode, page_count, current, forward);
}

PageKey page_key(layout::ViewMode mode, std::uint32_t keyval) {
  if (mode != layout::ViewMode::Single && mode != layout::ViewMode::TwoUp) {
    return PageKey::NotHandled;
  }
  switch (keyval) {
    case kKeyLeft:
    case kKeyPageUp:
    case kKeyBackSpace:
      return PageKey::Back;
    case kKeyRight:
    case kKeyPageDown:
    case kKeySpace:
      return PageKey::Forward;
    default:
      return PageKey::NotHandled;
  }
}

GoToBounds go_to_bounds(std::uint32_t page_count, std::uint32_t current) {
  return {static_cast<double>(current) + 1.0, page_count == 0 ? 1.0 : double(page_count)};
}

double key_scroll_goal(KeyScroll kind, double from, const ScrollRange& range) {
  const double lower = std::isfinite(range.lower) ? range.lower : 0.0;
  // Content shorter than the viewport gives a negative difference (500 - 800 = -300); raising it
  // to lower keeps the bounds in order, which std::clamp requires.
  const double top = std::isfinite(range.upper - range.page_size)
                         ? std::max(lower, range.upper - range.page_size)
                         : lower;
  double goal = std::isfinite(from) ? from : lower;
  switch (kind) {
    case KeyScroll::StepBack:
      goal -= range.step_increment;
      break;
    case KeyScroll::StepForward:
      goal += range.step_increment;
      break;
    case KeyScroll::PageBack:
      goal -= range.page_increment;
      break;
    case KeyScroll::PageForward:
      goal += range.page_increment;
      break;
    case KeyScroll::Start:
      goal = lower;
      break;
    case KeyScroll::End:
      goal = top;
      break;
  }
  // An increment that is not finite spoils the goal, so the press then stays at its starting
  // value, held to the range, or goes to lower when that value is unusable as well.
  if (!std::isfinite(goal)) return std::isfinite(from) ? std::clamp(from, lower, top) : lower;
  return std::clamp(goal, lower, top);
}

double key_scroll_position(double start, double goal, std::int64_t elapsed) {
  // Returning goal itself, not the formula's result, makes the glide end without a rounding error.
  if (elapsed >= kKeyScrollMicros) return goal;
  if (elapsed <= 0) return start;
  const double t = static_cast<double>(elapsed) / static_cast<double>(kKeyScrollMicros);
  const double rest = 1.0 - t;
  // The remaining distance shrinks with the cube of the remaining time. Halfway through, rest is
  // 0.5 and its cube 0.125, so a glide from 100 to 300 already stands at 275.
  return start + (goal - start) * (1.0 - rest * rest * rest);
}

std::uint32_t go_to_target(double value) {
  const std::uint32_t v = canvas::trunc_u32(value);
  // Undoes the + 1 of go_to_bounds: 5 gives page 4. Zero is kept apart because subtracting from it
  // would wrap to the largest page number.
  return v == 0 ? 0 : v - 1;
}

PageActionStates page_action_states(std::uint32_t current, std::uint32_t page_count,
                                    std::span<const std::uint32_t> selected, bool editable) {
  PageActionStates s;
  const std::uint64_t c = std::uint64_t{current} + 1;
  const std::uint64_t n = page_count;
  const std::size_t k = selected.size();
  // Selected pages are 0-based while c is 1-based, so the tests below ask for 0 and n - 1.
  const auto has = [&](std::uint64_t page) {
    return std::find(selected.begin(), selected.end(), page) != selected.end();
  };
  s.previous_page = c > 1;
  s.next_page = c < n;
  s.delete_pages = k > 0 && k < n;
  s.extract_pages = k > 0;
  s.move_up = s.move_start = k > 0 && !has(0);
  // The n > 0 test keeps n - 1 from wrapping in an empty document. A selection that includes the
  // last page blocks both moves toward the end, even if its other pages could still move.
  s.move_down = s.move_end = k > 0 && !(n > 0 && has(n - 1));
  // Runs last so that it overrides the results above; stepping between pages stays enabled because
  // it changes nothing.
  if (!editable) {
    s.delete_pages = s.extract_pages = false;
    s.move_up = s.move_start = s.move_down = s.move_end = false;
  }
  return s;
}

std::array<ActionState, 8> action_states(const PageActionStates& s) {
  return {{{"previous-page", s.previous_page},
           {"next-page", s.next_page},
           {"delete-pages", s.delete_pages},
           {"extract-pages", s.extract_pages},
           {"move-up", s.move_up},
           {"move-start", s.move_start},
           {"move-down", s.move_down},
           {"move-end", s.move_end}}};
}

}  // namespace zv::document
