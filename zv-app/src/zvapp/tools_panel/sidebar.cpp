#include "zvapp/tools_panel/sidebar.h"

#include <adwaita.h>

#include <algorithm>
#include <utility>

#include "zvapp/tools_panel/kit.h"
#include "zvapp/tools_panel/page.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/in_view.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/catalog.h"
#include "zvlogic/view/tools/sidebar.h"

namespace zv::tools_panel {
namespace {

using document::ViewPtr;
using document::WeakView;
using Query = std::shared_ptr<std::string>;

constexpr const char* kHolderName = "zv-tool-holder";

GtkWidget* header(const ViewPtr& view) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_margin_start(box, 16);
  gtk_widget_set_margin_end(box, 6);
  gtk_widget_set_margin_top(box, 4);
  gtk_widget_set_margin_bottom(box, 4);
  GtkWidget* title = ui::heading(ui::tr("Herramientas"), {}, false);
  gtk_widget_set_hexpand(title, TRUE);
  gtk_widget_add_css_class(title, "zv-panel-title");
  gtk_box_append(GTK_BOX(box), title);

  const std::string hide_text = ui::tr("Ocultar panel de herramientas");
  GtkWidget* hide = gtk_button_new_from_icon_name("sidebar-show-right-symbolic");
  gtk_widget_set_tooltip_text(hide, hide_text.c_str());
  gtk_widget_add_css_class(hide, "flat");
  ui::set_accessible_label(hide, hide_text);
  ui::set_accessible_description(hide, ui::tr("tools.togglePanel.hint"));
  // The sidebar hides through the toggle's binding to the flap.
  ui::connect(hide, "clicked", view, [](const ViewPtr& v, GtkButton*) {
    if (v->tools_toggle != nullptr) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v->tools_toggle), FALSE);
    }
  });
  gtk_box_append(GTK_BOX(box), hide);
  return box;
}

gboolean filter_tool_row(GtkListBoxRow* row, gpointer data) {
  const Query& query = *static_cast<Query*>(data);
  return tool_matches_query(*query, gtk_widget_get_name(GTK_WIDGET(row))) ? TRUE : FALSE;
}

void on_tool_row_expanded(GtkWidget* row, const std::weak_ptr<std::vector<ToolRow>>& weak_rows,
                          const std::string& id, const WeakView& weak_view) {
  GtkWidget* holder = find_tool_holder(row);
  if (holder == nullptr) return;
  // A collapsed row keeps no page: what was entered in it is gone.
  clear_box(holder);
  if (!adw_expander_row_get_expanded(ADW_EXPANDER_ROW(row))) return;
  if (const auto rows = weak_rows.lock()) {
    for (const ToolRow& other : *rows) {
      if (other.tool_id != id && adw_expander_row_get_expanded(ADW_EXPANDER_ROW(other.row))) {
        adw_expander_row_set_expanded(ADW_EXPANDER_ROW(other.row), FALSE);
      }
    }
  }
  if (const ViewPtr view = document::lock_owner(weak_view)) {
    gtk_box_append(GTK_BOX(holder), build_tool_page(id, view));
  }
}

GtkWidget* tool_row(const catalog::ToolInfo& info, const ViewPtr& view,
                    const std::shared_ptr<std::vector<ToolRow>>& rows) {
  GtkWidget* row = adw_expander_row_new();
  const std::string id(info.id);
  gtk_widget_set_name(row, id.c_str());
  // Titles are plain text: an "&" or "<" in a translation must not be read
  // as markup.
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), ui::tr(info.title_key).c_str());
  ui::set_accessible_description(row, ui::tr(info.subtitle_key));
  const std::string category_class(catalog::category_style_class(info.category));
  adw_expander_row_add_prefix(
      ADW_EXPANDER_ROW(row),
      ui::icon_tile(info.icon, {"zv-tile-round", category_class.c_str()}, 28, 14));
  GtkWidget* nested = gtk_list_box_row_new();
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(nested), FALSE);
  gtk_list_box_row_set_selectable(GTK_LIST_BOX_ROW(nested), FALSE);
  GtkWidget* holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_name(holder, kHolderName);
  gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(nested), holder);
  adw_expander_row_add_row(ADW_EXPANDER_ROW(row), nested);
  ui::connect(row, "notify::expanded", row,
              [weak_rows = std::weak_ptr<std::vector<ToolRow>>(rows), id,
               weak_view = WeakView(view)](GtkWidget* r, GObject*, GParamSpec*) {
                on_tool_row_expanded(r, weak_rows, id, weak_view);
              });
  return row;
}

void on_search_changed(ToolsPanel& panel, const Query& query) {
  *query = search_query(text_of(panel.search_entry));
  const SearchView shown = search_view(*query);
  gtk_widget_set_visible(panel.hint, shown.hint);
  for (std::size_t i = 0; i < panel.categories.size(); ++i) {
    gtk_list_box_invalidate_filter(GTK_LIST_BOX(panel.categories[i].list));
    gtk_widget_set_visible(panel.categories[i].heading, shown.categories[i].heading);
    gtk_widget_set_visible(panel.categories[i].list, shown.categories[i].list);
  }
  gtk_widget_set_visible(panel.no_results, shown.no_results);
}

