/*
 * Runs the side list of page thumbnails and the outline tree of a document view. Bound rows are
 * recorded with their pictures; binding, scrolling or resizing marks the record dirty, and after
 * the next painted frame a refresh asks for renders of pages in view and cancels those that left
 * it. Replies go to the view's thumbnail cache and to the row that still shows the page.
 * Selection, context menu, keys and drag and drop turn widget points into page indices and leave
 * the page edits to other functions. The outline wraps its entries in GObjects so GTK's tree model
 * can ask for their children. connect_rail wires both halves; fill_rail and fill_outline then
 * replace their content after a load.
 */
#include "zvapp/document/rail.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "zvapp/document/canvas.h"
#include "zvapp/document/navigation.h"
#include "zvapp/document/page_services.h"
#include "zvapp/document/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/i18n.h"
#include "zvlogic/view/pages.h"
#include "zvlogic/view/thumbnails.h"

// The outline store holds GObjects; each carries one outline entry.
struct ZvOutlineEntry {
  GObject parent_instance;
  // Owned by the entry: new_outline_entry allocates it and finalize deletes it. It is null only
  // between g_object_new and that assignment.
  zv::engine::OutlineItem* item;
};
struct ZvOutlineEntryClass {
  GObjectClass parent_class;
};
G_DEFINE_FINAL_TYPE(ZvOutlineEntry, zv_outline_entry, G_TYPE_OBJECT)

static void zv_outline_entry_init(ZvOutlineEntry* self) {
  self->item = nullptr;
}

// Deleting a null item is harmless. The parent's finalize comes last because it ends the instance
// the item pointer is read from.
static void zv_outline_entry_finalize(GObject* object) {
  delete reinterpret_cast<ZvOutlineEntry*>(object)->item;
  G_OBJECT_CLASS(zv_outline_entry_parent_class)->finalize(object);
}

static void zv_outline_entry_class_init(ZvOutlineEntryClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = zv_outline_entry_finalize;
}

namespace zv::document {
namespace {

// The entry owns a copy of the item, not a pointer into the caller's vector. The returned
// reference belongs to the caller, who drops it once a store has taken its own.
GObject* new_outline_entry(const engine::OutlineItem& item) {
  auto* entry = static_cast<ZvOutlineEntry*>(g_object_new(zv_outline_entry_get_type(), nullptr));
  entry->item = new engine::OutlineItem(item);
  return G_OBJECT(entry);
}

// Gives null for a null object or one of another type. The result is borrowed from the entry, so
// callers must finish reading it before they release the object.
const engine::OutlineItem* outline_item_of(gpointer object) {
  if (object == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(object, zv_outline_entry_get_type())) {
    return nullptr;
  }
  return static_cast<ZvOutlineEntry*>(object)->item;
}

// The row's string is the zero-based page index that fill_rail writes, unlike the row's label,
// which shows that index plus one.
std::optional<std::uint32_t> item_page(GtkListItem* item) {
  GObject* object = static_cast<GObject*>(gtk_list_item_get_item(item));
  if (object == nullptr || !GTK_IS_STRING_OBJECT(object)) return std::nullopt;
  return parse_page_number(gtk_string_object_get_string(GTK_STRING_OBJECT(object)));
}

// The page a row's picture is bound to, as 1 + index (0: none): a picture
// whose row was unbound may show another page by the time a reply comes.
constexpr const char* kBoundPage = "zv-rail-page";

// The offset keeps page 0 apart from no page: page 0 is stored as 1, page 4 as 5 and none as 0,
// which is also what reading data that was never set gives.
void set_bound_page(GtkPicture* picture, std::optional<std::uint32_t> page) {
  g_object_set_data(G_OBJECT(picture), kBoundPage,
                    GSIZE_TO_POINTER(page ? gsize(*page) + 1 : gsize(0)));
}

bool shows_page(GtkPicture* picture, std::uint32_t page) {
  return GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(picture), kBoundPage)) == gsize(page) + 1;
}

// Relies on setup_rail_row putting the picture first in the row's box; with another widget first,
// the row counts as having no picture.
GtkPicture* row_picture(GtkListItem* item) {
  GtkWidget* box = gtk_list_item_get_child(item);
  GtkWidget* first = box ? gtk_widget_get_first_child(box) : nullptr;
  return first && GTK_IS_PICTURE(first) ? GTK_PICTURE(first) : nullptr;
}

