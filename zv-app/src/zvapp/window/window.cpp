/*
 * Builds main windows and connects their signals and actions to handlers that keep the tab view's
 * pages, the page and view pairs in documents, and the visible titles and action states in step.
 * Pages are recorded by attach_document and dropped by the detach handler; both lead to
 * refresh_window, which derives titles and states from the recorded views. A page on its way
 * between windows leaves its view in the context's tabs_in_transit list until the receiving window
 * picks it up. Closing asks about unsaved documents first, and destroy_window then marks the state
 * destroyed before tearing anything down, so handlers and waiting coroutines can tell.
 */
#include "zvapp/window/window.h"

#include <algorithm>
#include <string_view>

#include "zvapp/context/context.h"
#include "zvapp/dialogs/alert.h"
#include "zvapp/dialogs/confirm.h"
#include "zvapp/document/navigation.h"
#include "zvapp/document/reload.h"
#include "zvapp/document/save.h"
#include "zvapp/files/recent.h"
#include "zvapp/home/home.h"
#include "zvapp/tools_panel/sidebar.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvapp/window/open.h"
#include "zvapp/window/registry.h"
#include "zvlogic/brand.h"
#include "zvlogic/i18n.h"
#include "zvlogic/window_rules.h"

namespace zv::window {
namespace {

std::string tr(const char* key) {
  return std::string(i18n::tr(key));
}

const std::string& brand_name() {
  return brand::load().display_name;
}

// Null means the page is not recorded in this window. The close and attach handlers rely on that
// to spot pages they have no document for.
document::ViewPtr view_of(const AppWindow& w, AdwTabPage* page) {
  for (const auto& [p, v] : w->documents) {
    if (p == page) return v;
  }
  return nullptr;
}

// Resolves once the widget's window has laid out and drawn a frame; at once
// when it has none to draw, and after a second at the latest (a window that
// is not shown draws nothing).
task::Task<void> frame_drawn(GtkWidget* widget) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (clock == nullptr || !gtk_widget_get_mapped(widget)) co_return;
  struct Waiting {
    task::Sender<bool> sender;
    GdkFrameClock* clock = nullptr;
    gulong handler = 0;
    guint timer = 0;
    // Reached from the paint signal or the timer, whichever comes first. It cancels the other: a
    // frame painted after 16 ms removes the 1000 ms timer, so the answer is sent once.
    void finish() {
      if (handler != 0) g_signal_handler_disconnect(clock, handler);
      if (timer != 0) g_source_remove(timer);
      handler = 0;
      timer = 0;
      // Sent last, because the coroutine that receives it goes on to delete this struct.
      sender.send(true);
    }
  };
  auto [tx, rx] = task::channel<bool>();
  // The extra reference keeps the clock valid for the disconnect in finish, even if the widget
  // loses its window during the wait.
  auto* waiting = new Waiting{std::move(tx), GDK_FRAME_CLOCK(g_object_ref(clock)), 0, 0};
  waiting->handler = g_signal_connect_swapped(
      clock, "after-paint", G_CALLBACK(+[](Waiting* wt) { wt->finish(); }), waiting);
  waiting->timer = g_timeout_add(
      1000,
      [](gpointer p) -> gboolean {
        auto* wt = static_cast<Waiting*>(p);
        // The return value below already ends this source, so the id is cleared to keep finish
        // from removing it as well.
        wt->timer = 0;
        wt->finish();
        return G_SOURCE_REMOVE;
      },
      waiting);
  // Asks for a new layout and so for a frame. An idle window might otherwise paint nothing, and
  // the wait would last until the timer.
  gtk_widget_queue_resize(widget);
  std::optional<bool> drawn = co_await std::move(rx);
  (void)drawn;
  g_object_unref(waiting->clock);
  delete waiting;
}

window_rules::DocumentFacts facts_of(const document::DocumentView& v) {
  return {.display_name = v.display_name,
          .path = v.path,
          .saved = history::is_saved(v.history),
          .current = v.history.current,
          .entries = v.history.entries.size()};
}

// A name without an action in this window is ignored.
void set_enabled(const AppWindow& w, const char* name, bool on) {
  if (GAction* a = g_action_map_lookup_action(G_ACTION_MAP(w->window), name)) {
    g_simple_action_set_enabled(G_SIMPLE_ACTION(a), on);
  }
}

// A tab's opener of new documents beside it (document::new_tab_opener): the
// application is taken when a run starts, for a tab whose window closes
// before the new one is made.
document::NewTabOpener new_tab_service(const document::DocumentView& view) {
  const std::optional<AppWindow> home = window_of(view);
  ui::ObjectRef<GtkApplication> app =
      home ? application_of(*home) : ui::ObjectRef<GtkApplication>();
  return [app = std::move(app)](document::ViewPtr beside, Bytes bytes) {
    return open_bytes_beside(std::move(beside), app, std::move(bytes), std::nullopt, std::nullopt);
  };
}

// Filled by on_page_detached and emptied by on_page_attached. Each entry pairs a page with its
// view and keeps the view alive while no window lists it.
auto& in_transit() {
  return context::context().tabs_in_transit;
}

// The caller owns the returned menu and must unref it. Items and sections are unreffed here once
// appended, since the menu model holds its own references.
GMenuModel* primary_menu() {
  GMenu* menu = g_menu_new();
  auto section = [menu](std::initializer_list<std::pair<const char*, const char*>> items,
                        bool hidden_when_disabled = false) {
    GMenu* s = g_menu_new();
    for (const auto& [key, action] : items) {
      GMenuItem* item = g_menu_item_new(ui::tr(key).c_str(), action);
      if (hidden_when_disabled) {
        // Items of such a section disappear while their action is disabled, instead of staying
        // visible but greyed out. Only the speech section asks for this.
        g_menu_item_set_attribute(item, "hidden-when", "s", "action-disabled");
      }
      g_menu_append_item(s, item);
      g_object_unref(item);
    }
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(s));
    g_object_unref(s);
  };
  section(
      {{"Abrir…", "win.open"}, {"tab.new", "win.open-tab"}, {"Ventana nueva", "app.new-window"}});
  section({{"Guardar", "win.save"}, {"Guardar como…", "win.save-as"}, {"Imprimir…", "win.print"}});
  section({{"search.find", "doc.find"}, {"view.goToPage", "doc.go-to-page"}});
  section({{"view.speak", "doc.speak"},
           {"view.pauseSpeaking", "app.pause-speaking"},
           {"view.resumeSpeaking", "app.resume-speaking"},
           {"view.stopSpeaking", "app.stop-speaking"}},
          true);
  section({{"batch.menuItem", "app.batch"},
           {"watch.title", "app.watched-folders"},
           {"certSign.menuItem", "app.cert-sign"}});
  section({{"linux.prefs.menuItem", "app.preferences"}, {"about.menuTitle", "app.about"}});
  return G_MENU_MODEL(menu);
}