void show_tool_row(const ViewPtr& view, const std::string& tool_id) {
  // Held while the row expands: building the page may come back into the view.
  const std::shared_ptr<ToolsPanel> panel = view->tools_panel;
  if (!panel || !panel->rows) return;
  const std::shared_ptr<std::vector<ToolRow>> rows = panel->rows;
  GtkWidget* row = nullptr;
  for (const ToolRow& r : *rows) {
    if (r.tool_id == tool_id) {
      row = r.row;
      break;
    }
  }
  if (row == nullptr) return;
  // A filter could hide the row: every row shows again first.
  if (panel->search_entry != nullptr && GTK_IS_EDITABLE(panel->search_entry)) {
    const char* filter = gtk_editable_get_text(GTK_EDITABLE(panel->search_entry));
    if (filter != nullptr && *filter != '\0') {
      gtk_editable_set_text(GTK_EDITABLE(panel->search_entry), "");
    }
  }
  if (ADW_IS_EXPANDER_ROW(row)) adw_expander_row_set_expanded(ADW_EXPANDER_ROW(row), TRUE);
  // An expander row takes the focus through its header row.
  if (!gtk_widget_grab_focus(row)) gtk_widget_child_focus(row, GTK_DIR_TAB_FORWARD);
  // The row with its page is scrolled into view, header first, once it has
  // its place (the search cleared above may move it too).
  ui::keep_in_view(row);
}

constexpr const char* kWidthKey = "zv-panel-width";

int frame_width(GtkWidget* frame) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(frame), kWidthKey));
}

void set_width(GtkWidget* frame, GtkWidget*, int width) {
  if (frame_width(frame) == width) return;
  g_object_set_data(G_OBJECT(frame), kWidthKey, GINT_TO_POINTER(width));
  gtk_widget_queue_resize(frame);
}

// The frame is as wide as it was told (or its content's minimum, if more),
// whatever its content's natural width.
void measure_frame(GtkWidget* frame, GtkOrientation orientation, int for_size, int* minimum,
                   int* natural, int* minimum_baseline, int* natural_baseline) {
  GtkWidget* child = gtk_widget_get_first_child(frame);
  *minimum = *natural = 0;
  *minimum_baseline = *natural_baseline = -1;
  if (orientation == GTK_ORIENTATION_HORIZONTAL) {
    int child_min = 0;
    int child_nat = 0;
    if (child != nullptr) {
      gtk_widget_measure(child, orientation, for_size, &child_min, &child_nat, nullptr, nullptr);
    }
    *minimum = *natural = std::max(frame_width(frame), child_min);
  } else if (child != nullptr) {
    gtk_widget_measure(child, orientation, for_size, minimum, natural, nullptr, nullptr);
  }
}

void allocate_frame(GtkWidget* frame, int width, int height, int baseline) {
  if (GtkWidget* child = gtk_widget_get_first_child(frame)) {
    gtk_widget_allocate(child, width, height, baseline, nullptr);
  }
}

// The flap sizes itself by its child's natural width, which wrapping texts
// make as wide as their longest line: the panel sits in a frame whose
// natural width is its size request, and a line across the tab tells the
// panel the tab's width.
void follow_tab_width(const ViewPtr& view, GtkWidget* frame, GtkWidget* panel_root) {
  GtkWidget* overlay = gtk_widget_get_parent(view->split_view);
  if (overlay == nullptr || !GTK_IS_OVERLAY(overlay)) return;
  GtkWidget* probe = gtk_drawing_area_new();
  gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(probe), 1);
  gtk_widget_set_valign(probe, GTK_ALIGN_START);
  gtk_widget_set_halign(probe, GTK_ALIGN_FILL);
  gtk_widget_set_can_target(probe, FALSE);
  gtk_widget_set_can_focus(probe, FALSE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), probe);
  ui::connect(probe, "resize", panel_root,
              [weak_frame = ui::WeakRef<GtkWidget>(frame)](GtkWidget* root, GtkDrawingArea*,
                                                           int width, int) {
                // Not inside the allocation that reported it: a size asked for
                // there waits for the next layout.
                ui::add_idle(G_PRIORITY_DEFAULT_IDLE, root,
                             [weak_frame, wanted = sidebar_width(width)](GtkWidget* r) {
                               if (const auto c = weak_frame.lock()) set_width(c.get(), r, wanted);
                             });
              });
}

// The width of the window a new tab is about to join: the tab spans it, so
// the panel starts at its final width and the pages are not laid out twice.
int window_width() {
  GApplication* app = g_application_get_default();
  if (app == nullptr || !GTK_IS_APPLICATION(app)) return 0;
  GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(app));
  return window != nullptr ? gtk_widget_get_width(GTK_WIDGET(window)) : 0;
}

}  // namespace

