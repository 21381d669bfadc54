// The widget tree of one document tab and its wiring: toolbar, annotation
// bar, search bar, rail, canvas, reading-mode exit button, toasts and the
// slot of the tools sidebar. Every handler holds a weak reference to the view.
#include <adwaita.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "zvapp/document/actions.h"
#include "zvapp/document/annotations.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/navigation.h"
#include "zvapp/document/pointer.h"
#include "zvapp/document/rail.h"
#include "zvapp/document/search.h"
#include "zvapp/document/text.h"
#include "zvapp/document/view.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/view/actions.h"
#include "zvlogic/view/navigation.h"

namespace zv::document {
namespace {

using ui::append_item;
using ui::append_section;
using ui::append_target;
using ui::context_menu;
using ui::flat_toggle;
using ui::menu_button;
using ui::set_accessible_label;
using ui::spacer;
using ui::tr;

// The two cells of the canvas controllers: the last pointer position and
// the zoom at the start of a pinch.
struct CanvasCells {
  // Written by a motion controller and read by the scroll handler.
  PointerCell pointer;
  // The zoom that a pinch's scale refers to, taken again at each "begin".
  double pinch_begin = 1.0;
};
using CellsPtr = std::shared_ptr<CanvasCells>;

// Converts a pointer coordinate for GDK. Casting a double outside the int range is undefined, and
// clamping lets NaN through, so NaN becomes 0 first. Thus 120.7 gives 120 and 3e9 gives
// 2147483647.
int to_int32(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<int>(std::clamp(v, lo, hi));
}

GMenu* zoom_menu() {
  GMenu* menu = g_menu_new();
  GMenu* fits = g_menu_new();
  append_item(fits, tr("view.fitWidth"), "doc.fit-width");
  append_item(fits, tr("view.fitWindow"), "doc.fit-page");
  append_item(fits, tr("view.actualSize"), "doc.zoom-actual");
  append_section(menu, fits);
  GMenu* steps = g_menu_new();
  for (std::uint32_t percent : kZoomMenuPercents) {
    // The target's variant type must be the parameter type of the action, here uint32; GTK does
    // not activate an item whose type differs.
    append_target(steps, percent_text(percent), "doc.zoom-to", g_variant_new_uint32(percent));
  }
  append_section(menu, steps);
  return menu;
}

GMenu* mode_menu() {
  GMenu* menu = g_menu_new();
  GMenu* modes = g_menu_new();
  // Each pair is a translation key and the untranslated target sent to "doc.mode". The second
  // strings are identifiers shared with that action, so a change here needs the same change there.
  const std::array<std::pair<const char*, const char*>, 4> entries = {{
      {"view.mode.singlePage", "single"},
      {"view.mode.continuous", "continuous"},
      {"view.mode.twoUp", "two-up"},
      {"view.mode.twoUpContinuous", "two-up-continuous"},
  }};
  for (const auto& [key, state] : entries) {
    append_target(modes, tr(key), "doc.mode", g_variant_new_string(state));
  }
  append_section(menu, modes);
  GMenu* cover = g_menu_new();
  append_item(cover, tr("view.coverPage"), "doc.cover");
  append_section(menu, cover);
  return menu;
}

// The items name actions and carry no page numbers, so the actions have to find the affected pages
// themselves when they run.
GMenu* rail_menu() {
  GMenu* menu = g_menu_new();
  GMenu* edit = g_menu_new();
  append_item(edit, tr("Borrar páginas seleccionadas"), "doc.delete-pages");
  append_item(edit, tr("Extraer páginas seleccionadas"), "doc.extract-pages");
  append_section(menu, edit);
  GMenu* move = g_menu_new();
  append_item(move, tr("rail.moveToStart"), "doc.move-start");
  append_item(move, tr("rail.moveUp"), "doc.move-up");
  append_item(move, tr("rail.moveDown"), "doc.move-down");
  append_item(move, tr("rail.moveToEnd"), "doc.move-end");
  append_section(menu, move);
  return menu;
}

GMenu* canvas_menu() {
  // Our own text, so the item follows the language the program chose even
  // where that is not the system's.
  GMenu* menu = g_menu_new();
  append_item(menu, tr("view.copy"), "doc.copy");
  return menu;
}

GtkWidget* vertical_separator() {
  return gtk_separator_new(GTK_ORIENTATION_VERTICAL);
}

// 1. Canvas, its scrolled window, the toolbar and its two menus.
GtkWidget* build_canvas(DocumentView& v) {
  v.canvas = canvas::create();
  // The cursor at the start; `annot::update_cursor` is called when the mode or tool changes.
  gtk_widget_set_cursor_from_name(v.canvas, "text");
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_widget_set_hexpand(scroller, TRUE);
  gtk_widget_set_vexpand(scroller, TRUE);
  gtk_widget_add_css_class(scroller, "zv-viewer");
  // `connect_canvas` later asks for the canvas's parent. GTK makes that this window for a
  // scrollable child, but puts a viewport in between for any other.
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), v.canvas);
  return scroller;
}

