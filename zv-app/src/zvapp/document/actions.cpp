/*
 * Gives a document view its action group and the keyboard shortcuts that trigger it. A
 * compile-time table pairs each parameterless action name with a function on the view; the actions
 * with a parameter or state are added one by one after it. The finished group goes on the view's
 * root widget under the prefix "doc", and the shortcut controller is attached to that same widget.
 */
#include "zvapp/document/actions.h"

#include "zvapp/voice/voice.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "zvapp/document/navigation.h"
#include "zvapp/document/pages.h"
#include "zvapp/document/read_aloud.h"
#include "zvapp/document/search.h"
#include "zvapp/document/text.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/view/actions.h"

namespace zv::document {
namespace {

using Operation = void (*)(const ViewPtr&);

// The operation is a plain function pointer, so the lambdas in the table must capture nothing.
struct ViewAction {
  std::string_view name;
  Operation operation;
};

// The parameterless actions, in the order they are added.
constexpr std::array<ViewAction, kViewActions.size()> kOperations = {{
    {"zoom-in", zoom_in},
    {"zoom-out", zoom_out},
    {"zoom-actual", [](const ViewPtr& v) { set_zoom(v, 1.0); }},
    {"fit-width", [](const ViewPtr& v) { fit_zoom(v, false); }},
    {"fit-page", [](const ViewPtr& v) { fit_zoom(v, true); }},
    {"previous-page", [](const ViewPtr& v) { step_page(v, false); }},
    {"next-page", [](const ViewPtr& v) { step_page(v, true); }},
    {"first-page", first_page},
    {"last-page", last_page},
    {"go-to-page", open_go_to_page},
    {"find", show_find},
    {"find-next", search_next},
    {"find-previous", search_previous},
    {"copy", copy_selection},
    {"speak", read_aloud},
    {"delete-pages", delete_selected_pages},
    {"extract-pages", extract_selected_pages},
    {"move-up", [](const ViewPtr& v) { move_selected_pages(v, MoveDirection::Up); }},
    {"move-down", [](const ViewPtr& v) { move_selected_pages(v, MoveDirection::Down); }},
    {"move-start", [](const ViewPtr& v) { move_selected_pages(v, MoveDirection::Start); }},
    {"move-end", [](const ViewPtr& v) { move_selected_pages(v, MoveDirection::End); }},
}};

// Also catches a table with too few rows: the array takes its size from kViewActions, so missing
// rows have an empty name that does not match. Too many rows do not compile at all.
constexpr bool same_order() {
  for (std::size_t i = 0; i < kOperations.size(); ++i) {
    if (kOperations[i].name != kViewActions[i]) return false;
  }
  return true;
}
static_assert(same_order(), "every action of the table has its operation, in order");

void add_view_action(const ViewPtr& view, GSimpleActionGroup* group, std::string_view name,
                     Operation operation) {
  ui::add_action(G_ACTION_MAP(group), std::string(name).c_str(), view, operation);
}

// An action with a parameter or state whose handler gets the action and the
// parameter.
using Handler = void (*)(const ViewPtr&, GSimpleAction*, GVariant*);

void add_stateful(const ViewPtr& view, GSimpleActionGroup* group, GSimpleAction* action,
                  Handler handler) {
  ui::add_action(G_ACTION_MAP(group), action, view, handler);
}

// GLib and GTK want a terminated C string, which a string_view does not promise. The temporary
// lasts until the end of the full expression, long enough for the calls below.
std::string name_of(std::string_view s) {
  return std::string(s);
}

}  // namespace

void add_actions(const ViewPtr& view) {
  // A group the view already has is kept and filled, not replaced.
  if (view->actions == nullptr) view->actions = g_simple_action_group_new();
  GSimpleActionGroup* group = view->actions;
  for (const ViewAction& a : kOperations) {
    add_view_action(view, group, a.name, a.operation);
    // Read aloud stays off in a tab built while speech is unavailable.
    if (a.name == "speak" && !voice::speech_available()) {
      // Must come after the add above, as the group has to hold the action before it can be
      // disabled.
      ui::set_action_enabled(G_ACTION_GROUP(group), "speak", false);
    }
  }
  // Carries a uint32 parameter but no state, so only the parameter is handed on.
  add_stateful(view, group,
               g_simple_action_new(name_of(kZoomToAction).c_str(), G_VARIANT_TYPE_UINT32),
               [](const ViewPtr& v, GSimpleAction*, GVariant* p) { on_zoom_to(v, p); });
  // The state is a string and so is the parameter: an activation names the mode it wants, and the
  // state holds the current one, starting at kInitialMode.
  add_stateful(view, group,
               g_simple_action_new_stateful(name_of(kModeAction).c_str(), G_VARIANT_TYPE_STRING,
                                            g_variant_new_string(name_of(kInitialMode).c_str())),
               on_mode);
  // Activated without a parameter, so the handler is given the action itself, whose boolean state
  // starts false.
  add_stateful(view, group,
               g_simple_action_new_stateful(name_of(kCoverAction).c_str(), nullptr,
                                            g_variant_new_boolean(FALSE)),
               [](const ViewPtr& v, GSimpleAction* a, GVariant*) { on_cover(v, a); });
  gtk_widget_insert_action_group(view->root, "doc", G_ACTION_GROUP(group));

  GtkEventController* shortcuts = gtk_shortcut_controller_new();
  // Managed scope hands the shortcuts to an ancestor that manages them, such as the window, so
  // they do not depend on the focus being inside the root widget.
  gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(shortcuts), GTK_SHORTCUT_SCOPE_MANAGED);
  for (const Shortcut& s : kShortcuts) {
    // A trigger string that does not parse gives null, and the shortcut made from it never fires,
    // without an error.
    GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string(name_of(s.trigger).c_str());
    GtkShortcutAction* action = gtk_named_action_new(name_of(s.action).c_str());
    // The new shortcut takes over the trigger and the action, and the controller takes over the
    // shortcut, so nothing is released here.
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(shortcuts),
                                         gtk_shortcut_new(trigger, action));
  }
  // The widget takes ownership of the controller. Named actions are looked up from this widget
  // upwards, which is why the "doc" group inserted on it is within reach.
  gtk_widget_add_controller(view->root, shortcuts);
}

}  // namespace zv::document