// The task holds the requesting row's picture across its awaits.
task::Task<void> load_thumbnail(WeakView weak, std::uint64_t epoch,
                                ui::ObjectRef<GtkPicture> requested, std::uint32_t page,
                                task::Receiver<engine::RenderReply> rx) {
  auto awaiting = engine::render_page_reply(std::move(rx));
  engine::RenderReply reply = co_await awaiting;
  // Only a weak reference is held across the await, so a pending render does not keep a closed
  // view alive.
  ViewPtr view = view_from(weak);
  // A load since the request emptied the jobs; the reply is of old content.
  if (!view || view->content_epoch != epoch) co_return;
  DocumentView& v = *view;
  // The job is removed whatever the reply holds, so a page whose render failed can be asked for
  // again by a later refresh.
  ui::ObjectRef<GtkPicture> latest;  // taken from the job
  if (auto it = v.thumbnail_jobs.find(page); it != v.thumbnail_jobs.end()) {
    latest = std::move(it->second.picture);
    v.thumbnail_jobs.erase(it);
  }
  if (auto* rendered = std::get_if<engine::RenderedPage>(&reply)) {
    GdkTexture* texture = canvas::texture_from(std::move(*rendered));
    // The cache entry keeps the texture alive, which is why the raw pointer can still be used
    // below.
    v.thumbnails[page] = ui::ObjectRef<GdkTexture>(texture);
    // The job's picture comes first because request_thumbnail may have redirected it to a newer
    // row. With no job left, the requesting picture takes the image only if it still shows the
    // page: asked for page 3 and since rebound to page 9, it holds 10 where 4 is expected and is
    // left as it is.
    if (latest.get() != nullptr) {
      gtk_picture_set_paintable(latest.get(), GDK_PAINTABLE(texture));
    } else if (shows_page(requested.get(), page)) {
      gtk_picture_set_paintable(requested.get(), GDK_PAINTABLE(texture));
    }
  }
}

// Keeps at most one job per page. Callers are refresh_thumbnails, for rows in view, and
// show_page_in_row, for a page already being rendered.
void request_thumbnail(const ViewPtr& view, std::uint32_t page, GtkPicture* picture) {
  DocumentView& v = *view;
  if (auto it = v.thumbnail_jobs.find(page); it != v.thumbnail_jobs.end()) {
    // Already in flight: its image goes to the row bound last.
    if (it->second.picture.get() != picture) {
      it->second.picture = ui::ObjectRef<GtkPicture>::share(picture);
    }
    return;
  }
  const int factor = v.root ? gtk_widget_get_scale_factor(v.root) : 1;
  const std::optional<float> scale = thumbnail_scale(page_size_at(v, page), factor);
  // Leaving before the job is recorded matters: a job without a render behind it would block later
  // requests for this page.
  if (!scale) return;
  engine::CancelFlag cancel;
  // Recorded before the task is spawned, since load_thumbnail looks the job up when the reply
  // arrives. The render gets the same cancel flag, so a refresh or an unbind can stop it through
  // the job.
  v.thumbnail_jobs.emplace(page, ThumbnailJob{cancel, ui::ObjectRef<GtkPicture>::share(picture)});
  auto rx = engine::render_page(v.engine, v.id, page, std::nullopt, engine::JobPriority::Low,
                                *scale, cancel);
  // The epoch is taken now, at the request, so that load_thumbnail can tell a reply for replaced
  // content by comparing it with the view's later value.
  task::spawn(load_thumbnail(view, v.content_epoch, ui::ObjectRef<GtkPicture>::share(picture), page,
                             std::move(rx)));
}

// The rows bound now, beside the view on the rail's list: which of them
// are in view is looked at after a frame that may have moved them.
struct RailRows {
  // Every bound row's picture and its page; unbind removes each.
  std::unordered_map<GtkPicture*, std::uint32_t> bound;
  bool quiet = false;  // the selection is emptied by a load, not by the user
  // Set by binding, scrolling and resizing, cleared by refresh_thumbnails. Many marks within one
  // frame cost a single pass.
  bool dirty = false;
  // Keeps canvas_asked from queuing a second callback on the canvas while one is still pending.
  bool waiting_for_canvas = false;
  GdkFrameClock* clock = nullptr;  // held and watched while the list is realized
  gulong painted = 0;
  // Referenced like the clock, so its handlers can still be disconnected if the list has let go of
  // it.
  GtkAdjustment* scroll = nullptr;
  gulong scrolled = 0;
  gulong resized = 0;

  RailRows() = default;
  // A copy would disconnect the same handlers and drop the same references a second time in its
  // destructor.
  RailRows(const RailRows&) = delete;
  RailRows& operator=(const RailRows&) = delete;
  ~RailRows() { unwatch(); }
  // May be called repeatedly: the pointers are cleared at the end, so a second call does nothing.
  // It runs before each new watch, on unrealize and from the destructor.
  void unwatch() {
    if (clock != nullptr) {
      g_signal_handler_disconnect(clock, painted);
      g_object_unref(clock);
    }
    if (scroll != nullptr) {
      g_signal_handler_disconnect(scroll, scrolled);
      g_signal_handler_disconnect(scroll, resized);
      g_object_unref(scroll);
    }
    clock = nullptr;
    scroll = nullptr;
  }
};

constexpr const char* kRailRows = "zv-rail-rows";