// Builds the bar and returns the search toggle, which is not kept in the view because just
// `build_search` needs it. Most buttons carry an action name instead of a handler. GTK looks up
// the "doc." prefix along the parents, so the bar can be built before `add_actions` puts the group
// on the root box.
GtkWidget* build_toolbar(DocumentView& v) {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_widget_add_css_class(bar, "toolbar");
  gtk_widget_add_css_class(bar, "zv-doc-toolbar");
  auto add = [bar](GtkWidget* w) { gtk_box_append(GTK_BOX(bar), w); };

  add(ui::flat_icon_button("zoom-out-symbolic", tr("view.zoomOut"), "doc.zoom-out"));
  v.zoom_button = menu_button(zoom_menu());
  gtk_menu_button_set_label(GTK_MENU_BUTTON(v.zoom_button), percent_text(100).c_str());
  gtk_widget_add_css_class(v.zoom_button, "zv-zoom");
  gtk_widget_set_tooltip_text(v.zoom_button, tr("view.zoomField.hint").c_str());
  add(v.zoom_button);
  add(ui::flat_icon_button("zoom-in-symbolic", tr("view.zoomIn"), "doc.zoom-in"));
  add(spacer());
  add(ui::flat_icon_button("go-up-symbolic", tr("view.previousPage"), "doc.previous-page"));
  // Created without a label; the tooltip is the one text set here.
  v.page_button = gtk_button_new();
  gtk_widget_add_css_class(v.page_button, "flat");
  gtk_widget_set_tooltip_text(v.page_button, tr("view.goToPage").c_str());
  gtk_actionable_set_action_name(GTK_ACTIONABLE(v.page_button), "doc.go-to-page");
  add(v.page_button);
  add(ui::flat_icon_button("go-down-symbolic", tr("view.nextPage"), "doc.next-page"));
  add(spacer());
  GtkWidget* modes = menu_button(mode_menu());
  gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(modes), "view-dual-symbolic");
  // Named for what it chooses, whichever mode is on.
  gtk_widget_set_tooltip_text(modes, tr("view.pageLayout").c_str());
  set_accessible_label(modes, tr("view.pageLayout"));
  add(modes);
  v.annotate_toggle =
      flat_toggle("document-edit-symbolic", tr("Anotar el documento"), tr("Anotar"));
  add(v.annotate_toggle);
  v.reading_toggle =
      flat_toggle("view-reveal-symbolic", tr("Activar modo lectura"), tr("Modo lectura"));
  add(v.reading_toggle);
  GtkWidget* search_toggle =
      flat_toggle("system-search-symbolic", tr("search.find"), tr("search.find"));
  add(search_toggle);
  v.tools_toggle =
      flat_toggle("sidebar-show-right-symbolic", tr("Herramientas"), tr("Herramientas"));
  // Set before the flap exists. The binding in `build_frame` copies this state when it is created,
  // which is what opens the tools sidebar at the start.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.tools_toggle), TRUE);
  add(v.tools_toggle);
  v.toolbar = bar;
  return search_toggle;
}

