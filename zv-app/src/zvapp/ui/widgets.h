// Small widget builders and lookups every part of the desktop shares. Texts
// come translated (ui::tr); nothing here is parsed as markup.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zv::ui {

// The accessible name of a widget that shows no text of its own.
void set_accessible_label(GtkWidget* widget, std::string_view label);
// The accessible description: what the widget does, beyond its name.
void set_accessible_description(GtkWidget* widget, std::string_view text);

// A button with an icon, a tooltip (also its accessible name) and an action.
GtkWidget* icon_button(const char* icon, std::string_view tooltip, const char* action);
// The same, drawn flat (in a tool bar rather than a header bar).
GtkWidget* flat_icon_button(const char* icon, std::string_view tooltip, const char* action);
// A flat toggle with an icon, a tooltip and an accessible name.
GtkWidget* flat_toggle(const char* icon, std::string_view tooltip, std::string_view label);
// A flat menu button over a menu (whose reference it takes over).
GtkWidget* menu_button(GMenu* menu);

// Menu entries: an item with an action, an item with an action and a target
// (the floating value is consumed), a section (whose reference is taken over).
void append_item(GMenu* menu, std::string_view label, const char* action);
void append_target(GMenu* menu, std::string_view label, const char* action, GVariant* target);
void append_section(GMenu* menu, GMenu* section);
// A popover menu over `model` parented to `parent`, unparented before the
// parent finalizes (for widgets that do not manage foreign children).
GtkWidget* context_menu(GMenuModel* model, GtkWidget* parent);

// A left-aligned label that wraps at words, else inside them, with the
// style classes ("zv-caption", "zv-muted" …). The text is not markup.
GtkWidget* wrapping_label(std::string_view text, std::initializer_list<const char*> classes);

// A left-aligned label with the heading role and the style classes (by
// default a page's "zv-tool-title"), wrapping at words unless `wrap` is
// false.
GtkWidget* heading(std::string_view text,
                   std::initializer_list<const char*> classes = {"zv-tool-title"},
                   bool wrap = true);
// A square centred tile of `box` pixels with the style classes, holding a
// decorative icon of `icon_size` pixels.
GtkWidget* icon_tile(std::string_view icon, std::initializer_list<const char*> classes, int box,
                     int icon_size);
// A hidden, left-aligned, wrapping, selectable label for a page's outcome,
// with the accessible role (status, alert) that announces it.
GtkWidget* message_label(GtkAccessibleRole role, std::initializer_list<const char*> classes);
// The status line at the foot of a page or window: an empty "zv-caption"
// message label with the status role.
GtkWidget* status_line();
// How an outcome's text is drawn.
enum class Tone : std::uint8_t { Plain, Success, Danger };
// Shows a non-empty text on a message label in the tone (and as its
// accessible label, which makes screen readers speak it); empty hides it.
void set_status(GtkWidget* status, std::string_view text, Tone tone);
inline void set_status(GtkWidget* status, std::string_view text, bool success) {
  set_status(status, text, success ? Tone::Success : Tone::Danger);
}

// A drop-down of the texts with one selected and an accessible label.
GtkWidget* labeled_dropdown(std::string_view accessible_label,
                            const std::vector<std::string>& items, std::size_t selected);
// Removes every child of a box or a list box.
void clear_box(GtkWidget* box);
// Whenever the widget is shown it takes the keyboard focus, from an idle of
// the priority (a dialog grabs the focus for itself while it maps).
void focus_when_mapped(GtkWidget* widget, int priority);

// A new AdwWindow with the title and default size; given a parent it joins
// the parent's application (when it has one) and stays above it.
GtkWindow* secondary_window(GtkWindow* parent, std::string_view title, int width, int height);
// The content of such a window: a header bar over `column`, which scrolls
// vertically only and is clamped to `max_width` when that is above 0.
GtkWidget* scrolled_page(GtkWidget* column, int max_width);
// A vertical box with the margins of a window page.
GtkWidget* page_column(int spacing);

// A horizontal box that takes the spare width.
GtkWidget* spacer();

// Enables or disables an action of the group by name; nothing when absent.
void set_action_enabled(GActionGroup* group, const char* name, bool enabled);
// The widget itself when it is a label, else its first label depth-first.
GtkLabel* first_label(GtkWidget* widget);

}  // namespace zv::ui