// Needs a non-null rail_view. The record is created on first use and belongs to the list widget,
// so it is deleted with the widget and not with the view.
RailRows& rail_rows(const DocumentView& v) {
  auto* rows = static_cast<RailRows*>(g_object_get_data(G_OBJECT(v.rail_view), kRailRows));
  if (rows == nullptr) {
    rows = new RailRows;
    g_object_set_data_full(G_OBJECT(v.rail_view), kRailRows, rows,
                           [](gpointer p) { delete static_cast<RailRows*>(p); });
  }
  return *rows;
}

// Where a bound picture stands in the list that shows it.
RailRow rail_row_of(GtkPicture* picture, std::uint32_t page) {
  // The row starts as not shown and stays so when its picture has no list, is unmapped or has no
  // computable bounds.
  RailRow row{page, 0, 0, 0, false};
  GtkWidget* w = GTK_WIDGET(picture);
  GtkWidget* list = gtk_widget_get_ancestor(w, GTK_TYPE_LIST_VIEW);
  graphene_rect_t bounds;
  if (list == nullptr || !gtk_widget_get_mapped(w) ||
      !gtk_widget_compute_bounds(w, list, &bounds)) {
    return row;
  }
  // Relative to the list, which scrolls its rows itself, so it can be negative: a top of -50 with
  // a height of 120 leaves 70 pixels below the list's upper edge.
  row.top = bounds.origin.y;
  row.height = bounds.size.height;
  row.view_height = gtk_widget_get_height(list);
  row.shown = true;
  return row;
}

void refresh_thumbnails(const ViewPtr& view);

// Thumbnails queue behind the canvas's first renders of the content.
bool canvas_asked(const ViewPtr& view) {
  DocumentView& v = *view;
  // Without a canvas there is nothing to wait for, so thumbnails may start at once.
  if (v.canvas == nullptr || canvas::drawn_since_load(v.canvas)) return true;
  RailRows& rows = rail_rows(v);
  if (!rows.waiting_for_canvas) {
    rows.waiting_for_canvas = true;
    // The callback holds the view weakly. It clears the flag before refreshing, because that
    // refresh may come back here and need to register again.
    canvas::when_drawn(v.canvas, [weak = WeakView(view)] {
      if (ViewPtr v = view_from(weak)) {
        rail_rows(*v).waiting_for_canvas = false;
        refresh_thumbnails(v);
      }
    });
  }
  return false;
}

// Starts the renders of the rows in view and cancels those of rows that
// left it.
void refresh_thumbnails(const ViewPtr& view) {
  DocumentView& v = *view;
  RailRows& rows = rail_rows(v);
  // Cleared before the work, so a mark made during the pass leads to another pass after a later
  // frame.
  rows.dirty = false;
  std::vector<RailRow> placed;
  // More than one picture can be bound to the same page at a time, so one must be chosen to
  // receive the render.
  std::unordered_map<std::uint32_t, GtkPicture*> topmost;
  placed.reserve(rows.bound.size());
  for (const auto& [picture, page] : rows.bound) {
    placed.push_back(rail_row_of(picture, page));
    const RailRow& row = placed.back();
    if (!row_in_view(row)) continue;
    auto [it, fresh] = topmost.emplace(page, picture);
    // The bound map has no useful order, so positions decide: with page 4 in view at tops of 30
    // and -80, the picture at -80 is kept.
    if (!fresh && row.top < rail_row_of(it->second, page).top) it->second = picture;
  }
  std::vector<std::uint32_t> flying;
  for (const auto& [page, job] : v.thumbnail_jobs) flying.push_back(page);
  // With no row in view the canvas is not consulted, so no callback is left waiting on it for
  // nothing.
  const bool asked = topmost.empty() || canvas_asked(view);
  const ThumbnailWork work = thumbnail_work(
      placed, asked, [&](std::uint32_t p) { return v.thumbnails.contains(p); }, flying);
  for (std::uint32_t page : work.cancel) {
    auto it = v.thumbnail_jobs.find(page);
    if (it == v.thumbnail_jobs.end()) continue;
    // The flag is raised before the erase drops the job. If the render finishes anyway,
    // load_thumbnail finds no job and falls back to checking what the requesting picture shows.
    it->second.cancel.cancel();
    v.thumbnail_jobs.erase(it);
  }
  // The at() call throws for a page that has no picture, so thumbnail_work may only request pages
  // that passed row_in_view above.
  for (std::uint32_t page : work.request) request_thumbnail(view, page, topmost.at(page));
}