// 2. The search row in its clamp and bar, bound to the search toggle.
void build_search(DocumentView& v, GtkWidget* search_toggle) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  v.search_entry = gtk_search_entry_new();
  const std::string placeholder = tr("search.placeholder");
  g_object_set(v.search_entry, "placeholder-text", placeholder.c_str(), nullptr);
  gtk_widget_set_hexpand(v.search_entry, TRUE);
  set_accessible_label(v.search_entry, placeholder);
  gtk_box_append(GTK_BOX(row), v.search_entry);
  v.search_counter = gtk_label_new("");
  gtk_widget_add_css_class(v.search_counter, "dim-label");
  gtk_box_append(GTK_BOX(row), v.search_counter);
  gtk_box_append(GTK_BOX(row), ui::flat_icon_button("go-up-symbolic", tr("search.findPrevious"),
                                                    "doc.find-previous"));
  gtk_box_append(GTK_BOX(row),
                 ui::flat_icon_button("go-down-symbolic", tr("search.findNext"), "doc.find-next"));
  GtkWidget* clamp = adw_clamp_new();
  // A limit, not a fixed width: in a bar 1000 pixels wide the row gets 640 at most, in one of 400
  // it shrinks with the bar.
  adw_clamp_set_maximum_size(ADW_CLAMP(clamp), 640);
  adw_clamp_set_child(ADW_CLAMP(clamp), row);
  v.search_bar = gtk_search_bar_new();
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(v.search_bar), TRUE);
  gtk_search_bar_set_child(GTK_SEARCH_BAR(v.search_bar), clamp);
  // The entry sits inside the clamp and the row, not directly in the bar, so the bar has to be
  // told which entry it serves.
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(v.search_bar), GTK_EDITABLE(v.search_entry));
  // Both directions are needed: the toggle opens the bar, and closing the bar by its button or
  // Escape releases the toggle. Both sides start off, so no first sync is asked for.
  g_object_bind_property(search_toggle, "active", v.search_bar, "search-mode-enabled",
                         G_BINDING_BIDIRECTIONAL);
}

// 3. Thumbnails and outline, in a stack with a switcher.
void build_rail(DocumentView& v) {
  // The list starts empty. Each constructor below takes over the reference it is given, so the
  // list view ends up owning the chain and nothing here may unref the model or the selection.
  v.rail_model = gtk_string_list_new(nullptr);
  v.rail_selection = gtk_multi_selection_new(G_LIST_MODEL(v.rail_model));  // takes the list
  // The factory has no setup or bind handler yet; until some are connected, rows have no content.
  v.rail_view = gtk_list_view_new(GTK_SELECTION_MODEL(v.rail_selection),
                                  gtk_signal_list_item_factory_new());  // takes both
  gtk_widget_add_css_class(v.rail_view, "navigation-sidebar");
  gtk_widget_add_css_class(v.rail_view, "zv-thumbs");
  set_accessible_label(v.rail_view, tr("rail.thumbnails"));
  GtkWidget* thumbs = gtk_scrolled_window_new();
  // Without horizontal scrolling the rail can't become narrower than its rows need.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(thumbs), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand(thumbs, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(thumbs), v.rail_view);
  GMenu* menu = rail_menu();
  v.rail_menu = context_menu(G_MENU_MODEL(menu), v.rail_view);
  // Gives back the reference from `rail_menu`; the popover has its own hold on the model.
  g_object_unref(menu);

  // Any outline item type fits a store of objects.
  v.outline_store = g_list_store_new(G_TYPE_OBJECT);
  // Left without pages here; it only reserves the place of the outline in the outer stack.
  v.outline_stack = gtk_stack_new();

  GtkWidget* stack = gtk_stack_new();
  gtk_widget_set_vexpand(stack, TRUE);
  // The plain names select a page in code, while the translated titles are what the switcher shows
  // on its buttons.
  gtk_stack_add_titled(GTK_STACK(stack), thumbs, "thumbs", tr("rail.thumbnails").c_str());
  gtk_stack_add_titled(GTK_STACK(stack), v.outline_stack, "outline", tr("rail.outline").c_str());
  gtk_stack_set_visible_child_name(GTK_STACK(stack), "thumbs");
  GtkWidget* switcher = gtk_stack_switcher_new();
  gtk_stack_switcher_set_stack(GTK_STACK_SWITCHER(switcher), GTK_STACK(stack));
  gtk_widget_set_margin_top(switcher, 6);
  gtk_widget_set_margin_bottom(switcher, 6);
  gtk_widget_set_margin_start(switcher, 6);
  gtk_widget_set_margin_end(switcher, 6);
  set_accessible_label(switcher, tr("rail.mode"));

  v.rail_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The least width; -1 leaves the height to the contents. As the paned below does not shrink this
  // side, the handle stops at 150 pixels or above.
  gtk_widget_set_size_request(v.rail_box, 150, -1);
  gtk_widget_add_css_class(v.rail_box, "zv-sidebar");
  gtk_box_append(GTK_BOX(v.rail_box), switcher);
  gtk_box_append(GTK_BOX(v.rail_box), stack);
}