void print_selected(const AppWindow& w) {
  if (document::ViewPtr view = selected_view(w)) document::print(view);
}

void step_history(const AppWindow& w, bool forward) {
  document::ViewPtr view = selected_view(w);
  // History must not move under a running tool, so undo and redo do nothing until it ends. An
  // empty snapshot from the history likewise leaves the document as it is.
  if (!view || view->tool_running) return;
  Snapshot snapshot = forward ? history::redo(view->history) : history::undo(view->history);
  if (snapshot) document::reload_from_history(view, std::move(snapshot));
}

void close_window_flow(const AppWindow& w) {
  if (!has_unsaved(w)) {
    destroy_window(w);
    return;
  }
  // The window is passed as a coroutine parameter, not captured: the parameter lives in the
  // coroutine's frame, while the lambda object is gone as soon as the task has been spawned.
  task::spawn([](AppWindow win) -> task::Task<void> {
    auto asking = confirm_close_tabs(win);
    if (co_await std::move(asking)) destroy_window(win);
  }(w));
}

gboolean on_close_request(const AppWindow& w, GtkWindow*) {
  close_window_flow(w);
  return TRUE;  // destroy_window ends it, or the window stays
}

// Returning TRUE takes over the close from libadwaita, so each path has to answer with
// adw_tab_view_close_page_finish. Unknown pages and saved documents are answered at once, unsaved
// ones after the question.
gboolean on_close_page(const AppWindow& w, AdwTabView* tab_view, AdwTabPage* page) {
  document::ViewPtr view = w ? view_of(w, page) : nullptr;
  if (!view) {
    adw_tab_view_close_page_finish(tab_view, page, TRUE);
    return TRUE;
  }
  if (history::is_saved(view->history)) {
    // Shutdown comes before the finish call because finishing detaches the page, and
    // on_page_detached reads shut_down to tell a closed page from one that is moving.
    document::shutdown(view);
    adw_tab_view_close_page_finish(tab_view, page, TRUE);
    return TRUE;
  }
  task::spawn([](AppWindow win, AdwTabPage* p, document::ViewPtr v) -> task::Task<void> {
    // The question can stay open for long, so the page is kept alive until it has been answered.
    g_object_ref(p);
    auto asking = dialogs::confirm_unsaved(GTK_WINDOW(win->window), v->display_name,
                                           [v] { return document::save(v); });
    const bool ok = co_await std::move(asking);
    if (ok) document::shutdown(v);
    // With ok false the close is refused and the tab stays, its document untouched by shutdown.
    adw_tab_view_close_page_finish(win->tab_view, p, ok);
    g_object_unref(p);
  }(w, page, view));
  return TRUE;
}