GtkWidget* find_tool_holder(GtkWidget* widget) {
  if (g_strcmp0(gtk_widget_get_name(widget), kHolderName) == 0) {
    return GTK_IS_BOX(widget) ? widget : nullptr;
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = find_tool_holder(child)) return found;
  }
  return nullptr;
}

void build_sidebar(const ViewPtr& view) {
  auto panel = std::make_shared<ToolsPanel>();
  panel->root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(panel->root, "zv-tools-panel");
  GtkWidget* frame = adw_bin_new();
  gtk_widget_set_layout_manager(frame,
                                gtk_custom_layout_new(nullptr, measure_frame, allocate_frame));
  adw_bin_set_child(ADW_BIN(frame), panel->root);
  // The title's expansion must not make the flap share the tab's width.
  gtk_widget_set_hexpand(frame, FALSE);
  set_width(frame, panel->root, sidebar_width(window_width()));
  gtk_box_append(GTK_BOX(panel->root), header(view));
  gtk_box_append(GTK_BOX(panel->root), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));

  const std::string placeholder = ui::tr("toolsearch.placeholder");
  panel->search_entry = gtk_search_entry_new();
  g_object_set(panel->search_entry, "placeholder-text", placeholder.c_str(), nullptr);
  gtk_widget_set_margin_start(panel->search_entry, 12);
  gtk_widget_set_margin_end(panel->search_entry, 12);
  gtk_widget_set_margin_top(panel->search_entry, 10);
  gtk_widget_set_margin_bottom(panel->search_entry, 10);
  ui::set_accessible_label(panel->search_entry, placeholder);
  gtk_box_append(GTK_BOX(panel->root), panel->search_entry);
  gtk_box_append(GTK_BOX(panel->root), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_margin_bottom(column, 20);
  panel->hint = muted_caption(ui::tr("Elige una herramienta para ver sus opciones."));
  gtk_widget_set_margin_start(panel->hint, 16);
  gtk_widget_set_margin_end(panel->hint, 16);
  gtk_widget_set_margin_top(panel->hint, 8);
  gtk_box_append(GTK_BOX(column), panel->hint);
  panel->no_results = muted_caption(ui::tr("toolsearch.noResults"));
  gtk_widget_set_margin_start(panel->no_results, 16);
  gtk_widget_set_margin_top(panel->no_results, 16);
  gtk_widget_set_visible(panel->no_results, FALSE);
  gtk_box_append(GTK_BOX(column), panel->no_results);

  auto query = std::make_shared<std::string>();
  const auto categories = sidebar_categories();
  for (std::size_t i = 0; i < categories.size(); ++i) {
    const catalog::ToolCategory category = categories[i].category;
    const std::string category_class(catalog::category_style_class(category));
    GtkWidget* heading = ui::heading(ui::tr(catalog::category_label_key(category)), {}, false);
    gtk_widget_set_margin_start(heading, 16);
    gtk_widget_set_margin_top(heading, 14);
    gtk_widget_set_margin_bottom(heading, 4);
    gtk_widget_add_css_class(heading, "zv-section");
    gtk_widget_add_css_class(heading, category_class.c_str());
    GtkWidget* list = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
    gtk_widget_set_margin_start(list, 10);
    gtk_widget_set_margin_end(list, 10);
    gtk_widget_add_css_class(list, "boxed-list");
    gtk_widget_add_css_class(list, "zv-tools-list");
    for (std::string_view id : categories[i].ids) {
      GtkWidget* row = tool_row(*catalog::tool_by_id(id), view, panel->rows);
      gtk_list_box_append(GTK_LIST_BOX(list), row);
      panel->rows->push_back({std::string(id), row});
    }
    gtk_list_box_set_filter_func(GTK_LIST_BOX(list), filter_tool_row, new Query(query),
                                 [](gpointer data) { delete static_cast<Query*>(data); });
    gtk_box_append(GTK_BOX(column), heading);
    gtk_box_append(GTK_BOX(column), list);
    panel->categories[i] = {heading, list};
  }

  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand(scroller, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), column);
  gtk_box_append(GTK_BOX(panel->root), scroller);

  // The handlers hold the panel weakly: the view keeps it.
  const std::weak_ptr<ToolsPanel> weak_panel = panel;
  ui::connect(panel->search_entry, "search-changed", panel->search_entry,
              [weak_panel, query](GtkWidget*, GtkSearchEntry*) {
                if (const auto p = weak_panel.lock()) on_search_changed(*p, query);
              });
  ui::connect(
      panel->search_entry, "stop-search", panel->search_entry,
      [](GtkWidget* entry, GtkSearchEntry*) { gtk_editable_set_text(GTK_EDITABLE(entry), ""); });

  if (view->split_view != nullptr) {
    GtkWidget* slot = adw_flap_get_flap(ADW_FLAP(view->split_view));
    if (slot != nullptr && ADW_IS_BIN(slot)) adw_bin_set_child(ADW_BIN(slot), frame);
    follow_tab_width(view, frame, panel->root);
  }
  view->tools_panel = std::move(panel);
  view->show_tool_hook = show_tool_row;
}

}  // namespace zv::tools_panel