// 4. Paned, split view, annotation-bar revealer, exit button, overlays and
// the root box.
void build_frame(DocumentView& v, GtkWidget* canvas_scroller) {
  // Puts the pieces together from the inside out: paned, flap, overlay, toast overlay, root box.
  // It reads `rail_box`, `tools_toggle`, `toolbar` and `search_bar`, so the toolbar, search and
  // rail must have been built before.
  GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_paned_set_start_child(GTK_PANED(paned), v.rail_box);
  gtk_paned_set_end_child(GTK_PANED(paned), canvas_scroller);
  // Extra window width goes to the pages: when the window grows by 200 pixels, the rail stays at
  // its 170.
  gtk_paned_set_resize_start_child(GTK_PANED(paned), FALSE);
  gtk_paned_set_shrink_start_child(GTK_PANED(paned), FALSE);
  gtk_paned_set_position(GTK_PANED(paned), 170);
  gtk_widget_set_vexpand(paned, TRUE);

  // The tools sidebar sits at the end and never folds over the pages. The
  // tools panel goes into a slot that the flap always holds and that is
  // never narrower than a pixel: sliding a flap of no width makes its
  // reveal progress NaN, and the flap then gives its content a NaN width.
  v.split_view = adw_flap_new();
  adw_flap_set_flap_position(ADW_FLAP(v.split_view), GTK_PACK_END);
  adw_flap_set_fold_policy(ADW_FLAP(v.split_view), ADW_FLAP_FOLD_POLICY_NEVER);
  adw_flap_set_content(ADW_FLAP(v.split_view), paned);
  GtkWidget* tools_slot = adw_bin_new();
  gtk_widget_set_size_request(tools_slot, 1, -1);
  adw_flap_set_flap(ADW_FLAP(v.split_view), tools_slot);
  gtk_widget_set_vexpand(v.split_view, TRUE);
  // Unlike the search binding this one syncs on creation, so the flap takes over the toggle's
  // active state. Later a change on either side reaches the other.
  g_object_bind_property(v.tools_toggle, "active", v.split_view, "reveal-flap",
                         GBindingFlags(G_BINDING_BIDIRECTIONAL | G_BINDING_SYNC_CREATE));

  v.annot_revealer = gtk_revealer_new();
  gtk_revealer_set_transition_type(GTK_REVEALER(v.annot_revealer),
                                   GTK_REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
  // Closed until `on_annotate_toggled` opens it; the bar inside is added later by
  // `build_annotation_bar`.
  gtk_revealer_set_reveal_child(GTK_REVEALER(v.annot_revealer), FALSE);

  v.reading_exit = gtk_button_new_with_label(tr("Salir del modo lectura").c_str());
  gtk_widget_set_halign(v.reading_exit, GTK_ALIGN_END);
  gtk_widget_set_valign(v.reading_exit, GTK_ALIGN_START);
  gtk_widget_set_margin_top(v.reading_exit, 12);
  gtk_widget_set_margin_end(v.reading_exit, 24);
  // Hidden at first. Its alignment places it in the top end corner of the overlay, over the pages
  // and outside the toolbar, so it does not depend on the toolbar being visible.
  gtk_widget_set_visible(v.reading_exit, FALSE);
  gtk_widget_add_css_class(v.reading_exit, "pill");
  gtk_widget_add_css_class(v.reading_exit, "osd");

  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), v.split_view);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), v.reading_exit);
  v.toasts = adw_toast_overlay_new();
  gtk_widget_set_vexpand(v.toasts, TRUE);
  // Toasts float over the pages and the sidebar; the toolbar, annotation bar and search bar lie
  // outside this overlay.
  adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(v.toasts), overlay);

  // `add_actions` inserts the "doc" group on this box, so a widget that uses a "doc." action must
  // sit somewhere below it.
  v.root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(v.root), v.toolbar);
  gtk_box_append(GTK_BOX(v.root), v.annot_revealer);
  gtk_box_append(GTK_BOX(v.root), v.search_bar);
  gtk_box_append(GTK_BOX(v.root), v.toasts);
}

