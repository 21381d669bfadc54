/*
 * Builds the single batch window, with one tab that runs a chain of steps over many PDF files and
 * one for watched folders, and drives its life cycle and the run. A shared BatchWindowState
 * attached to the window holds the draft, files, folder, progress and widget pointers. Handlers
 * change it, then batch_view derives what refresh_file_rows or refresh_batch_view shows. run_batch
 * works on copies of the inputs, one job per file. Closing only hides the window;
 * release_if_unneeded destroys it once it is hidden, no run is going on and no other window shows.
 */
#include "zvapp/batch_window/batch_window.h"

#include <utility>

#include "zvapp/context/context.h"
#include "zvapp/dialogs/text_prompt.h"
#include "zvapp/files/choosers.h"
#include "zvapp/files/uri.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/record.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvapp/watched/watched.h"
#include "zvapp/watched/watched_view.h"
#include "zvlogic/batch/steps.h"
#include "zvlogic/job.h"
#include "zvlogic/window_rules.h"

namespace zv::batch_window {
namespace {

// open_batch_window attaches the state under this key; batch_state and select_tab look it up under
// the same one.
constexpr const char* kRecordKey = "zv-batch-window";

// The clamp stops the column from growing wider than 720, and the policy allows scrolling in the
// vertical direction only. scroll_to_end depends on this wrapper, as it looks for a scrolled
// window among a widget's ancestors.
GtkWidget* scrolled(GtkWidget* child) {
  GtkWidget* clamp = adw_clamp_new();
  adw_clamp_set_maximum_size(ADW_CLAMP(clamp), 720);
  adw_clamp_set_child(ADW_CLAMP(clamp), child);
  GtkWidget* s = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(s), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand(s, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(s), clamp);
  return s;
}

// The label is copied because GTK needs a terminated string, which a string_view does not promise.
GtkWidget* button(std::string_view label, std::initializer_list<const char*> classes = {}) {
  GtkWidget* b = gtk_button_new_with_label(std::string(label).c_str());
  for (const char* c : classes) gtk_widget_add_css_class(b, c);
  return b;
}

// Assembles the preset anew from the draft on each call, so views and runs start from the steps as
// they are at that moment.
presets::BatchPreset draft_of(const BatchWindowState& s) {
  return draft_preset(s.draft.name, s.draft.steps);
}

std::string uri_of(const std::filesystem::path& folder) {
  GFile* file = g_file_new_for_path(folder.c_str());
  char* uri = g_file_get_uri(file);
  std::string out = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return out;
}

// The signal's own return type: a bool would leave the upper bytes unset.
gboolean on_files_dropped(const StatePtr& state, GtkDropTarget*, const GValue* value, double,
                          double) {
  if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
  std::vector<std::filesystem::path> paths;
  auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
  GSList* files = gdk_file_list_get_files(list);
  for (GSList* l = files; l != nullptr; l = l->next) {
    // A file without a local path, such as one that exists only as a remote address, gives null
    // here and is left out; the others in the same drop are still taken.
    if (char* path = g_file_get_path(G_FILE(l->data))) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  // Only the list's links belong to the caller; the files in it stay with the boxed value, so they
  // must not be released here.
  g_slist_free(files);
  add_input_files(state, paths);
  return TRUE;
}

// Holds back a file's result for as long as the hook in the context takes. Without a hook it
// completes at once.
task::Task<void> before_result() {
  if (const auto& seam = context::context().seams.before_batch_result) {
    auto waiting = seam();
    co_await std::move(waiting);
  }
}

// Scrolls the page that holds widget to its end once the frames to come
// have laid out what was just shown there.
void scroll_to_end(GtkWidget* widget) {
  GtkWidget* scrolled = gtk_widget_get_ancestor(widget, GTK_TYPE_SCROLLED_WINDOW);
  if (scrolled == nullptr) return;
  // Counts the frames still to come. The tick callback owns it, and its destroy notification frees
  // it even if the widget goes away before the count ends.
  auto* frames = new int(3);
  gtk_widget_add_tick_callback(
      scrolled,
      [](GtkWidget* w, GdkFrameClock*, gpointer data) -> gboolean {
        GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(w));
        // The end is recomputed in each frame, because the height grows as the new content is laid
        // out. Content 1500 high in a view of 600 scrolls to 900.
        gtk_adjustment_set_value(adj,
                                 gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj));
        // From 3 the count goes to 2 and 1, which continue, and then to 0, which removes the
        // callback after the third frame.
        return --*static_cast<int*>(data) > 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      frames, [](gpointer data) { delete static_cast<int*>(data); });
}

// Creates the tab's widgets and stores in the state those that are needed later, without
// connecting any signal. Values that depend on the state come from show_view, so this has to run
// before connect_run_page and before the first refresh.
void build_run_page(BatchWindowState& s, GtkWidget* box) {
  // Returning the widget lets a call both append it and store it in the state.
  auto add = [&](GtkWidget* w) {
    gtk_box_append(GTK_BOX(box), w);
    return w;
  };
  add(ui::heading(ui::tr("batch.title")));
  add(muted_caption(ui::tr("batch.subtitle")));

  GtkWidget* preset_row = add(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8));
  s.preset_menu_button = gtk_menu_button_new();
  gtk_menu_button_set_label(GTK_MENU_BUTTON(s.preset_menu_button), ui::tr("preset.menu").c_str());
  gtk_box_append(GTK_BOX(preset_row), s.preset_menu_button);
  s.save_preset_button = button(ui::tr("preset.saveCurrent"), {"flat"});
  // Expanding takes up the rest of the row, and the end alignment then pushes the button to its
  // far edge.
  gtk_widget_set_hexpand(s.save_preset_button, TRUE);
  gtk_widget_set_halign(s.save_preset_button, GTK_ALIGN_END);
  gtk_box_append(GTK_BOX(preset_row), s.save_preset_button);

