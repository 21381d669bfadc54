/*
 * Builds the small GTK and libadwaita pieces that windows and panels are put together from, and
 * changes such widgets later on. Texts arrive as string views and are copied into terminated
 * strings before GTK sees them. The builders hand back a new widget for the caller to place,
 * except that a context menu is already parented and a secondary window stands by itself. The menu
 * helpers take over the GMenu given to them as button menu or section. A status text travels from
 * a hidden message label through set_status, which shows it, colours it and asks keep_in_view to
 * scroll to it.
 */
#include "zvapp/ui/widgets.h"

#include <adwaita.h>

#include <string>
#include <vector>

#include "zvapp/ui/connect.h"
#include "zvapp/ui/in_view.h"

namespace zv::ui {

void set_accessible_label(GtkWidget* widget, std::string_view label) {
  const std::string text(label);
  // The property list is variadic, and -1 ends it.
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 text.c_str(), -1);
}

void set_accessible_description(GtkWidget* widget, std::string_view text) {
  const std::string description(text);
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 description.c_str(), -1);
}

// A button with an icon alone has no text for a screen reader, so the tooltip serves as its
// accessible label too.
GtkWidget* icon_button(const char* icon, std::string_view tooltip, const char* action) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon);
  const std::string text(tooltip);
  gtk_widget_set_tooltip_text(button, text.c_str());
  set_accessible_label(button, text);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(button), action);
  return button;
}

GtkWidget* flat_icon_button(const char* icon, std::string_view tooltip, const char* action) {
  GtkWidget* button = icon_button(icon, tooltip, action);
  gtk_widget_add_css_class(button, "flat");
  return button;
}

// Unlike icon_button, this takes the accessible label apart from the tooltip, so the two can
// differ.
GtkWidget* flat_toggle(const char* icon, std::string_view tooltip, std::string_view label) {
  GtkWidget* toggle = gtk_toggle_button_new();
  gtk_button_set_icon_name(GTK_BUTTON(toggle), icon);
  gtk_widget_add_css_class(toggle, "flat");
  gtk_widget_set_tooltip_text(toggle, std::string(tooltip).c_str());
  set_accessible_label(toggle, label);
  return toggle;
}

GtkWidget* menu_button(GMenu* menu) {
  GtkWidget* button = gtk_menu_button_new();
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(menu));
  // The button holds its own reference to the model, so the caller's is dropped here; a caller
  // that goes on using the menu needs another reference.
  g_object_unref(menu);
  gtk_widget_add_css_class(button, "flat");
  return button;
}

void append_item(GMenu* menu, std::string_view label, const char* action) {
  g_menu_append(menu, std::string(label).c_str(), action);
}

// Action and target are set as separate values, so no detailed action string has to be composed
// and parsed. A floating target is taken over by the item.
void append_target(GMenu* menu, std::string_view label, const char* action, GVariant* target) {
  GMenuItem* item = g_menu_item_new(std::string(label).c_str(), nullptr);
  g_menu_item_set_action_and_target_value(item, action, target);
  g_menu_append_item(menu, item);
  g_object_unref(item);
}

// Uses up the caller's reference to the section, so items are best appended before this call. The
// null label leaves the section without a title.
void append_section(GMenu* menu, GMenu* section) {
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
}

