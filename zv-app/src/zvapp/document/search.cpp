/*
 * Searches the document page by page from the page in view, adding hits to the view's results and
 * to the canvas highlights as they arrive. Starting a search is the one way in: it cancels the
 * earlier run, clears what that run left, then spawns the next. Selecting a match, from the run or
 * by stepping, moves the current highlight and scrolls to it. Because results and overlays are
 * shared between runs, a run checks its cancel flag and the view after each reply before touching
 * them.
 */
#include "zvapp/document/search.h"

#include <utility>

#include "zvapp/document/canvas.h"
#include "zvapp/document/navigation.h"
#include "zvlogic/i18n.h"

namespace zv::document {
namespace {

void redraw(const DocumentView& v) {
  if (v.canvas != nullptr) gtk_widget_queue_draw(v.canvas);
}

void set_adjustment(GtkAdjustment* adjustment, std::optional<double> value) {
  // No value leaves that axis where it is.
  if (adjustment != nullptr && value) gtk_adjustment_set_value(adjustment, *value);
}

// Pages one at a time, so renders of the visible pages get the engine
// between two pages of a long search.
task::Task<void> run_search(WeakView weak, engine::EngineHandle handle, engine::DocumentId id,
                            std::string query, engine::CancelFlag cancel, std::uint32_t start,
                            std::uint32_t page_count) {
  for (std::uint32_t step = 0; step < page_count; ++step) {
    const std::uint32_t page = search_page(start, page_count, step);
    engine::SearchReply reply =
        co_await engine::search_reply(engine::search(handle, id, page, query, false, cancel));
    const ViewPtr view = view_from(weak);
    // While the reply was awaited a new query may have reset the results; going on would mix hits
    // of the old query into them.
    if (!view || cancel.is_cancelled()) co_return;
    auto* hits = std::get_if<std::vector<engine::SearchHit>>(&reply);
    // An engine error skips the page without a word.
    if (hits == nullptr || hits->empty()) continue;
    DocumentView& v = *view;
    const std::optional<std::size_t> first = add_page_hits(v.search.results, page, *hits);
    if (v.canvas != nullptr) {
      canvas::CanvasOverlays& overlays = canvas::state(v.canvas).overlays;
      auto& page_hits = overlays.search_highlights[page];
      page_hits.clear();
      // One list per hit, so a hit broken over two lines stays a single entry with two rectangles.
      for (const engine::SearchHit& hit : *hits) {
        std::vector<canvas::Rect> rects;
        for (const auto& r : hit.rects) rects.push_back({r.x, r.y, r.width, r.height});
        page_hits.push_back(std::move(rects));
      }
      redraw(v);
    }
    // Selected before the counter is refreshed, so the counter already shows the new position.
    if (first) select_match(view, *first);
    update_search_counter(v);
  }
  const ViewPtr view = view_from(weak);
  if (!view || cancel.is_cancelled()) co_return;
  // Reached only by a run that went through all its pages. Pages without hits skip the refresh in
  // the loop, so for a query found nowhere this is the first counter update since the search
  // started.
  view->search.results.finished = true;
  update_search_counter(*view);
}

}  // namespace

void on_search_changed(const ViewPtr& view) {
  if (view->search_entry == nullptr) return;
  start_search(view, gtk_editable_get_text(GTK_EDITABLE(view->search_entry)));
}

void search_next(const ViewPtr& view) {
  const std::optional<std::size_t> i = next_match(view->search.results);
  if (!i) return;
  select_match(view, *i);
  update_search_counter(*view);
}

void search_previous(const ViewPtr& view) {
  const std::optional<std::size_t> i = previous_match(view->search.results);
  if (!i) return;
  select_match(view, *i);
  update_search_counter(*view);
}

void on_stop_search(const ViewPtr& view) {
  if (view->search_bar != nullptr) {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(view->search_bar), FALSE);
  }
  // An empty query cancels the run and clears results, highlights and counter by the usual path,
  // without a separate cleanup.
  start_search(view, std::string());
}

void start_search(const ViewPtr& view, std::string query) {
  DocumentView& v = *view;
  SearchState& search = v.search;
  // Cancelled before the results are cleared: the old run may be waiting for a reply and holds its
  // own copy of this flag.
  if (search.running) search.running->cancel();
  search.running.reset();
  search.results = {};
  search.query = std::move(query);
  if (v.canvas != nullptr) {
    canvas::CanvasOverlays& overlays = canvas::state(v.canvas).overlays;
    overlays.search_highlights.clear();
    overlays.current_highlight.reset();
    redraw(v);
  }
  update_search_counter(v);
  // Tested only after the clearing above, so emptying the entry also removes the old highlights.
  if (blank_query(search.query)) return;
  // Each run gets a fresh flag; reusing the cancelled one would stop the new run at its first
  // reply.
  const engine::CancelFlag cancel;
  search.running = cancel;
  const std::uint32_t start = v.canvas != nullptr ? canvas::page_in_view(v.canvas) : 0;
  task::spawn(run_search(view, v.engine, v.id, search.query, cancel, start, v.opened.page_count));
}

void show_find(const ViewPtr& view) {
  if (view->search_bar != nullptr) {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(view->search_bar), TRUE);
  }
  if (view->search_entry != nullptr) gtk_widget_grab_focus(view->search_entry);
}

void select_match(const ViewPtr& view, std::size_t i) {
  DocumentView& v = *view;
  // A refused index leaves highlight, scroll position and page status untouched.
  if (!set_current_match(v.search.results, i)) return;
  if (v.canvas != nullptr) {
    GtkWidget* canvas = v.canvas;
    canvas::state(canvas).overlays.current_highlight = v.search.results.highlight;
    redraw(v);
    const SearchMatch& match = v.search.results.matches[i];
    if (!match.rects.empty()) {
      // A reference, not a copy, so the loop below reads the layout as it stands after the page
      // change.
      const canvas::CanvasState& s = canvas::state(canvas);
      const bool paged = s.mode == layout::ViewMode::Single || s.mode == layout::ViewMode::TwoUp;
      if (paged && match.page != s.current_page_index) canvas::scroll_to_page(canvas, match.page);
      // The layout changes with the page shown in the paged modes: look it up now.
      for (const layout::PageRect& rect : s.layout.rects) {
        if (rect.page != match.page) continue;
        // Only the first rectangle counts: a match over several lines is scrolled to where it
        // begins.
        const MatchScroll to =
            match_scroll(match.rects.front(), rect, s.zoom, canvas::viewport(canvas));
        if (GTK_IS_SCROLLABLE(canvas)) {
          set_adjustment(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(canvas)), to.y);
          set_adjustment(gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(canvas)), to.x);
        }
        break;
      }
    }
  }
  refresh_page_status(view);
}

void update_search_counter(const DocumentView& view) {
  if (view.search_counter == nullptr) return;
  const SearchCounter c = search_counter(view.search.query, view.search.results);
  std::string text;
  switch (c.kind) {
    // The text stays empty, which wipes an earlier count from the label.
    case SearchCounter::Kind::Empty:
      break;
    case SearchCounter::Kind::Position:
      text = i18n::fill_placeholders(i18n::tr("search.counter"), {c.position, c.total});
      break;
    case SearchCounter::Kind::NoResults:
      text = std::string(i18n::tr("search.noResults"));
      break;
  }
  gtk_label_set_text(GTK_LABEL(view.search_counter), text.c_str());
}

}  // namespace zv::document
