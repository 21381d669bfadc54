// Interim tab: the canvas in its scrolled window.
#include <utility>

#include "zvapp/document/actions.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/view.h"

namespace zv::document {

ViewPtr build_view(const engine::EngineHandle& engine, OpenOutcome outcome) {
  auto view = std::make_shared<DocumentView>();
  view->engine = engine;
  view->id = outcome.id;
  view->path = outcome.path;
  view->display_name =
      outcome.display_name ? *outcome.display_name : default_display_name(outcome.path);
  view->history = history::new_history(outcome.bytes, outcome.from_file);
  view->password = outcome.password;
  if (outcome.password) view->known_passwords.push_back(*outcome.password);
  view->opened = std::move(outcome.opened);
  view->actions = g_simple_action_group_new();

  view->root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  view->canvas = canvas::create();
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_widget_set_hexpand(scroller, TRUE);
  gtk_widget_set_vexpand(scroller, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), view->canvas);
  gtk_box_append(GTK_BOX(view->root), scroller);
  add_actions(view);
  after_load(view);
  return view;
}

}  // namespace zv::document