  add(section_heading(ui::tr("batch.stepsTitle")));
  s.steps_box = add(gtk_box_new(GTK_ORIENTATION_VERTICAL, 8));
  s.add_step_button = add(button(ui::tr("batch.addStep"), {"flat"}));
  gtk_widget_set_halign(s.add_step_button, GTK_ALIGN_START);
  s.notes_box = add(gtk_box_new(GTK_ORIENTATION_VERTICAL, 4));

  add(section_heading(ui::tr("batch.step2")));
  GtkWidget* files_row = add(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8));
  s.pick_files_button = button(ui::tr("batch.pickFiles"));
  gtk_box_append(GTK_BOX(files_row), s.pick_files_button);
  s.clear_button = button(ui::tr("batch.clear"), {"flat"});
  gtk_box_append(GTK_BOX(files_row), s.clear_button);
  s.file_count_label = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(s.file_count_label), 1);
  gtk_widget_set_hexpand(s.file_count_label, TRUE);
  gtk_widget_add_css_class(s.file_count_label, "zv-caption");
  gtk_widget_add_css_class(s.file_count_label, "zv-muted");
  gtk_box_append(GTK_BOX(files_row), s.file_count_label);
  s.drop_hint = add(gtk_label_new(ui::tr("batch.dropHint").c_str()));
  gtk_widget_set_margin_top(s.drop_hint, 24);
  gtk_widget_set_margin_bottom(s.drop_hint, 24);
  gtk_widget_add_css_class(s.drop_hint, "dim-label");
  gtk_widget_add_css_class(s.drop_hint, "zv-drop");
  s.file_list = add(gtk_list_box_new());
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(s.file_list), GTK_SELECTION_NONE);
  gtk_widget_add_css_class(s.file_list, "boxed-list");

  add(section_heading(ui::tr("batch.step3")));
  GtkWidget* folder_row = add(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8));
  s.choose_folder_button = button(ui::tr("batch.chooseFolderButton"));
  gtk_box_append(GTK_BOX(folder_row), s.choose_folder_button);
  s.folder_label = gtk_label_new(ui::tr("batch.chooseFolder").c_str());
  gtk_label_set_xalign(GTK_LABEL(s.folder_label), 0);
  gtk_widget_set_hexpand(s.folder_label, TRUE);
  // A long path loses its middle, so its start and its last folder stay readable.
  gtk_label_set_ellipsize(GTK_LABEL(s.folder_label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_box_append(GTK_BOX(folder_row), s.folder_label);
  add(muted_caption(ui::tr("batch.safetyNote")));

  GtkWidget* run_row = add(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8));
  s.run_button = button(ui::tr("batch.run"), {"suggested-action", "pill"});
  gtk_widget_set_hexpand(s.run_button, TRUE);
  gtk_box_append(GTK_BOX(run_row), s.run_button);
  s.cancel_button = button(ui::tr("Cancelar"), {"pill"});
  // Cancel shares the row with the run button and starts hidden; show_view sets the visibility of
  // both.
  gtk_widget_set_visible(s.cancel_button, FALSE);
  gtk_box_append(GTK_BOX(run_row), s.cancel_button);
  s.progress_bar = add(gtk_progress_bar_new());
  gtk_widget_set_visible(s.progress_bar, FALSE);
  s.progress_caption = add(muted_caption(""));
  gtk_widget_set_visible(s.progress_caption, FALSE);
  s.result_box = add(gtk_box_new(GTK_ORIENTATION_VERTICAL, 4));
}