namespace {

// The child pointer may be stale by the time the parent is destroyed, so it is compared with the
// children still there and never dereferenced. The loop must stop after the unparenting, since c
// is then no longer a link in the sibling chain.
void unparent_child(GtkWidget* self, gpointer child) {
  for (GtkWidget* c = gtk_widget_get_first_child(self); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (c == child) {
      gtk_widget_unparent(c);
      break;
    }
  }
}

// Labels for a drop-down's items: cut with an ellipsis on the button, so a
// long choice never widens the panel, and whole in the open list.
GtkListItemFactory* item_labels(bool ellipsized) {
  // Setup makes the label of a row once; bind fills in the text whenever the row is given an item,
  // because the list reuses its rows. The ellipsis choice reaches setup as the handler's data
  // pointer: 1 to cut, null to leave whole.
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup",
                   G_CALLBACK(+[](GtkSignalListItemFactory*, GtkListItem* item, gpointer cut) {
                     GtkWidget* label = gtk_label_new(nullptr);
                     gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
                     if (cut != nullptr)
                       gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
                     gtk_list_item_set_child(item, label);
                   }),
                   ellipsized ? GINT_TO_POINTER(1) : nullptr);
  g_signal_connect(factory, "bind",
                   G_CALLBACK(+[](GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
                     auto* text = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
                     gtk_label_set_text(GTK_LABEL(gtk_list_item_get_child(item)),
                                        gtk_string_object_get_string(text));
                   }),
                   nullptr);
  return factory;
}

// The chosen item as the drop-down's tooltip, for when the button cuts it.
void show_selected_as_tooltip(GtkDropDown* dropdown) {
  // With nothing selected the item is null, and the null text removes the tooltip.
  auto* item = GTK_STRING_OBJECT(gtk_drop_down_get_selected_item(dropdown));
  gtk_widget_set_tooltip_text(GTK_WIDGET(dropdown),
                              item != nullptr ? gtk_string_object_get_string(item) : nullptr);
}

// A list as long as this shows whole when the drop-down opens; a longer one
// scrolls.
constexpr std::size_t kWholeListItems = 16;

// The drop-down's open list is drawn in a scrolled window that stops at a
// fixed height a little short of a dozen rows, so the last of eleven choices
// showed cut in half: a short list is given the height it asks for (the
// screen's edge still bounds the popover).
void fit_open_list(GtkWidget* dropdown) {
  for (GtkWidget* c = gtk_widget_get_first_child(dropdown); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (!GTK_IS_POPOVER(c)) continue;
    // Walks the popover's widgets with a stack and does not descend into a scrolled window once it
    // is found. If the popover holds none, nothing changes.
    std::vector<GtkWidget*> pending{c};
    while (!pending.empty()) {
      GtkWidget* w = pending.back();
      pending.pop_back();
      if (GTK_IS_SCROLLED_WINDOW(w)) {
        // -1 lifts the height limit, and propagating the natural height makes the window ask for
        // as much as its rows need. Both are needed for a short list to open whole.
        gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(w), -1);
        gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(w), TRUE);
        continue;
      }
      for (GtkWidget* k = gtk_widget_get_first_child(w); k != nullptr;
           k = gtk_widget_get_next_sibling(k)) {
        pending.push_back(k);
      }
    }
  }
}

}  // namespace

GtkWidget* context_menu(GMenuModel* model, GtkWidget* parent) {
  GtkWidget* menu = gtk_popover_menu_new_from_model(model);
  gtk_popover_set_has_arrow(GTK_POPOVER(menu), FALSE);
  gtk_widget_set_parent(menu, parent);
  // A popover attached with gtk_widget_set_parent is not removed by an ordinary parent widget on
  // its own; it has to be unparented before the parent is finalized.
  g_signal_connect(parent, "destroy", G_CALLBACK(unparent_child), menu);
  return menu;
}