// 5. The opened document in the record.
void take_outcome(DocumentView& v, OpenOutcome outcome) {
  v.id = outcome.id;
  v.path = outcome.path;
  // A name given by the opener wins; otherwise one is made from the path.
  v.display_name =
      outcome.display_name ? *outcome.display_name : default_display_name(outcome.path);
  // The history and `shown` start from the same snapshot, so at first the content on screen is the
  // history's starting point.
  v.history = history::new_history(outcome.bytes, outcome.from_file);
  v.shown = outcome.bytes;
  v.password = outcome.password;
  // The password that opened the document also joins the known ones. A document opened without one
  // adds no entry.
  if (outcome.password) v.known_passwords.push_back(*outcome.password);
  v.opened = std::move(outcome.opened);
}

// 8. The canvas's signal and controllers and its context menu.
void connect_canvas(const ViewPtr& view) {
  GtkWidget* canvas = view->canvas;
  ui::connect(canvas, "scrolled", view,
              [](const ViewPtr& v, GtkWidget*) { on_canvas_scrolled(v); });

  // "drag-begin" gives a point on the canvas, the other two signals give offsets from it. A drag
  // from (120, 80) to (150, 70) reports (30, -10), and the handlers must add the start themselves.
  GtkGesture* drag = gtk_gesture_drag_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
  ui::connect(drag, "drag-begin", view, [](const ViewPtr& v, GtkGestureDrag*, double x, double y) {
    annot::on_drag_begin(v, x, y);
  });
  ui::connect(drag, "drag-update", view,
              [](const ViewPtr& v, GtkGestureDrag*, double dx, double dy) {
                annot::on_drag_update(v, dx, dy);
              });
  ui::connect(drag, "drag-end", view, [](const ViewPtr& v, GtkGestureDrag*, double dx, double dy) {
    annot::on_drag_end(v, dx, dy);
  });
  // The widget takes over the controller's reference, so none of the controllers added here is
  // unreffed afterwards.
  gtk_widget_add_controller(canvas, GTK_EVENT_CONTROLLER(drag));

  GtkEventController* motion = gtk_event_controller_motion_new();
  ui::connect(motion, "motion", view,
              [](const ViewPtr& v, GtkEventControllerMotion*, double x, double y) {
                annot::on_pointer_motion(v, x, y);
              });
  gtk_widget_add_controller(canvas, motion);

  // Shared by the scroll, pointer and pinch handlers. Each holds a copy of the pointer, so the
  // cells last until the last of these controllers is gone.
  auto cells = std::make_shared<CanvasCells>();
  GtkEventController* scroll =
      gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
  // The result tells GTK whether the scroll was used up; one that is not handled goes on to the
  // scrolled window and moves the pages.
  ui::connect(scroll, "scroll", view,
              [cells](const ViewPtr& v, GtkEventController* c, double, double dy) -> gboolean {
                return on_zoom_scroll(v, c, dy, cells->pointer);
              });
  gtk_widget_add_controller(canvas, scroll);

  // The scroll signal reports distances and no position, so this second motion controller records
  // where the pointer is for `on_zoom_scroll`.
  GtkEventController* pointer = gtk_event_controller_motion_new();
  ui::connect(pointer, "motion", view,
              [cells](const ViewPtr&, GtkEventControllerMotion*, double x, double y) {
                cells->pointer = {x, y};
              });
  gtk_widget_add_controller(canvas, pointer);

  GtkGesture* pinch = gtk_gesture_zoom_new();
  ui::connect(pinch, "begin", view, [cells](const ViewPtr& v, GtkGesture*, GdkEventSequence*) {
    cells->pinch_begin = canvas::state(v->canvas).zoom;
  });
  // The scale counts from the start of the gesture, not from the previous report. A pinch begun at
  // zoom 1.5 that reports 1.1 and then 1.2 passes 1.5 both times; using the current zoom instead
  // would compound the steps.
  ui::connect(pinch, "scale-changed", view, [cells](const ViewPtr& v, GtkGesture* g, double scale) {
    on_pinch_zoom(v, g, scale, cells->pinch_begin);
  });
  gtk_widget_add_controller(canvas, GTK_EVENT_CONTROLLER(pinch));

  // Left in the default bubble phase, so it comes after the capture-phase keys of
  // `build_annotation_bar` and sees just what those let through.
  GtkEventController* keys = gtk_event_controller_key_new();
  ui::connect(keys, "key-pressed", view,
              [](const ViewPtr& v, GtkEventControllerKey*, guint keyval, guint,
                 GdkModifierType) -> gboolean { return on_page_key(v, keyval); });
  gtk_widget_add_controller(canvas, keys);
  // Relies on `build_canvas` having already given the canvas a parent.
  connect_key_scrolling(view, gtk_widget_get_parent(canvas));

  GMenu* menu = canvas_menu();
  GtkWidget* popover = context_menu(G_MENU_MODEL(menu), canvas);
  g_object_unref(menu);
  GtkGesture* context = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(context), GDK_BUTTON_SECONDARY);
  // The popover is captured as a plain pointer, so it must live as long as the canvas carrying
  // this gesture.
  ui::connect(context, "pressed", view,
              [popover](const ViewPtr&, GtkGestureClick*, int, double x, double y) {
                // A rectangle of one pixel at the click, so the menu points there and not at the
                // whole canvas.
                const GdkRectangle at{to_int32(x), to_int32(y), 1, 1};
                gtk_popover_set_pointing_to(GTK_POPOVER(popover), &at);
                gtk_popover_popup(GTK_POPOVER(popover));
              });
  gtk_widget_add_controller(canvas, GTK_EVENT_CONTROLLER(context));
}