// Needs the widget pointers that build_run_page stored. The handlers that open a chooser, a prompt
// or a run spawn a coroutine, so the click returns without waiting for it.
void connect_run_page(const StatePtr& state, GtkWidget* box) {
  BatchWindowState& s = *state;
  ui::connect(s.add_step_button, "clicked", state, [](const StatePtr& st, GtkButton*) {
    if (add_step(st->draft.steps)) rebuild_step_list(st);
  });
  ui::connect(s.pick_files_button, "clicked", state, [](const StatePtr& st, GtkButton* b) {
    task::spawn(pick_input_files(st, GTK_WIDGET(b)));
  });
  ui::connect(s.clear_button, "clicked", state,
              [](const StatePtr& st, GtkButton*) { clear_files(st); });
  ui::connect(s.choose_folder_button, "clicked", state, [](const StatePtr& st, GtkButton* b) {
    task::spawn(choose_output_folder(st, GTK_WIDGET(b)));
  });
  ui::connect(s.save_preset_button, "clicked", state,
              [](const StatePtr& st, GtkButton*) { task::spawn(save_as_preset(st)); });
  ui::connect(s.run_button, "clicked", state,
              [](const StatePtr& st, GtkButton*) { task::spawn(run_batch(st)); });
  ui::connect(s.cancel_button, "clicked", state,
              [](const StatePtr& st, GtkButton*) { cancel_batch(st); });
  GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  ui::connect(drop, "drop", state, on_files_dropped);
  // The target sits on the whole column, so files can be dropped anywhere on it and not just on
  // the hint. The widget takes ownership of the controller.
  gtk_widget_add_controller(box, GTK_EVENT_CONTROLLER(drop));
}

GtkWidget* file_row(const StatePtr& state, const FileRow& r, const std::filesystem::path& path,
                    bool removable) {
  GtkWidget* row = adw_action_row_new();
  // Names and folders are shown as they are, never read as markup.
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), r.title.c_str());
  adw_action_row_set_subtitle(ADW_ACTION_ROW(row), r.subtitle.c_str());
  GtkWidget* remove = flat_icon_button("window-close-symbolic", ui::tr("Quitar"));
  gtk_widget_set_sensitive(remove, removable);
  // The handler keeps its own copy of the path rather than a row index, which would shift when an
  // earlier file is removed.
  ui::connect(remove, "clicked", state,
              [path](const StatePtr& st, GtkButton*) { batch_window::remove_file(st, path); });
  adw_action_row_add_suffix(ADW_ACTION_ROW(row), remove);
  return row;
}