// Finds the view that belongs to an arriving page, first among the other windows and then among
// the pages in transit. A page just appended by add_document_tab is in neither place, so nothing
// happens here and that function records it itself.
void on_page_attached(const AppWindow& w, AdwTabView*, AdwTabPage* page, int) {
  if (!w || view_of(w, page)) return;
  for (const AppWindow& other : all_windows()) {
    if (other == w) continue;
    if (auto v = view_of(other, page)) {
      // v is its own shared pointer, so the view survives losing its entry in the old window.
      std::erase_if(other->documents, [page](const auto& pr) { return pr.first == page; });
      attach_document(w, page, v);
      return;
    }
  }
  auto& moving = in_transit();
  for (auto it = moving.begin(); it != moving.end(); ++it) {
    if (it->first == page) {
      // Copied out before the erase, which invalidates the iterator.
      auto view = it->second;
      moving.erase(it);
      attach_document(w, page, view);
      return;
    }
  }
}

void on_page_detached(const AppWindow& w, AdwTabView* tab_view, AdwTabPage* page, int) {
  // destroy_window has already emptied the list and shut the views down. Going on would refresh a
  // window being torn down or build a home page for it.
  if (!w || w->destroyed) return;
  for (auto& pr : w->documents) {
    // A page that was not closed is on its way to another window.
    if (pr.first == page && !pr.second->shut_down) in_transit().push_back(pr);
  }
  std::erase_if(w->documents, [page](const auto& pr) { return pr.first == page; });
  // The window outlives its last tab: it goes back to the home page instead of closing.
  if (adw_tab_view_get_n_pages(tab_view) > 0) {
    refresh_window(w);
  } else {
    show_home(w);
  }
}

void on_setup_menu(const AppWindow& w, AdwTabView*, AdwTabPage* page) {
  // libadwaita emits this signal with the page when the context menu opens and with null when it
  // closes. While it is null, the tab actions use the selected page.
  w->menu_page = page;
}

// Called when a tab is dragged out to a place without a window. The returned tab view receives the
// page, whose document then follows through the attach handler; null means no window is made.
AdwTabView* on_create_window(const AppWindow& w, AdwTabView*) {
  if (!w) return nullptr;
  GtkApplication* app = gtk_window_get_application(GTK_WINDOW(w->window));
  if (!ADW_IS_APPLICATION(app)) return nullptr;
  AppWindow fresh = build_window(app);
  gtk_window_present(GTK_WINDOW(fresh->window));
  return fresh->tab_view;
}