// 9. The search entry.
void connect_search(const ViewPtr& view) {
  GtkWidget* entry = view->search_entry;
  // GtkSearchEntry holds this signal back for a short delay after typing, so a quick run of
  // letters leads to one search instead of one per letter.
  ui::connect(entry, "search-changed", view,
              [](const ViewPtr& v, GtkSearchEntry*) { on_search_changed(v); });
  // Enter and the entry's next-match key do the same step forward.
  for (const char* signal : {"activate", "next-match"}) {
    ui::connect(entry, signal, view, [](const ViewPtr& v, GtkSearchEntry*) { search_next(v); });
  }
  ui::connect(entry, "previous-match", view,
              [](const ViewPtr& v, GtkSearchEntry*) { search_previous(v); });
  // Emitted by the entry on Escape.
  ui::connect(entry, "stop-search", view,
              [](const ViewPtr& v, GtkSearchEntry*) { on_stop_search(v); });
}

using IndexHandler = void (*)(const ViewPtr&, std::uint8_t, bool);

// Ties a toggle to its position in a table. "toggled" fires on release as well as on press, so one
// switch within a group calls the handler twice, once with `active` false; the handlers have to
// ignore that call.
void connect_indexed(GtkWidget* toggle, const ViewPtr& view, std::uint8_t index,
                     IndexHandler handler) {
  ui::connect(toggle, "toggled", view, [index, handler](const ViewPtr& v, GtkToggleButton* b) {
    handler(v, index, gtk_toggle_button_get_active(b) != FALSE);
  });
}