// Everything the tab shows but the file rows.
void show_view(BatchWindowState& s, const BatchView& v) {
  ui::clear_box(s.notes_box);
  for (const Note& n : v.notes) {
    gtk_box_append(GTK_BOX(s.notes_box), n.danger ? danger_caption(n.text) : muted_caption(n.text));
  }
  gtk_widget_set_visible(s.file_list, v.show_list);
  gtk_widget_set_visible(s.drop_hint, v.show_drop_hint);
  gtk_label_set_text(GTK_LABEL(s.file_count_label), v.file_count.c_str());
  gtk_widget_set_sensitive(s.clear_button, v.clear_sensitive);
  gtk_label_set_text(GTK_LABEL(s.folder_label), v.folder_label.c_str());
  gtk_button_set_label(GTK_BUTTON(s.run_button), v.run_label.c_str());
  gtk_widget_set_sensitive(s.run_button, v.run_sensitive);
  gtk_widget_set_visible(s.run_button, v.run_visible);
  gtk_widget_set_visible(s.cancel_button, v.cancel_visible);
  gtk_widget_set_sensitive(s.add_step_button, v.add_step_sensitive);
  gtk_widget_set_sensitive(s.steps_box, v.steps_sensitive);
  gtk_widget_set_visible(s.progress_bar, v.show_progress);
  gtk_widget_set_visible(s.progress_caption, v.show_progress);
  // Without a fraction the bar keeps the value it had.
  if (v.fraction) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(s.progress_bar), *v.fraction);
  gtk_label_set_text(GTK_LABEL(s.progress_caption), v.progress_caption.c_str());
}

// Replaces the earlier report with one caption per failure and, if the report asks for it, a
// button that opens the folder.
void show_end_report(const StatePtr& state, const std::filesystem::path& folder) {
  GtkWidget* box = state->result_box;
  ui::clear_box(box);
  const EndReport report = end_report(state->progress.results);
  for (const std::string& failure : report.failures) {
    gtk_box_append(GTK_BOX(box), danger_caption(failure));
  }
  if (!report.open_folder) return;
  GtkWidget* open = button(ui::tr("linux.batch.openFolder"));
  gtk_widget_set_halign(open, GTK_ALIGN_START);
  // The address is taken now and stored in the handler, so the button keeps opening the folder of
  // this run even after another output folder is chosen.
  const std::string uri = uri_of(folder);
  ui::connect(open, "clicked", state,
              [uri](const StatePtr& st, GtkButton*) { files::open_uri(st->window, uri); });
  gtk_box_append(GTK_BOX(box), open);
}

}  // namespace

// The store is the one the watched folders use, handed out by reference, so a change made through
// either is seen by both.
presets::PresetStore& presets() {
  return watched::preset_cache();
}

// The context refers to the window weakly and the state hangs on the window, so callers must be
// ready for an empty pointer, as release_if_unneeded is.
StatePtr batch_state() {
  return ui::record_of<BatchWindowState>(context::context().batch_window.lock().get(), kRecordKey);
}