void tear_off(const AppWindow& w) {
  AdwTabPage* page = w->menu_page ? w->menu_page : adw_tab_view_get_selected_page(w->tab_view);
  if (page == nullptr) return;
  GtkApplication* app = gtk_window_get_application(GTK_WINDOW(w->window));
  if (!ADW_IS_APPLICATION(app)) return;
  AppWindow fresh = build_window(app);
  // The transfer runs the detach handler here and the attach handler in the new window, which
  // carries the view across. When it was the only tab, this window is left showing its home page.
  adw_tab_view_transfer_page(w->tab_view, page, fresh->tab_view, 0);
  gtk_window_present(GTK_WINDOW(fresh->window));
}

gboolean on_drop(const AppWindow& w, GtkDropTarget*, const GValue* value, double, double) {
  if (!w || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
  auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
  GSList* files = gdk_file_list_get_files(list);
  std::vector<std::filesystem::path> paths;
  for (GSList* l = files; l != nullptr; l = l->next) {
    // Files without a local path give null and are skipped. A drop of two files with one such file
    // opens the other and still counts as accepted; only a drop without a single local path is
    // refused.
    if (char* p = g_file_get_path(G_FILE(l->data))) {
      paths.emplace_back(p);
      g_free(p);
    }
  }
  // Only the list cells belong to this function; the files stay with the dropped value.
  g_slist_free(files);
  for (auto& p : paths) open_path(w, std::move(p));
  return paths.empty() ? FALSE : TRUE;
}

void add_tab_actions(const AppWindow& w) {
  GSimpleActionGroup* group = g_simple_action_group_new();
  ui::add_action(G_ACTION_MAP(group), "tear-off", w, tear_off);
  ui::add_action(G_ACTION_MAP(group), "close", w, [](const AppWindow& win) {
    AdwTabPage* page =
        win->menu_page ? win->menu_page : adw_tab_view_get_selected_page(win->tab_view);
    // This only requests the close. on_close_page decides, and may ask about unsaved changes
    // first.
    if (page) adw_tab_view_close_page(win->tab_view, page);
  });
  gtk_widget_insert_action_group(GTK_WIDGET(w->tab_view), "tab", G_ACTION_GROUP(group));
  g_object_unref(group);

  GMenu* menu = g_menu_new();
  g_menu_append(menu, ui::tr("tab.tearOff").c_str(), "tab.tear-off");
  g_menu_append(menu, ui::tr("tab.close").c_str(), "tab.close");
  adw_tab_view_set_menu_model(w->tab_view, G_MENU_MODEL(menu));
  g_object_unref(menu);
}

// The view reports failures and refreshes the titles itself.
void save_selected(const AppWindow& w, bool as) {
  document::ViewPtr v = selected_view(w);
  if (!v) return;
  // The task holds the view itself, so the save does not depend on the tab staying selected.
  task::spawn([](document::ViewPtr view, bool save_as) -> task::Task<void> {
    auto saving = save_as ? document::save_as(view) : document::save(view);
    co_await std::move(saving);
  }(v, as));
}

void add_window_actions(const AppWindow& w) {
  add_action(w, "open", {"<Control>o"}, show_open_dialog);
  add_action(w, "open-tab", {"<Control>t"}, show_open_dialog);
  add_action(w, "save", {"<Control>s"}, [](const AppWindow& win) { save_selected(win, false); });
  add_action(w, "save-as", {"<Control><Shift>s"},
             [](const AppWindow& win) { save_selected(win, true); });
  add_action(w, "print", {"<Control>p"}, print_selected);
  add_action(w, "undo", {"<Control>z"}, [](const AppWindow& win) { step_history(win, false); });
  add_action(w, "redo", {"<Control><Shift>z", "<Control>y"},
             [](const AppWindow& win) { step_history(win, true); });
  add_action(w, "close-tab", {"<Control>w"}, [](const AppWindow& win) {
    if (AdwTabPage* page = adw_tab_view_get_selected_page(win->tab_view)) {
      adw_tab_view_close_page(win->tab_view, page);
    } else {
      // Without a tab the same shortcut closes the window, by the same route as its close button.
      close_window_flow(win);
    }
  });

  ui::add_action(G_ACTION_MAP(w->window), "start-tool", w, on_start_tool, G_VARIANT_TYPE_STRING);
  // A path as bytes: a file name need not be valid UTF-8.
  ui::add_action(
      G_ACTION_MAP(w->window), "open-path", w,
      [](const AppWindow& win, GVariant* path) {
        open_path(win, std::filesystem::path(g_variant_get_bytestring(path)));
      },
      G_VARIANT_TYPE_BYTESTRING);
}

}  // namespace