// 10. The annotation bar, the mode toggles, the done and exit buttons, the
// canvas's left click and its capture-phase keys.
void build_annotation_bar(const ViewPtr& view) {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_widget_set_halign(bar, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(bar, 6);
  gtk_widget_set_margin_bottom(bar, 6);
  gtk_widget_add_css_class(bar, "zv-annot-bar");

  GtkWidget* first_tool = nullptr;
  // The position in `kTools` is the tool number handed to `on_tool_toggled`, so reordering the
  // table changes what each number means.
  for (std::size_t i = 0; i < annot::kTools.size(); ++i) {
    // Sets off the first three tools, numbers 0 to 2, which are the markup kinds that
    // `markup_selection` takes.
    if (i == 3) gtk_box_append(GTK_BOX(bar), vertical_separator());
    const std::string label = tr(annot::kTools[i].tooltip_key);
    const std::string icon(annot::kTools[i].icon);
    GtkWidget* toggle = flat_toggle(icon.c_str(), label, label);
    if (first_tool == nullptr) {
      first_tool = toggle;
      // Pressed before its handler is connected, so `on_tool_toggled` does not run for it. The
      // starting tool in `annotation_mode` has to agree with number 0 by itself.
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), TRUE);
    } else {
      // Joining the first button's group makes the choice exclusive: pressing one releases the
      // other.
      gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(toggle), GTK_TOGGLE_BUTTON(first_tool));
    }
    connect_indexed(toggle, view, static_cast<std::uint8_t>(i), annot::on_tool_toggled);
    gtk_box_append(GTK_BOX(bar), toggle);
  }
  gtk_box_append(GTK_BOX(bar), vertical_separator());

  GtkWidget* first_swatch = nullptr;
  // The same scheme as the tools: the position in `kPalette` is the colour number, and the first
  // swatch is pressed without its handler running.
  for (std::size_t i = 0; i < annot::kPalette.size(); ++i) {
    const std::string name = tr(annot::kPalette[i].name_key);
    GtkWidget* toggle = gtk_toggle_button_new();
    gtk_widget_add_css_class(toggle, "flat");
    gtk_widget_add_css_class(toggle, "circular");
    gtk_widget_add_css_class(toggle, "zv-swatch-button");
    gtk_widget_set_tooltip_text(toggle, name.c_str());
    set_accessible_label(toggle, name);
    GtkWidget* dot = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(dot, 18, 18);
    gtk_widget_set_halign(dot, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(dot, GTK_ALIGN_CENTER);
    gtk_widget_add_css_class(dot, "zv-swatch");
    // No colour is set in code; the look comes from this class, so a new palette entry also needs
    // a style rule for its suffix.
    gtk_widget_add_css_class(dot,
                             ("zv-swatch-" + std::string(annot::kPalette[i].class_suffix)).c_str());
    gtk_button_set_child(GTK_BUTTON(toggle), dot);
    if (first_swatch == nullptr) {
      first_swatch = toggle;
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), TRUE);
    } else {
      gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(toggle), GTK_TOGGLE_BUTTON(first_swatch));
    }
    connect_indexed(toggle, view, static_cast<std::uint8_t>(i), annot::on_colour_toggled);
    gtk_box_append(GTK_BOX(bar), toggle);
  }
  gtk_box_append(GTK_BOX(bar), vertical_separator());

  GtkWidget* done = gtk_button_new_with_label(tr("Hecho").c_str());
  const std::string done_hint = tr("Salir del modo anotación");
  gtk_widget_set_tooltip_text(done, done_hint.c_str());
  set_accessible_label(done, done_hint);
  gtk_widget_add_css_class(done, "suggested-action");
  gtk_widget_add_css_class(done, "pill");
  gtk_box_append(GTK_BOX(bar), done);
  // The revealer comes from `build_frame`, which must have run before.
  gtk_revealer_set_child(GTK_REVEALER(view->annot_revealer), bar);

  // Also fires when code sets the toggle, which is how the done button and a refused activation
  // reach `on_annotate_toggled`.
  ui::connect(view->annotate_toggle, "toggled", view, [](const ViewPtr& v, GtkToggleButton* b) {
    annot::on_annotate_toggled(v, gtk_toggle_button_get_active(b) != FALSE);
  });
  ui::connect(view->reading_toggle, "toggled", view,
              [](const ViewPtr& v, GtkToggleButton*) { toggle_reading_mode(v); });
  // The done and exit buttons only release their toggle; its handler does
  // the rest.
  ui::connect(done, "clicked", view, [](const ViewPtr& v, GtkButton*) {
    // On a toggle that is already released this emits nothing, so a repeated click does no harm.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v->annotate_toggle), FALSE);
  });
  ui::connect(view->reading_exit, "clicked", view, [](const ViewPtr& v, GtkButton*) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v->reading_toggle), FALSE);
  });

  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  // `n` counts the presses in quick succession, so a double click arrives as 1 and then 2. The
  // drag gesture on the same canvas sees these presses too.
  ui::connect(click, "pressed", view,
              [](const ViewPtr& v, GtkGestureClick*, int n, double x, double y) {
                annot::on_canvas_pressed(v, n, x, y);
              });
  gtk_widget_add_controller(view->canvas, GTK_EVENT_CONTROLLER(click));

  GtkEventController* keys = gtk_event_controller_key_new();
  // Capture runs before the bubble phase, so annotation keys get the first say, and a handled key
  // never reaches `on_page_key`.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  ui::connect(keys, "key-pressed", view,
              [](const ViewPtr& v, GtkEventControllerKey*, guint keyval, guint,
                 GdkModifierType state) -> gboolean {
                return annot::on_canvas_key_pressed(v, keyval, state);
              });
  gtk_widget_add_controller(view->canvas, keys);
}

}  // namespace

// Builds a tab in a fixed order: widgets first, then the document's data, then the handlers, and
// loading last. The build steps pass results through the view's fields, so a step moved forward
// would find null widgets.
ViewPtr build_view(const engine::EngineHandle& engine, OpenOutcome outcome) {
  auto view = std::make_shared<DocumentView>();
  view->engine = engine;
  // The scroller and the search toggle are locals because just one later step needs each of them.
  GtkWidget* canvas_scroller = build_canvas(*view);
  GtkWidget* search_toggle = build_toolbar(*view);
  build_search(*view, search_toggle);
  build_rail(*view);
  build_frame(*view, canvas_scroller);
  // Consumes the outcome; from here on its data is read from the view.
  take_outcome(*view, std::move(outcome));
  connect_rail(view);
  // Needs the root box from `build_frame`, on which the group is inserted.
  add_actions(view);
  connect_canvas(view);
  connect_search(view);
  build_annotation_bar(view);
  // Called with nothing but the view, so the record, the widgets and their handlers have to be in
  // place by now.
  after_load(view);
  check_core_load(view);
  return view;
}

}  // namespace zv::document