namespace {

// Hidden windows do not count, and the list belongs to the application, so it is not freed.
// Without a GTK application the answer is false.
bool other_window_showing(GtkWindow* self) {
  GApplication* app = g_application_get_default();
  if (app == nullptr || !GTK_IS_APPLICATION(app)) return false;
  for (GList* l = gtk_application_get_windows(GTK_APPLICATION(app)); l != nullptr; l = l->next) {
    if (l->data != self && gtk_widget_get_visible(GTK_WIDGET(l->data))) return true;
  }
  return false;
}

// From an idle: the callers are a window's own hiding or removal.
void release_later() {
  // Several hidings or removals before the idle runs lead to a single check. The flag is a plain
  // bool, so calls belong on the main thread.
  static bool queued = false;
  if (queued) return;
  queued = true;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer) -> gboolean {
        // Cleared before the check, because destroying the window removes it from the application,
        // and that may queue a further check.
        queued = false;
        release_if_unneeded();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

}  // namespace

// Safe to call at any time as a question: it destroys the window only if all the conditions hold
// and otherwise changes nothing.
void release_if_unneeded() {
  const auto window = context::context().batch_window.lock();
  if (!window || gtk_widget_get_visible(GTK_WIDGET(window.get()))) return;
  const StatePtr state = batch_state();
  // The run still uses the window's widgets. run_batch queues another check at its end, so a
  // window kept here is looked at again.
  if (state && state->progress.running) return;
  if (other_window_showing(window.get())) return;
  gtk_window_destroy(window.get());
}

void close_for_quit() {
  const auto window = context::context().batch_window.lock();
  if (!window) return;
  // Hiding comes first, since release_if_unneeded leaves a visible window alone. During a run the
  // window stays hidden until the run has ended.
  gtk_widget_set_visible(GTK_WIDGET(window.get()), FALSE);
  release_if_unneeded();
}

// A removed window may have been the last one showing beside a hidden batch window. Each call
// connects one more handler, so one call per application is enough.
void release_when_windows_change(GtkApplication* app) {
  g_signal_connect(app, "window-removed",
                   G_CALLBACK(+[](GtkApplication*, GtkWindow*, gpointer) { release_later(); }),
                   nullptr);
}

// The names are those given to the pages in open_batch_window, "run" and "watched". A window
// without the record is left as it is.
void select_tab(GtkWindow* window, std::string_view name) {
  const StatePtr state = ui::record_of<BatchWindowState>(window, kRecordKey);
  if (!state || state->stack == nullptr) return;
  adw_view_stack_set_visible_child_name(ADW_VIEW_STACK(state->stack), std::string(name).c_str());
}

// An existing window is shown again even if it was hidden, so the draft, the files and a run in
// progress survive closing it. Without a tab name the current tab stays.
void open_batch_window(GtkWindow* parent, std::optional<std::string_view> tab) {
  auto& slot = context::context().batch_window;
  if (auto existing = slot.lock()) {
    if (tab) select_tab(existing.get(), *tab);
    gtk_window_present(existing.get());
    return;
  }
  GtkWindow* window = ui::secondary_window(parent, ui::tr("batch.title"), 720, 820);
  gtk_window_set_hide_on_close(window, TRUE);

  auto state = std::make_shared<BatchWindowState>();
  state->window = window;
  // A new draft starts with one step, so the step list is not empty when first built.
  state->draft.steps.push_back(default_step());

  GtkWidget* stack = adw_view_stack_new();
  state->stack = stack;
  GtkWidget* run_box = ui::page_column(10);
  build_run_page(*state, run_box);
  AdwViewStackPage* run_page = adw_view_stack_add_titled(ADW_VIEW_STACK(stack), scrolled(run_box),
                                                         "run", ui::tr("batch.tabRun").c_str());
  adw_view_stack_page_set_icon_name(run_page, "folder-documents-symbolic");
  GtkWidget* watched_box = ui::page_column(10);
  state->watched_box = watched_box;
  AdwViewStackPage* watched_page = adw_view_stack_add_titled(
      ADW_VIEW_STACK(stack), scrolled(watched_box), "watched", ui::tr("batch.tabWatched").c_str());
  adw_view_stack_page_set_icon_name(watched_page, "folder-saved-search-symbolic");

  GtkWidget* header = adw_header_bar_new();
  GtkWidget* switcher = adw_view_switcher_new();
  adw_view_switcher_set_policy(ADW_VIEW_SWITCHER(switcher), ADW_VIEW_SWITCHER_POLICY_WIDE);
  adw_view_switcher_set_stack(ADW_VIEW_SWITCHER(switcher), ADW_VIEW_STACK(stack));
  adw_header_bar_set_title_widget(ADW_HEADER_BAR(header), switcher);
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(content), header);
  gtk_box_append(GTK_BOX(content), stack);
  adw_window_set_content(ADW_WINDOW(window), content);

  // From here on the state's widget pointers must be set: the handlers and the rebuilds below use
  // the widgets that build_run_page created.
  connect_run_page(state, run_box);
  rebuild_step_list(state);
  rebuild_preset_menu(state);
  refresh_file_rows(state);
  watched_view::build_watched_view(watched_box);
  watched_view::register_page(watched_box);

  // A coroutine can hold the state longer than the window lives. The flag tells it, when it
  // resumes, that the widgets are gone.
  ui::connect(window, "destroy", state, [](const StatePtr& st, GtkWidget*) { st->closed = true; });
  // Hidden with nothing else showing, it would keep the program running.
  ui::connect(window, "notify::visible", state, [](const StatePtr&, GObject* w, GParamSpec*) {
    if (!gtk_widget_get_visible(GTK_WIDGET(w))) release_later();
  });
  // Must come before select_tab below, which finds the state through this record.
  ui::attach_record(window, kRecordKey, state);
  ui::name_single_window(slot, window);
  if (tab) select_tab(window, *tab);
  gtk_window_present(window);
}