// Runs on every realize, as a list may be given another frame clock then. The old handlers go
// first so that none is connected twice.
void watch_rail(const ViewPtr& view, GtkWidget* list) {
  RailRows& rows = rail_rows(*view);
  rows.unwatch();
  rows.clock = gtk_widget_get_frame_clock(list);
  if (rows.clock != nullptr) {
    g_object_ref(rows.clock);
    // After the paint the layout of the frame is settled, so the bounds that rail_row_of reads are
    // current.
    rows.painted =
        ui::connect(rows.clock, "after-paint", view, [](const ViewPtr& v, GdkFrameClock*) {
          if (rail_rows(*v).dirty) refresh_thumbnails(v);
        });
  }
  rows.scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(list));
  if (rows.scroll != nullptr) {
    g_object_ref(rows.scroll);
    const auto mark = [](const ViewPtr& v, GtkAdjustment*) { rail_rows(*v).dirty = true; };
    // "value-changed" reports scrolling, while "changed" reports new limits or a new page size, as
    // when the list is resized or its content grows. Both can bring rows into view.
    rows.scrolled = ui::connect(rows.scroll, "value-changed", view, mark);
    rows.resized = ui::connect(rows.scroll, "changed", view, mark);
  }
  // Makes the first frame after realizing look for rows in view even if nothing scrolls.
  rows.dirty = true;
}

// The order of the widgets is a contract: row_picture takes the box's first child, and
// bind_rail_row takes the picture's next sibling as the label.
void setup_rail_row(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_margin_top(box, 6);
  gtk_widget_set_margin_bottom(box, 6);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  GtkWidget* picture = gtk_picture_new();
  gtk_widget_set_size_request(picture, static_cast<int>(kThumbnailWidth), kThumbnailDefaultHeight);
  // Lets the picture be smaller than its texture, so an image rendered with more pixels for a high
  // scale factor does not widen the row.
  gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
  gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_CONTAIN);
  gtk_widget_add_css_class(picture, "zv-thumb");
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_widget_add_css_class(label, "caption");
  gtk_widget_add_css_class(label, "dim-label");
  gtk_box_append(GTK_BOX(box), picture);
  gtk_box_append(GTK_BOX(box), label);
  gtk_list_item_set_child(item, box);
}

// A row's picture takes its page's size and thumbnail, or waits for it.
void show_page_in_row(const ViewPtr& view, GtkPicture* picture, std::uint32_t page) {
  // Serves both a fresh bind and fill_rail, which calls it for rows that stay bound while the
  // content under them changes.
  DocumentView& v = *view;
  gtk_widget_set_size_request(GTK_WIDGET(picture), static_cast<int>(kThumbnailWidth),
                              thumbnail_height_request(page_size_at(v, page)));
  // The page is recorded twice for two readers: on the picture for replies that come later, and in
  // the bound map for the next refresh.
  set_bound_page(picture, page);
  RailRows& rows = rail_rows(v);
  rows.bound[picture] = page;
  rows.dirty = true;
  if (auto it = v.thumbnails.find(page); it != v.thumbnails.end()) {
    gtk_picture_set_paintable(picture, GDK_PAINTABLE(it->second.get()));
    return;
  }
  // Rows are recycled, so without this the picture would go on showing the page it had before
  // until the render arrives.
  gtk_picture_set_paintable(picture, nullptr);
  // A render on its way goes to the row bound last; otherwise the row asks
  // once it is in view.
  if (auto it = v.thumbnail_jobs.find(page); it != v.thumbnail_jobs.end()) {
    request_thumbnail(view, page, picture);
  }
}

void bind_rail_row(const ViewPtr& view, GtkSignalListItemFactory*, GtkListItem* item) {
  const std::optional<std::uint32_t> page = item_page(item);
  GtkPicture* picture = row_picture(item);
  if (!page || picture == nullptr) return;
  DocumentView& v = *view;
  GtkWidget* box = gtk_list_item_get_child(item);
  GtkWidget* label = gtk_widget_get_next_sibling(GTK_WIDGET(picture));
  // Widened before adding one, so the largest 32-bit index cannot wrap to 0. Index 4 is shown and
  // spoken as page 5.
  const std::uint64_t number = std::uint64_t(*page) + 1;
  if (label != nullptr && GTK_IS_LABEL(label)) {
    gtk_label_set_text(GTK_LABEL(label), std::to_string(number).c_str());
  }
  // GTK 4.8 list items are not accessible themselves; the row's box speaks.
  const std::string spoken =
      i18n::fill_placeholders(i18n::tr("rail.pageLabel"), {number, v.opened.page_count});
  ui::set_accessible_label(box, spoken);
  show_page_in_row(view, picture, *page);
}

void unbind_rail_row(const ViewPtr& view, GtkSignalListItemFactory*, GtkListItem* item) {
  const std::optional<std::uint32_t> page = item_page(item);
  GtkPicture* picture = row_picture(item);
  // The record is dropped even if the item's page cannot be read; otherwise a refresh would keep
  // placing a picture that no longer stands for a page.
  if (picture != nullptr) {
    set_bound_page(picture, std::nullopt);
    rail_rows(*view).bound.erase(picture);
  }
  if (!page || picture == nullptr) return;
  auto it = view->thumbnail_jobs.find(*page);
  // Another row bound to the page since still waits for the image.
  if (it == view->thumbnail_jobs.end() || it->second.picture.get() != picture) return;
  // The job still names this picture, so no other row has taken it over and the render can be
  // stopped.
  it->second.cancel.cancel();
  view->thumbnail_jobs.erase(it);
}

