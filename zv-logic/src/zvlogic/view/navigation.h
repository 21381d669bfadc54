// Zoom, page stepping and the page status of a document tab, as values: the
// zoom ladder, fits, Control+scroll and pinch factors, the first zoom of a
// tab, the page keys, the go-to dialog's value and the enabled state of the
// page actions. The adapter applies what these return to the canvas and the
// action group.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zvlogic/layout.h"

namespace zv::document {

inline constexpr std::array<double, 13> kZoomLadder = {0.25, 0.33, 0.5, 0.67, 0.75, 0.9, 1,
                                                       1.25, 1.5,  2,   3,    4,    6};
inline constexpr double kScrollZoomFactor = 1.1;
// Fit width keeps this many pixels free for the vertical scrollbar.
inline constexpr double kFitWidthReserve = 16.0;

// One step up or down the ladder; a zoom within 0.1 % of a step counts as
// that step. Past the ends the zoom is multiplied or divided by 1.25.
// Results are clamped to 0.1 … 64 (not finite → 1.0).
double zoom_in_step(double zoom);
double zoom_out_step(double zoom);

// Control+scroll: one factor per event, 1.1 up (dy < 0) and 1 / 1.1 down.
double scroll_zoom(double zoom, double dy);
// Pinch: the scale applied to the zoom at the gesture's start.
double pinch_zoom(double zoom_at_begin, double scale);
// The zoom menu's percentages.
double zoom_for_percent(std::uint32_t percent);
// The zoom label's number: the rounded percentage, clamped to 0 … 2^32 − 1.
std::uint32_t zoom_percent(double zoom);
// A percentage as the interface language writes it ("100%", "100 %", "%100").
std::string percent_text(std::uint32_t percent);

// Fit width (fit_page false) or the current page's spread (true), for a
// viewport of width × height pixels.
double fitted_zoom(std::span<const layout::PageSize> sizes, bool cover, layout::ViewMode mode,
                   std::uint32_t current_page, double width, double height, bool fit_page);
// The first zoom of a tab: the fitted width, never above 100 %.
double initial_zoom(std::span<const layout::PageSize> sizes, bool cover, layout::ViewMode mode,
                    double width);

// The page "previous-page" or "next-page" goes to; none at either end.
std::optional<std::uint32_t> step_target(bool cover, layout::ViewMode mode,
                                         std::uint32_t page_count, std::uint32_t current,
                                         bool forward);

// What a key on the canvas does. Only the single-page and two-up modes step
// with keys; the continuous modes leave every key to the scrolled window.
enum class PageKey : std::uint8_t { NotHandled, Back, Forward };
PageKey page_key(layout::ViewMode mode, std::uint32_t keyval);

// Scrolling by keys (Page_Down, Page_Up, Control with the arrows, Home and
// End of the scrolled window). The toolkit's own key scrolling starts each
// animation from where the running one has got to, so quick or held presses
// lose most of their distance; the view glides itself instead, every press
// one step from where the previous one was going.
enum class KeyScroll : std::uint8_t { StepBack, StepForward, PageBack, PageForward, Start, End };

// One scroll adjustment's range and increments.
struct ScrollRange {
  double lower = 0;
  double upper = 0;
  double page_size = 0;
  double step_increment = 0;
  double page_increment = 0;
};

// The value a press aims at: one step of its kind from `from` (the goal of
// the glide still running, else the current value), held to lower …
// upper − page size.
double key_scroll_goal(KeyScroll kind, double from, const ScrollRange& range);

// A glide takes this long, easing out.
inline constexpr std::int64_t kKeyScrollMicros = 200'000;
// Where a glide from `start` to `goal` stands `elapsed` microseconds after
// its press: ease-out cubic, exactly `goal` from kKeyScrollMicros on.
double key_scroll_position(double start, double goal, std::int64_t elapsed);

// The go-to dialog's bounds: value current + 1 (1-based), upper the page
// count (1 for an empty document).
struct GoToBounds {
  double value = 1;
  double upper = 1;
};
GoToBounds go_to_bounds(std::uint32_t page_count, std::uint32_t current);
// The 0-based page for the spin button's value (0 and below give page 0).
std::uint32_t go_to_target(double value);

// The enabled state of the page actions for a current page (0-based), a page
// count and the rail's selection (ascending, 0-based). A document that cannot
// be changed (the core cannot load it) has neither deletion, extraction nor
// moves.
struct PageActionStates {
  bool previous_page = false;
  bool next_page = false;
  bool delete_pages = false;
  bool extract_pages = false;
  bool move_up = false;
  bool move_start = false;
  bool move_down = false;
  bool move_end = false;
};
PageActionStates page_action_states(std::uint32_t current, std::uint32_t page_count,
                                    std::span<const std::uint32_t> selected, bool editable = true);

// The states as (action name, enabled) in the order they are set.
struct ActionState {
  std::string_view name;
  bool enabled = false;
};
std::array<ActionState, 8> action_states(const PageActionStates& s);

}  // namespace zv::document