// Destroys and recreates all file rows, so it must not run directly from a row's own handler. Rows
// and files run in parallel: row i shows v.rows[i] and removes s.files[i].
void refresh_file_rows(const StatePtr& state) {
  BatchWindowState& s = *state;
  const BatchView v = batch_view(draft_of(s), s.files, s.output_folder, s.progress);
  ui::clear_box(s.file_list);
  for (std::size_t i = 0; i < v.rows.size(); ++i) {
    gtk_list_box_append(GTK_LIST_BOX(s.file_list),
                        file_row(state, v.rows[i], s.files[i], v.rows_removable));
  }
  show_view(s, v);
}

// Leaves the file rows alone, which suits changes of folder or progress. When the files change, or
// whether they can be removed, refresh_file_rows is needed.
void refresh_batch_view(const StatePtr& state) {
  BatchWindowState& s = *state;
  show_view(s, batch_view(draft_of(s), s.files, s.output_folder, s.progress));
}

void add_input_files(const StatePtr& state, std::span<const std::filesystem::path> paths) {
  // The rows are rebuilt only if the call reports that the list has changed.
  if (batch_window::append_pdf_paths(state->files, paths)) refresh_file_rows(state);
}

void clear_files(const StatePtr& state) {
  state->files.clear();
  refresh_file_rows(state);
}

void remove_file(const StatePtr& state, const std::filesystem::path& path) {
  // The list changes at once; only the redraw waits, so a run started in between already works
  // without this file.
  batch_window::remove_path(state->files, path);
  // The click comes from a row that the refresh destroys.
  ui::add_idle(G_PRIORITY_DEFAULT_IDLE, state, [](const StatePtr& st) { refresh_file_rows(st); });
}

// Only raises the flag. run_batch reads it between files, so the file being worked on is finished
// and its result recorded.
void cancel_batch(const StatePtr& state) {
  state->cancel_flag.cancel();
}

task::Task<void> pick_input_files(StatePtr state, GtkWidget* button) {
  auto choosing = files::choose_open_files(button, files::FileKind::Pdf, std::nullopt, true);
  std::vector<std::filesystem::path> chosen = co_await std::move(choosing);
  // The window may have been destroyed while the chooser was open. The state is held by value and
  // still valid, but its widgets must not be touched.
  if (state->closed) co_return;
  add_input_files(state, chosen);
}

task::Task<void> choose_output_folder(StatePtr state, GtkWidget* button) {
  auto choosing = files::choose_folder(button, std::nullopt);
  std::optional<std::filesystem::path> folder = co_await std::move(choosing);
  // A dismissed chooser keeps the folder chosen before.
  if (!folder || state->closed) co_return;
  state->output_folder = std::move(*folder);
  refresh_batch_view(state);
}