void on_rail_selection_changed(const ViewPtr& view, GtkSelectionModel*, guint, guint) {
  // fill_rail empties the selection during a load; reacting to that would run the selection hooks
  // for a change the user did not make.
  if (view->rail_view != nullptr && rail_rows(*view).quiet) return;
  const std::vector<std::uint32_t> pages = selected_pages(*view);
  // Only a single selected page moves the canvas; an empty or multiple selection leaves it where
  // it is. The hooks and the page status follow in either case.
  if (pages.size() == 1 && view->canvas != nullptr) {
    canvas::scroll_to_page(view->canvas, pages.front());
  }
  run_refresh_hooks(view->selection_hooks);
  refresh_page_status(view);
}

// List positions and page indices are the same numbers, because fill_rail gives one row per page
// in order.
bool is_selected(const DocumentView& v, std::uint32_t page) {
  return gtk_selection_model_is_selected(GTK_SELECTION_MODEL(v.rail_selection), page);
}

void select_alone(const DocumentView& v, std::uint32_t page) {
  gtk_selection_model_select_item(GTK_SELECTION_MODEL(v.rail_selection), page, TRUE);
}

std::int32_t to_i32(double value) {
  return canvas::trunc_i32(value);
}

// A press on an unselected page selects it alone, while a press inside the selection keeps it, so
// the menu can act on several pages. Off the pages the selection stays and the menu still opens.
void on_rail_context_press(const ViewPtr& view, GtkGestureClick*, int, double x, double y) {
  if (auto page = rail_page_at(*view, x, y); page && !is_selected(*view, *page)) {
    select_alone(*view, *page);
  }
  if (view->rail_menu == nullptr) return;
  const GdkRectangle at{to_i32(x), to_i32(y), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(view->rail_menu), &at);
  gtk_popover_popup(GTK_POPOVER(view->rail_menu));
}

// The menu opens on the press and takes its release, so GTK never takes the
// pressed look back from the row under the pointer and the widgets around
// it: the row would stay shaded like a selected one.
void release_pressed_rows(GtkPopover*, gpointer list) {
  for (GtkWidget* row = gtk_widget_get_first_child(GTK_WIDGET(list)); row;
       row = gtk_widget_get_next_sibling(row)) {
    gtk_widget_unset_state_flags(row, GTK_STATE_FLAG_ACTIVE);
  }
  // Starts at the list itself and climbs to the top-level widget, which the loop over the rows
  // does not reach.
  for (GtkWidget* w = GTK_WIDGET(list); w; w = gtk_widget_get_parent(w)) {
    gtk_widget_unset_state_flags(w, GTK_STATE_FLAG_ACTIVE);
  }
}

gboolean on_rail_key_pressed(const ViewPtr& view, GtkEventControllerKey*, guint keyval, guint,
                             GdkModifierType) {
  // Returning FALSE passes other keys on, so the list's own keyboard navigation keeps working.
  if (keyval != GDK_KEY_BackSpace && keyval != GDK_KEY_KP_Delete && keyval != GDK_KEY_Delete) {
    return FALSE;
  }
  delete_selected_pages(view);
  return TRUE;
}

GdkContentProvider* prepare_rail_drag(const ViewPtr& view, GtkDragSource*, double x, double y) {
  const std::optional<std::uint32_t> page = rail_page_at(*view, x, y);
  // Without a content provider GTK starts no drag, so the space between and below rows cannot be
  // dragged.
  if (!page) return nullptr;
  // The drop moves the selection and does not read the dragged string, so the page under the
  // pointer has to be selected before the drag begins.
  if (!is_selected(*view, *page)) select_alone(*view, *page);
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  g_value_set_string(&value, std::to_string(*page).c_str());
  GdkContentProvider* provider = gdk_content_provider_new_for_value(&value);
  // The provider holds its own copy of the value, so the local one can be released.
  g_value_unset(&value);
  return provider;
}

// Only the drag this rail's own source started may move pages: a string
// from another program or another tab's rail names pages of nothing here.
gboolean accept_rail_drop(GtkDropTarget*, GdkDrop* drop, gpointer source) {
  GdkDrag* ours = gtk_drag_source_get_drag(GTK_DRAG_SOURCE(source));
  // The null test is needed besides the comparison: for a drag from another program
  // gdk_drop_get_drag gives null, which would equal the null of a source with no drag running.
  if (ours == nullptr || gdk_drop_get_drag(drop) != ours) return FALSE;
  return (gdk_drop_get_actions(drop) & GDK_ACTION_MOVE) != 0 &&
         gdk_content_formats_contain_gtype(gdk_drop_get_formats(drop), G_TYPE_STRING);
}