GtkWidget* wrapping_label(std::string_view text, std::initializer_list<const char*> classes) {
  GtkWidget* label = gtk_label_new(std::string(text).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  // Breaks between words where possible and inside a word too long for the line, such as a path,
  // which would otherwise force the label wider.
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  for (const char* c : classes) gtk_widget_add_css_class(label, c);
  return label;
}

GtkWidget* heading(std::string_view text, std::initializer_list<const char*> classes, bool wrap) {
  // GTK 4.8 sets the role at construction only.
  GtkWidget* label = GTK_WIDGET(
      g_object_new(GTK_TYPE_LABEL, "accessible-role", GTK_ACCESSIBLE_ROLE_HEADING, nullptr));
  gtk_label_set_text(GTK_LABEL(label), std::string(text).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  if (wrap) gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  for (const char* c : classes) gtk_widget_add_css_class(label, c);
  return label;
}

GtkWidget* icon_tile(std::string_view icon, std::initializer_list<const char*> classes, int box,
                     int icon_size) {
  GtkWidget* tile = gtk_center_box_new();
  // The size request is a minimum, so an icon larger than the box makes the tile grow. The image
  // has the presentation role, which keeps it out of what screen readers announce.
  gtk_widget_set_size_request(tile, box, box);
  gtk_widget_set_halign(tile, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(tile, GTK_ALIGN_CENTER);
  for (const char* c : classes) gtk_widget_add_css_class(tile, c);
  GtkWidget* image = GTK_WIDGET(
      g_object_new(GTK_TYPE_IMAGE, "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr));
  gtk_image_set_from_icon_name(GTK_IMAGE(image), std::string(icon).c_str());
  gtk_image_set_pixel_size(GTK_IMAGE(image), icon_size);
  gtk_widget_set_halign(image, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
  gtk_center_box_set_center_widget(GTK_CENTER_BOX(tile), image);
  return tile;
}

// The role is a parameter because it can be set only at construction. The label starts hidden, so
// it takes no room until set_status gives it a text; it is selectable so that a message can be
// copied.
GtkWidget* message_label(GtkAccessibleRole role, std::initializer_list<const char*> classes) {
  GtkWidget* label = GTK_WIDGET(g_object_new(GTK_TYPE_LABEL, "accessible-role", role, nullptr));
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  for (const char* c : classes) gtk_widget_add_css_class(label, c);
  gtk_widget_set_visible(label, FALSE);
  return label;
}

GtkWidget* status_line() {
  return message_label(GTK_ACCESSIBLE_ROLE_STATUS, {"zv-caption"});
}

// An empty text hides the line again, and then neither the accessible label is updated nor the
// page scrolled.
void set_status(GtkWidget* status, std::string_view text, Tone tone) {
  const std::string shown(text);
  gtk_label_set_text(GTK_LABEL(status), shown.c_str());
  gtk_widget_set_visible(status, !shown.empty());
  // Both tone classes go first, so a success after a failure does not carry the two colours at
  // once, and a plain text carries neither.
  for (const char* c : {"zv-success", "zv-danger"}) gtk_widget_remove_css_class(status, c);
  if (tone != Tone::Plain) {
    gtk_widget_add_css_class(status, tone == Tone::Success ? "zv-success" : "zv-danger");
  }
  // GTK 4.8 has no announcement call: the label's status or alert role
  // makes screen readers speak its new text.
  if (!shown.empty()) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(status), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   shown.c_str(), -1);
    // What a run says is seen where it is said, below the fold too.
    keep_in_view(status);
  }
}

GtkWidget* labeled_dropdown(std::string_view accessible_label,
                            const std::vector<std::string>& items, std::size_t selected) {
  // The array borrows the characters of items and needs one place more for the null that ends it:
  // three items make four entries. GTK copies the strings, so items need not outlive the call.
  std::vector<const char*> strings;
  strings.reserve(items.size() + 1);
  for (const auto& item : items) strings.push_back(item.c_str());
  strings.push_back(nullptr);
  GtkWidget* dropdown = gtk_drop_down_new_from_strings(strings.data());
  GtkListItemFactory* cut = item_labels(true);
  GtkListItemFactory* whole = item_labels(false);
  // The first factory draws the choice on the button, the second the rows of the open list; the
  // drop-down keeps its own references to both.
  gtk_drop_down_set_factory(GTK_DROP_DOWN(dropdown), cut);
  gtk_drop_down_set_list_factory(GTK_DROP_DOWN(dropdown), whole);
  g_object_unref(cut);
  g_object_unref(whole);
  if (items.size() <= kWholeListItems) fit_open_list(dropdown);
  g_signal_connect(
      dropdown, "notify::selected",
      G_CALLBACK(+[](GtkDropDown* d, GParamSpec*, gpointer) { show_selected_as_tooltip(d); }),
      nullptr);
  gtk_drop_down_set_selected(GTK_DROP_DOWN(dropdown), static_cast<guint>(selected));
  // A fresh list already has its first item selected, so selecting index 0 changes nothing and
  // sends no notification; this call sets the tooltip in that case.
  show_selected_as_tooltip(GTK_DROP_DOWN(dropdown));
  set_accessible_label(dropdown, accessible_label);
  return dropdown;
}

void clear_box(GtkWidget* box) {
  // The first child is fetched anew after each removal, as the removed one no longer leads to its
  // siblings. The box must be a GtkListBox or a GtkBox.
  while (GtkWidget* child = gtk_widget_get_first_child(box)) {
    if (GTK_IS_LIST_BOX(box)) {
      gtk_list_box_remove(GTK_LIST_BOX(box), child);
    } else {
      gtk_box_remove(GTK_BOX(box), child);
    }
  }
}

// The focus is not grabbed inside the map handler but from an idle callback it queues at the given
// priority.
void focus_when_mapped(GtkWidget* widget, int priority) {
  connect(widget, "map", widget, [priority](GtkWidget* self, GtkWidget*) {
    add_idle(priority, self, [](GtkWidget* w) { gtk_widget_grab_focus(w); });
  });
}

GtkWindow* secondary_window(GtkWindow* parent, std::string_view title, int width, int height) {
  GtkWindow* window = GTK_WINDOW(adw_window_new());
  gtk_window_set_title(window, std::string(title).c_str());
  gtk_window_set_default_size(window, width, height);
  if (parent != nullptr) {
    if (GtkApplication* app = gtk_window_get_application(parent)) {
      // Joining the parent's application puts its actions within the window's reach. Without a
      // parent, the window gets neither an application nor a transient parent.
      gtk_window_set_application(window, app);
    }
    gtk_window_set_transient_for(window, parent);
  }
  return window;
}

// A max_width of 0 or less leaves the column unclamped. The clamp sits inside the scrolled window,
// so the scrollbar stays at the page's edge and not beside the narrowed column.
GtkWidget* scrolled_page(GtkWidget* column, int max_width) {
  GtkWidget* child = column;
  if (max_width > 0) {
    child = adw_clamp_new();
    adw_clamp_set_maximum_size(ADW_CLAMP(child), max_width);
    adw_clamp_set_child(ADW_CLAMP(child), column);
  }
  GtkWidget* scrolled = gtk_scrolled_window_new();
  // With no horizontal scrolling the page is at least as wide as its content's minimum, so long
  // texts in the column should wrap.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand(scrolled, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), child);
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(page), adw_header_bar_new());
  gtk_box_append(GTK_BOX(page), scrolled);
  return page;
}

GtkWidget* page_column(int spacing) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, spacing);
  gtk_widget_set_margin_start(box, 24);
  gtk_widget_set_margin_end(box, 24);
  gtk_widget_set_margin_top(box, 18);
  gtk_widget_set_margin_bottom(box, 24);
  return box;
}

GtkWidget* spacer() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  // The empty box takes the spare width of a row and so pushes the widgets after it to the far
  // end.
  gtk_widget_set_hexpand(box, TRUE);
  return box;
}

// Does nothing for a null group, a group that is no action map, an unknown name or an action that
// is not a GSimpleAction, so callers need not check first.
void set_action_enabled(GActionGroup* group, const char* name, bool enabled) {
  if (group == nullptr || !G_IS_ACTION_MAP(group)) return;
  GAction* action = g_action_map_lookup_action(G_ACTION_MAP(group), name);
  if (action != nullptr && G_IS_SIMPLE_ACTION(action)) {
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
  }
}

// Searches depth first and counts the widget itself. In a row holding a box with an image and
// label A, followed by label B, the box is searched through before its sibling and A is returned.
// The pointer is borrowed from the widget tree.
GtkLabel* first_label(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  if (GTK_IS_LABEL(widget)) return GTK_LABEL(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkLabel* found = first_label(child)) return found;
  }
  return nullptr;
}

}  // namespace zv::ui