// Runs the files one after another: checks, password prompt if a step needs one, the loop, then
// the report. It suspends at each co_await, and the user can go on using the window meanwhile.
task::Task<void> run_batch(StatePtr state) {
  // Files, steps and folder are copied, so later edits in the window do not reach this run, and
  // references into the list stay valid across the waits.
  const std::vector<std::filesystem::path> files = state->files;
  presets::BatchPreset preset = draft_of(*state);
  const std::optional<std::filesystem::path> folder_choice = state->output_folder;
  // A second start during a run ends here. The dereference below relies on can_start to refuse a
  // missing folder.
  if (state->progress.running || !can_start(files, folder_choice, preset)) co_return;
  const std::filesystem::path folder = *folder_choice;
  // A folder that cannot take the outputs stops the run before its first
  // file, with one message about the folder rather than one per file.
  if (const auto problem = output_folder_problem(folder)) {
    ui::clear_box(state->result_box);
    gtk_box_append(GTK_BOX(state->result_box), danger_caption(*problem));
    scroll_to_end(state->result_box);
    co_return;
  }
  if (presets::has_protect_step(preset)) {
    auto asking = dialogs::prompt_text(GTK_WIDGET(state->window), ui::tr("batch.passwordTitle"),
                                       ui::tr("batch.passwordBody"), "", ui::tr("batch.run"), true);
    std::optional<SecretString> password = co_await std::move(asking);
    // While the prompt was open, another run may have started or the window may have been
    // destroyed, so both are checked again. An empty password counts as a dismissed prompt.
    if (!password || password->empty() || state->progress.running || state->closed) co_return;
    preset = presets::with_password(preset, *password);
  }
  const std::string suffix = presets::output_suffix(preset);

  // A fresh flag for each run, so that an earlier cancellation does not stop this one before its
  // first file.
  state->cancel_flag = task::CancelFlag();
  const task::CancelFlag cancel = state->cancel_flag;
  // Has to come before the refresh below, which draws the running state from the progress.
  begin_run(state->progress, files.size());
  ui::clear_box(state->result_box);
  // The rows stop being removable while the run lasts.
  refresh_file_rows(state);
  // The progress and the results are at the foot of the tab.
  scroll_to_end(state->result_box);

  // The jobs share one constant preset, so the steps are not copied for each file.
  auto shared = std::make_shared<const presets::BatchPreset>(std::move(preset));
  // The condition tests whether there is an index, not its value, so the first file, index 0,
  // enters the loop too.
  while (auto index = next_file(state->progress, cancel.is_cancelled())) {
    const std::filesystem::path& input = files[*index];
    state->progress.current_file = window_rules::display_name_of(input);
    refresh_batch_view(state);
    BatchFileJob job{input, shared, suffix, folder};
    // The job moves into the closure, so the work does not depend on this coroutine's locals.
    auto running = task::run_job<BatchFileResult>(
        [job = std::move(job)]() -> task::JobResult<BatchFileResult> {
          return run_batch_job(job);
        });
    task::JobResult<BatchFileResult> answer = co_await std::move(running);
    auto holding = before_result();
    co_await std::move(holding);
    // A job that fails as a whole still becomes a result, carrying its error, so the loop goes on
    // to the next file.
    BatchFileResult result =
        answer ? std::move(*answer) : BatchFileResult{input, std::nullopt, answer.error()};
    record_result(state->progress, std::move(result));
  }
  // The preset may carry the password, so this reference is dropped as soon as the loop is over.
  shared.reset();
  // Must precede the refresh, which draws the idle state again, and the final release_later, since
  // a run still marked as going on would keep a hidden window alive.
  end_run(state->progress);
  show_end_report(state, folder);
  refresh_file_rows(state);
  if (!state->closed) scroll_to_end(state->result_box);

  // The notification is for a user who is looking elsewhere: it is sent if the window is inactive
  // or hidden.
  if (!gtk_window_is_active(state->window) || !gtk_widget_get_visible(GTK_WIDGET(state->window))) {
    watched::send_desktop_notification(
        batch_notification(end_report(state->progress.results), folder));
  }
  // A window hidden while the run went on may be the last one left.
  release_later();
}

GtkWidget* flat_icon_button(const char* icon, std::string_view tooltip) {
  GtkWidget* b = gtk_button_new_from_icon_name(icon);
  const std::string text(tooltip);
  gtk_widget_set_tooltip_text(b, text.c_str());
  // An icon has no text of its own, so the tooltip also serves as the name that assistive tools
  // read.
  ui::set_accessible_label(b, text);
  gtk_widget_set_valign(b, GTK_ALIGN_CENTER);
  gtk_widget_add_css_class(b, "flat");
  gtk_widget_add_css_class(b, "circular");
  return b;
}

GtkWidget* section_heading(std::string_view text) {
  GtkWidget* label = ui::heading(text, {"heading"}, false);
  gtk_widget_set_margin_top(label, 6);
  return label;
}

GtkWidget* muted_caption(std::string_view text) {
  return ui::wrapping_label(text, {"zv-caption", "zv-muted"});
}

GtkWidget* danger_caption(std::string_view text) {
  return ui::wrapping_label(text, {"zv-caption", "zv-danger"});
}

}  // namespace zv::batch_window