gboolean on_rail_drop(const ViewPtr& view, GtkDropTarget*, const GValue*, double x, double y) {
  std::optional<std::uint32_t> target = rail_page_at(*view, x, y);
  // A drop off the rows counts as a drop on the last page: index 9 of 10. The test for zero pages
  // keeps the unsigned subtraction from wrapping.
  if (!target) target = view->opened.page_count > 0 ? view->opened.page_count - 1 : 0;
  move_selected_pages(view, MoveDirection::ToTarget, *target);
  return TRUE;
}

void connect_thumbnails(const ViewPtr& view) {
  DocumentView& v = *view;
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(setup_rail_row), nullptr);
  ui::connect(factory, "bind", view, bind_rail_row);
  ui::connect(factory, "unbind", view, unbind_rail_row);
  gtk_list_view_set_factory(GTK_LIST_VIEW(v.rail_view), factory);
  // The list holds its own reference to the factory.
  g_object_unref(factory);
  ui::connect(v.rail_view, "realize", view, watch_rail);
  // Not through the view: a list unrealized after its view is gone lets go too.
  g_signal_connect(v.rail_view, "unrealize", G_CALLBACK(+[](GtkWidget* list, gpointer) {
                     auto* rows =
                         static_cast<RailRows*>(g_object_get_data(G_OBJECT(list), kRailRows));
                     if (rows != nullptr) rows->unwatch();
                   }),
                   nullptr);
  // If the list was realized before the connection above, its signal has already passed and the
  // watch must be started by hand.
  if (gtk_widget_get_realized(v.rail_view)) watch_rail(view, v.rail_view);

  ui::connect(v.rail_selection, "selection-changed", view, on_rail_selection_changed);

  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
  ui::connect(click, "pressed", view, on_rail_context_press);
  if (v.rail_menu != nullptr) {
    g_signal_connect(v.rail_menu, "closed", G_CALLBACK(release_pressed_rows), v.rail_view);
  }
  // The widget takes ownership of a controller added to it, which is why the controllers here are
  // not unreferenced.
  gtk_widget_add_controller(v.rail_view, GTK_EVENT_CONTROLLER(click));

  GtkEventController* keys = gtk_event_controller_key_new();
  ui::connect(keys, "key-pressed", view, on_rail_key_pressed);
  gtk_widget_add_controller(v.rail_view, keys);

  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_MOVE);
  // The rows claim every press for selecting; the drag sees it first.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(source), GTK_PHASE_CAPTURE);
  ui::connect(source, "prepare", view, prepare_rail_drag);
  gtk_widget_add_controller(v.rail_view, GTK_EVENT_CONTROLLER(source));

  GtkDropTarget* target = gtk_drop_target_new(G_TYPE_STRING, GDK_ACTION_MOVE);
  // Both controllers live as long as the list; the source outlives no drop.
  g_signal_connect(target, "accept", G_CALLBACK(accept_rail_drop), source);
  ui::connect(target, "drop", view, on_rail_drop);
  gtk_widget_add_controller(v.rail_view, GTK_EVENT_CONTROLLER(target));
}

// ---- outline ----

GListModel* outline_children(gpointer item, gpointer) {
  const engine::OutlineItem* entry = outline_item_of(item);
  // Null tells the tree model that the entry is a leaf, so its row gets no expander arrow.
  if (entry == nullptr || entry->children.empty()) return nullptr;
  GListStore* store = g_list_store_new(zv_outline_entry_get_type());
  for (const engine::OutlineItem& child : entry->children) {
    GObject* object = new_outline_entry(child);
    g_list_store_append(store, object);
    g_object_unref(object);
  }
  // The reference to the new store passes to the tree model that asked for it.
  return G_LIST_MODEL(store);
}

void setup_outline_row(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  GtkWidget* expander = gtk_tree_expander_new();
  gtk_tree_expander_set_child(GTK_TREE_EXPANDER(expander), label);
  gtk_list_item_set_child(item, expander);
}

void bind_outline_row(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
  GtkWidget* expander = gtk_list_item_get_child(item);
  GObject* row = static_cast<GObject*>(gtk_list_item_get_item(item));
  if (expander == nullptr || row == nullptr || !GTK_IS_TREE_LIST_ROW(row)) return;
  // The expander takes the indentation and the open state from the tree row, so it needs the row
  // itself and not the outline entry inside.
  gtk_tree_expander_set_list_row(GTK_TREE_EXPANDER(expander), GTK_TREE_LIST_ROW(row));
  // This call returns a new reference, released at the end. The entry is borrowed from the object,
  // so the title must be set on the label before then.
  gpointer object = gtk_tree_list_row_get_item(GTK_TREE_LIST_ROW(row));
  const engine::OutlineItem* entry = outline_item_of(object);
  GtkWidget* label = gtk_tree_expander_get_child(GTK_TREE_EXPANDER(expander));
  if (entry != nullptr && label != nullptr) {
    // A document's titles are plain text, never markup.
    gtk_label_set_text(GTK_LABEL(label), entry->title.c_str());
    gtk_widget_set_tooltip_text(label, entry->title.c_str());
  }
  if (object != nullptr) g_object_unref(object);
}

