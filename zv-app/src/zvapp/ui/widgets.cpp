#include "zvapp/ui/widgets.h"

#include <string>

namespace zv::ui {

void set_accessible_label(GtkWidget* widget, std::string_view label) {
  const std::string text(label);
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 text.c_str(), -1);
}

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
  g_object_unref(menu);
  gtk_widget_add_css_class(button, "flat");
  return button;
}

void append_item(GMenu* menu, std::string_view label, const char* action) {
  g_menu_append(menu, std::string(label).c_str(), action);
}

void append_target(GMenu* menu, std::string_view label, const char* action, GVariant* target) {
  GMenuItem* item = g_menu_item_new(std::string(label).c_str(), nullptr);
  g_menu_item_set_action_and_target_value(item, action, target);
  g_menu_append_item(menu, item);
  g_object_unref(item);
}

void append_section(GMenu* menu, GMenu* section) {
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
}

namespace {

void unparent_child(GtkWidget* self, gpointer child) {
  for (GtkWidget* c = gtk_widget_get_first_child(self); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (c == child) {
      gtk_widget_unparent(c);
      break;
    }
  }
}

}  // namespace

GtkWidget* context_menu(GMenuModel* model, GtkWidget* parent) {
  GtkWidget* menu = gtk_popover_menu_new_from_model(model);
  gtk_popover_set_has_arrow(GTK_POPOVER(menu), FALSE);
  gtk_widget_set_parent(menu, parent);
  g_signal_connect(parent, "destroy", G_CALLBACK(unparent_child), menu);
  return menu;
}

GtkWidget* spacer() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_hexpand(box, TRUE);
  return box;
}

void set_action_enabled(GActionGroup* group, const char* name, bool enabled) {
  if (group == nullptr || !G_IS_ACTION_MAP(group)) return;
  GAction* action = g_action_map_lookup_action(G_ACTION_MAP(group), name);
  if (action != nullptr && G_IS_SIMPLE_ACTION(action)) {
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
  }
}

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