void add_action(const AppWindow& window, const char* name,
                std::initializer_list<const char*> accels,
                std::function<void(const AppWindow&)> handler) {
  ui::add_action(G_ACTION_MAP(window->window), name, window, std::move(handler));
  // Accelerators belong to the application, not the window, so each new window sets the same ones
  // again. For "save" the detailed name is "win.save". A window without an application gets the
  // action but no shortcut.
  if (GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window->window))) {
    std::vector<const char*> list(accels.begin(), accels.end());
    // GTK reads the accelerator array up to a null entry.
    list.push_back(nullptr);
    const std::string detailed = std::string("win.") + name;
    gtk_application_set_accels_for_action(app, detailed.c_str(), list.data());
  }
}

AppWindow build_window(GtkApplication* app, FirstView first) {
  auto w = std::make_shared<WindowState>();
  const std::string& brand = brand_name();
  w->window = ADW_APPLICATION_WINDOW(adw_application_window_new(app));
  gtk_window_set_title(GTK_WINDOW(w->window), brand.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), 1200, 860);
  gtk_widget_set_size_request(GTK_WIDGET(w->window), 360, 400);

  w->toast_overlay = ADW_TOAST_OVERLAY(adw_toast_overlay_new());
  adw_application_window_set_content(w->window, GTK_WIDGET(w->toast_overlay));
  GtkWidget* toolbar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  adw_toast_overlay_set_child(w->toast_overlay, toolbar);

  GtkWidget* header = adw_header_bar_new();
  w->title = ADW_WINDOW_TITLE(adw_window_title_new(brand.c_str(), ""));
  adw_header_bar_set_title_widget(ADW_HEADER_BAR(header), GTK_WIDGET(w->title));
  adw_header_bar_pack_start(ADW_HEADER_BAR(header),
                            ui::icon_button("document-open-symbolic", tr("Abrir…"), "win.open"));
  adw_header_bar_pack_start(ADW_HEADER_BAR(header),
                            ui::icon_button("edit-undo-symbolic", tr("Deshacer"), "win.undo"));
  adw_header_bar_pack_start(ADW_HEADER_BAR(header),
                            ui::icon_button("edit-redo-symbolic", tr("menu.redo"), "win.redo"));
  GtkWidget* menu_button = gtk_menu_button_new();
  gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(menu_button), "open-menu-symbolic");
  GMenuModel* menu = primary_menu();
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(menu_button), menu);
  g_object_unref(menu);
  gtk_menu_button_set_primary(GTK_MENU_BUTTON(menu_button), TRUE);
  adw_header_bar_pack_end(ADW_HEADER_BAR(header), menu_button);
  adw_header_bar_pack_end(ADW_HEADER_BAR(header),
                          ui::icon_button("document-print-symbolic", tr("Imprimir…"), "win.print"));
  adw_header_bar_pack_end(ADW_HEADER_BAR(header),
                          ui::icon_button("document-save-symbolic", tr("Guardar"), "win.save"));
  gtk_box_append(GTK_BOX(toolbar), header);

  w->tab_view = ADW_TAB_VIEW(adw_tab_view_new());
  AdwTabBar* tab_bar = adw_tab_bar_new();
  adw_tab_bar_set_view(tab_bar, w->tab_view);
  adw_tab_bar_set_autohide(tab_bar, TRUE);
  gtk_box_append(GTK_BOX(toolbar), GTK_WIDGET(tab_bar));

  w->stack = GTK_STACK(gtk_stack_new());
  gtk_stack_set_transition_type(w->stack, GTK_STACK_TRANSITION_TYPE_CROSSFADE);
  gtk_widget_set_vexpand(GTK_WIDGET(w->stack), TRUE);
  w->home_box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_stack_add_named(w->stack, GTK_WIDGET(w->home_box), "home");
  gtk_stack_add_named(w->stack, GTK_WIDGET(w->tab_view), "docs");
  gtk_box_append(GTK_BOX(toolbar), GTK_WIDGET(w->stack));

  // Recorded before any tab can arrive, because on_page_attached searches the registered windows
  // for a page's previous owner.
  register_window(w);
  add_window_actions(w);
  add_tab_actions(w);

  // Switching tabs changes titles, action states and the document action group, so the whole
  // window is refreshed.
  ui::connect(w->tab_view, "notify::selected-page", w,
              [](const AppWindow& win, AdwTabView*, GParamSpec*) { refresh_window(win); });
  ui::connect(w->tab_view, "close-page", w, on_close_page);
  ui::connect(w->tab_view, "page-attached", w, on_page_attached);
  ui::connect(w->tab_view, "page-detached", w, on_page_detached);
  ui::connect(w->tab_view, "setup-menu", w, on_setup_menu);
  ui::connect(w->tab_view, "create-window", w, on_create_window);
  ui::connect(w->window, "close-request", w, on_close_request);

  GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  ui::connect(drop, "drop", w, on_drop);
  // The window takes ownership of the drop controller, so it is not unreffed here.
  gtk_widget_add_controller(GTK_WIDGET(w->window), GTK_EVENT_CONTROLLER(drop));

  // A window made for files shows its tabs' side at once: the home page is
  // neither built nor drawn only to be replaced, and the first tab comes in
  // without a cross-fade from it.
  if (first == FirstView::Home) {
    show_home(w);
  } else {
    gtk_stack_set_visible_child_name(w->stack, "docs");
    refresh_window(w);
  }
  return w;
}