void on_outline_activate(const ViewPtr& view, GtkListView* list, guint position) {
  // The position counts the rows visible in the partly expanded tree, not the entries of the
  // outline store, so it must be looked up in the list's own model.
  GListModel* model = G_LIST_MODEL(gtk_list_view_get_model(list));
  auto* row = static_cast<GObject*>(g_list_model_get_item(model, position));
  if (row == nullptr) return;
  std::optional<std::uint32_t> page;
  std::optional<float> top;
  if (GTK_IS_TREE_LIST_ROW(row)) {
    gpointer object = gtk_tree_list_row_get_item(GTK_TREE_LIST_ROW(row));
    if (const engine::OutlineItem* entry = outline_item_of(object)) {
      // Page and top are copied out because the entry may go away with the references released
      // below.
      page = entry->page;
      top = entry->top;
    }
    if (object != nullptr) g_object_unref(object);
  }
  g_object_unref(row);
  // An entry without a target page can be activated but leaves canvas and status alone.
  if (!page) return;
  if (view->canvas != nullptr) canvas::scroll_to_page(view->canvas, *page, top);
  refresh_page_status(view);
}

void build_outline(const ViewPtr& view) {
  DocumentView& v = *view;
  // The tree model takes over the store reference it is given, so an extra one is made for the
  // view to keep its own. The first FALSE makes the items GtkTreeListRow objects, which the bind
  // and activate handlers expect; the second leaves branches closed at first.
  GtkTreeListModel* tree =
      gtk_tree_list_model_new(G_LIST_MODEL(g_object_ref(v.outline_store)), FALSE, FALSE,
                              outline_children, nullptr, nullptr);
  GtkSingleSelection* selection = gtk_single_selection_new(G_LIST_MODEL(tree));
  // Without this GTK would select the first entry by itself as soon as the outline is filled.
  gtk_single_selection_set_autoselect(selection, FALSE);
  gtk_single_selection_set_can_unselect(selection, TRUE);
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(setup_outline_row), nullptr);
  g_signal_connect(factory, "bind", G_CALLBACK(bind_outline_row), nullptr);
  GtkWidget* list = gtk_list_view_new(GTK_SELECTION_MODEL(selection), factory);
  gtk_list_view_set_single_click_activate(GTK_LIST_VIEW(list), TRUE);
  gtk_widget_add_css_class(list, "navigation-sidebar");
  ui::set_accessible_label(list, ui::tr("rail.outline"));
  ui::connect(list, "activate", view, on_outline_activate);
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand(scroller, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list);

  GtkWidget* empty = gtk_label_new(ui::tr("outline.empty").c_str());
  gtk_label_set_wrap(GTK_LABEL(empty), TRUE);
  gtk_label_set_justify(GTK_LABEL(empty), GTK_JUSTIFY_CENTER);
  gtk_widget_add_css_class(empty, "dim-label");
  gtk_widget_set_margin_start(empty, 12);
  gtk_widget_set_margin_end(empty, 12);

  // fill_outline switches between the two children by these names, so they must stay the same in
  // both places.
  gtk_stack_add_named(GTK_STACK(v.outline_stack), scroller, "tree");
  gtk_stack_add_named(GTK_STACK(v.outline_stack), empty, "empty");
}

}  // namespace

// The halves are independent: a view lacking the widgets of one still gets the other.
void connect_rail(const ViewPtr& view) {
  if (view->rail_view != nullptr && view->rail_selection != nullptr) connect_thumbnails(view);
  if (view->outline_store != nullptr && view->outline_stack != nullptr) build_outline(view);
}

void fill_outline(const ViewPtr& view, const std::vector<engine::OutlineItem>& outline) {
  DocumentView& v = *view;
  if (v.outline_store != nullptr) {
    // The store is emptied and refilled in place, since the tree model built in build_outline goes
    // on watching this same object.
    g_list_store_remove_all(v.outline_store);
    for (const engine::OutlineItem& item : outline) {
      GObject* object = new_outline_entry(item);
      g_list_store_append(v.outline_store, object);
      g_object_unref(object);
    }
  }
  if (v.outline_stack != nullptr) {
    gtk_stack_set_visible_child_name(GTK_STACK(v.outline_stack),
                                     outline.empty() ? "empty" : "tree");
  }
}

void fill_rail(const ViewPtr& view) {
  DocumentView& v = *view;
  if (v.rail_model == nullptr) return;
  const std::uint32_t page_count = v.opened.page_count;
  const guint old = g_list_model_get_n_items(G_LIST_MODEL(v.rail_model));
  // Rows are named by their index, so the first pages the old and the new
  // content share keep their rows, which take the new content in place; only
  // the rows past them are spliced. As a splice of every row would, the
  // selection is emptied without a word to the selection's listeners, and
  // the list keeps its scroll.
  const guint kept =
      v.rail_view != nullptr && v.rail_selection != nullptr ? std::min<guint>(old, page_count) : 0;
  // From 10 rows to 7 pages, 7 rows are kept and 3 removed; from 5 to 8, 5 are kept and rows "5",
  // "6" and "7" added. Without a list or a selection nothing is kept and the splice replaces every
  // row.
  if (kept > 0) {
    RailRows& rows = rail_rows(v);
    // The unselect signals its listeners before it returns, so the flag only has to hold around
    // this one call.
    rows.quiet = true;
    gtk_selection_model_unselect_all(GTK_SELECTION_MODEL(v.rail_selection));
    rows.quiet = false;
    // show_page_in_row writes to the bound map, so the loop runs over a copy.
    const std::unordered_map<GtkPicture*, std::uint32_t> bound = rows.bound;
    for (const auto& [picture, page] : bound) {
      // A cached texture is shown at once, so the cache must be rid of the old content before
      // fill_rail is called, or kept rows would show old pages.
      if (page < kept) show_page_in_row(view, picture, page);
    }
  }
  if (kept == old && kept == page_count) return;
  std::vector<std::string> names;
  names.reserve(page_count - kept);
  for (std::uint32_t i = kept; i < page_count; ++i) names.push_back(std::to_string(i));
  std::vector<const char*> items;
  items.reserve(names.size() + 1);
  // These pointers borrow from the names, so they are taken only once that vector is complete. The
  // splice copies the strings, and the null added last marks the end of the array.
  for (const auto& n : names) items.push_back(n.c_str());
  items.push_back(nullptr);
  gtk_string_list_splice(v.rail_model, kept, old - kept, items.data());
}

std::vector<std::uint32_t> selected_pages(const DocumentView& view) {
  std::vector<std::uint32_t> out;
  if (view.rail_selection == nullptr) return out;
  GtkBitset* set = gtk_selection_model_get_selection(GTK_SELECTION_MODEL(view.rail_selection));
  GtkBitsetIter iter;
  guint value = 0;
  // A bitset is walked in ascending order, so the pages come out sorted and without duplicates. An
  // empty set never enters the loop.
  for (bool more = gtk_bitset_iter_init_first(&iter, set, &value); more;
       more = gtk_bitset_iter_next(&iter, &value)) {
    out.push_back(value);
  }
  gtk_bitset_unref(set);
  return out;
}

void select_pages(const DocumentView& view, std::span<const std::uint32_t> pages) {
  if (view.rail_selection == nullptr) return;
  GtkBitset* chosen = gtk_bitset_new_empty();
  for (std::uint32_t p : pages) gtk_bitset_add(chosen, p);
  GtkBitset* all =
      gtk_bitset_new_range(0, g_list_model_get_n_items(G_LIST_MODEL(view.rail_selection)));
  // The mask covers all the rows, so those not chosen are unselected in the same change; an empty
  // span therefore clears the selection. Unlike in fill_rail, the listeners hear of it.
  gtk_selection_model_set_selection(GTK_SELECTION_MODEL(view.rail_selection), chosen, all);
  gtk_bitset_unref(chosen);
  gtk_bitset_unref(all);
}

std::optional<std::uint32_t> rail_page_at(const DocumentView& view, double x, double y) {
  if (view.rail_view == nullptr) return std::nullopt;
  // The pick gives the innermost widget, such as a picture or label. The climb then stops at the
  // list's direct child, which is the whole row; if the list itself was hit, it runs out of
  // parents and gives no page.
  GtkWidget* w = gtk_widget_pick(view.rail_view, x, y, GTK_PICK_DEFAULT);
  while (w != nullptr && gtk_widget_get_parent(w) != view.rail_view) w = gtk_widget_get_parent(w);
  if (w == nullptr) return std::nullopt;
  GtkLabel* label = ui::first_label(w);
  if (label == nullptr) return std::nullopt;
  const std::optional<std::uint32_t> number = parse_page_number(gtk_label_get_text(label));
  // The label counts from one, so "5" gives index 4. A zero is refused because subtracting one
  // would wrap to the largest index.
  if (!number || *number == 0) return std::nullopt;
  return *number - 1;
}

std::uint64_t thumbnail_cache_bytes(const DocumentView& view) {
  std::uint64_t total = 0;
  for (const auto& [page, texture] : view.thumbnails) {
    // Counts four bytes per pixel, so a texture of 200 by 280 adds 224000. Widening both sides
    // first keeps the product from overflowing an int.
    total += std::uint64_t(gdk_texture_get_width(texture.get())) *
             std::uint64_t(gdk_texture_get_height(texture.get())) * 4;
  }
  return total;
}

}  // namespace zv::document