document::ViewPtr selected_view(const AppWindow& w) {
  AdwTabPage* page = adw_tab_view_get_selected_page(w->tab_view);
  return page ? view_of(w, page) : nullptr;
}

bool has_unsaved(const AppWindow& w) {
  return std::any_of(w->documents.begin(), w->documents.end(),
                     [](const auto& pr) { return !history::is_saved(pr.second->history); });
}

void attach_document(const AppWindow& w, AdwTabPage* page, const document::ViewPtr& view) {
  // The view is held by the window's own list, so a strong pointer in its listener would form a
  // cycle and neither would be freed. Attaching to another window replaces the listener, and later
  // changes refresh the new owner.
  std::weak_ptr<WindowState> weak = w;
  view->changed_listener = [weak] {
    if (auto win = weak.lock()) refresh_window(win);
  };
  w->documents.emplace_back(page, view);
  gtk_stack_set_visible_child_name(w->stack, "docs");
  refresh_window(w);
}

void add_document_tab(const AppWindow& w, const document::ViewPtr& view) {
  tools_panel::build_sidebar(view);
  view->new_tab_service = new_tab_service;
  // Appending can trigger the attach and selection handlers before the view is recorded. A refresh
  // in that moment finds no selected view; attach_document refreshes again with the right one.
  AdwTabPage* page = adw_tab_view_append(w->tab_view, view->root);
  adw_tab_page_set_title(page, view->display_name.c_str());
  // The tab view reports the new page as attached; make sure it is recorded
  // here whether or not it did.
  if (!view_of(w, page)) attach_document(w, page, view);
  adw_tab_view_set_selected_page(w->tab_view, page);
  gtk_widget_grab_focus(view->canvas);
  // Left to an idle callback because the page was only just added and has not been laid out at its
  // final size.
  ui::add_idle(200, view, [](const document::ViewPtr& v) { document::apply_initial_zoom(v); });
}

void refresh_window(const AppWindow& w) {
  document::ViewPtr selected = selected_view(w);
  window_rules::DocumentFacts facts;
  if (selected) facts = facts_of(*selected);
  const window_rules::Titles t = window_rules::titles(selected ? &facts : nullptr, brand_name());
  adw_window_title_set_title(w->title, t.header_title.c_str());
  adw_window_title_set_subtitle(w->title, t.header_subtitle.c_str());
  gtk_window_set_title(GTK_WINDOW(w->window), t.window_title.c_str());
  // All tabs are relabelled, not just the selected one, since the change listener does not say
  // which view changed and a background document may have been the one.
  for (const auto& [page, view] : w->documents) {
    const window_rules::DocumentFacts f = facts_of(*view);
    adw_tab_page_set_title(page, window_rules::marked_name(f).c_str());
    adw_tab_page_set_tooltip(page, window_rules::path_text(view->path).c_str());
  }
  const window_rules::ActionStates s = window_rules::action_states(selected ? &facts : nullptr);
  set_enabled(w, "save", s.save);
  set_enabled(w, "save-as", s.save);
  set_enabled(w, "print", s.save);
  set_enabled(w, "undo", s.undo);
  set_enabled(w, "redo", s.redo);
  // Points the "doc." actions at the document in front. Null removes the group, which leaves those
  // menu items without an action while no document is selected.
  gtk_widget_insert_action_group(GTK_WIDGET(w->window), "doc",
                                 selected ? G_ACTION_GROUP(selected->actions) : nullptr);
}

void show_home(const AppWindow& w) {
  // The page is rebuilt on each call, so the recent files, eight at most, are current whenever it
  // appears.
  ui::clear_box(GTK_WIDGET(w->home_box));
  gtk_box_append(w->home_box, home::build_home(files::recent_pdf_files(8)));
  gtk_stack_set_visible_child_name(w->stack, "home");
  refresh_window(w);
}

void show_home_if_empty(const AppWindow& w) {
  // With two files opening and one failing, opening is still 1 and the window waits. Once it
  // reaches 0 without a tab, the home page is shown.
  if (w->destroyed || w->opening > 0 || adw_tab_view_get_n_pages(w->tab_view) > 0) return;
  const char* shown = gtk_stack_get_visible_child_name(w->stack);
  if (shown == nullptr || std::string_view(shown) != "home") show_home(w);
}

task::Task<bool> confirm_close_tabs(AppWindow w) {
  // Tabs can be closed or moved while a question is open, which would invalidate iterators into
  // the live list. The copy also keeps the views alive.
  const auto documents = w->documents;  // a snapshot
  for (const auto& [page, view] : documents) {
    // Checked when its turn comes, so a document saved during an earlier question is not asked
    // about.
    if (history::is_saved(view->history)) continue;
    if (adw_tab_view_get_selected_page(w->tab_view) != page) {
      adw_tab_view_set_selected_page(w->tab_view, page);
      // The question shows over the tab as it is, not over a page that was
      // hidden when the window last changed size.
      auto drawing = frame_drawn(adw_tab_page_get_child(page));
      co_await std::move(drawing);
      // The window may have been destroyed during the wait for the frame, and its widgets must not
      // be used after that.
      if (w->destroyed) co_return false;
    }
    auto asking = dialogs::confirm_unsaved(GTK_WINDOW(w->window), view->display_name,
                                           [v = view] { return document::save(v); });
    // The first refusal ends the round. With three unsaved tabs and a refusal on the second, the
    // third is not asked about, and whatever was saved for the first stays saved.
    if (!co_await std::move(asking)) co_return false;
  }
  co_return true;
}

void destroy_window(const AppWindow& w) {
  w->destroyed = true;
  // The list is emptied before the shutdowns, so a handler they trigger finds no documents in this
  // window.
  auto documents = std::exchange(w->documents, {});
  for (const auto& [page, view] : documents) document::shutdown(view);
  documents.clear();
  // Unregistered before the toplevel goes, so that lookups no longer return a window whose widgets
  // are being destroyed.
  unregister_window(w);
  gtk_window_destroy(GTK_WINDOW(w->window));
}

}  // namespace zv::window
