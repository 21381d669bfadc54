// The batch window: one per process, with the batch tab (a draft chain of
// steps run over a list of PDFs into an output folder) and the watched
// folders tab. Closing only hides it, so a run and everything chosen live
// until the process ends.
#pragma once

#include <adwaita.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zvlogic/batch/run.h"
#include "zvlogic/presets.h"
#include "zvlogic/task.h"

namespace zv::batch_window {

struct DraftPreset {
  std::string name;
  std::vector<presets::BatchStep> steps;
};

struct BatchWindowState {
  GtkWindow* window = nullptr;
  GtkWidget* stack = nullptr;
  GtkWidget* steps_box = nullptr;
  GtkWidget* notes_box = nullptr;
  GtkWidget* add_step_button = nullptr;
  GtkWidget* file_list = nullptr;
  GtkWidget* drop_hint = nullptr;
  GtkWidget* file_count_label = nullptr;
  GtkWidget* clear_button = nullptr;
  GtkWidget* folder_label = nullptr;
  GtkWidget* run_button = nullptr;
  GtkWidget* cancel_button = nullptr;
  GtkWidget* progress_bar = nullptr;
  GtkWidget* progress_caption = nullptr;
  GtkWidget* result_box = nullptr;
  GtkWidget* preset_menu_button = nullptr;
  GtkWidget* save_preset_button = nullptr;
  GtkWidget* pick_files_button = nullptr;
  GtkWidget* choose_folder_button = nullptr;
  GtkWidget* watched_box = nullptr;

  DraftPreset draft;
  std::vector<std::filesystem::path> files;
  std::optional<std::filesystem::path> output_folder;
  task::CancelFlag cancel_flag;
  BatchProgress progress;
  // The window was destroyed: tasks still holding the state touch no widget.
  bool closed = false;
};
using StatePtr = std::shared_ptr<BatchWindowState>;

// Opens or presents the window, on the tab "run" or "watched" when given.
void open_batch_window(GtkWindow* parent, std::optional<std::string_view> tab);
void select_tab(GtkWindow* window, std::string_view name);
// The single window's state; none before the first opening.
StatePtr batch_state();
// The hidden window is only kept for later while another window of the
// application is showing: once none is, it is destroyed (after its run, when
// one is under way), so it never keeps the program running on its own.
void release_if_unneeded();
// Quitting: the window hides and goes as soon as no run needs it.
void close_for_quit();
// Checks again each time a window of the application goes.
void release_when_windows_change(GtkApplication* app);

// The one shared preset list of the process, loaded on first use.
presets::PresetStore& presets();

// The file rows, rebuilt when the list changes or a run begins or ends,
// then everything else.
void refresh_file_rows(const StatePtr& state);
// Everything the tab shows but the file rows.
void refresh_batch_view(const StatePtr& state);
void add_input_files(const StatePtr& state, std::span<const std::filesystem::path> paths);
void clear_files(const StatePtr& state);
void remove_file(const StatePtr& state, const std::filesystem::path& path);
void cancel_batch(const StatePtr& state);
task::Task<void> run_batch(StatePtr state);
task::Task<void> pick_input_files(StatePtr state, GtkWidget* button);
task::Task<void> choose_output_folder(StatePtr state, GtkWidget* button);

// The step editor.
void rebuild_step_list(const StatePtr& state);

// The preset menu and its dialogs.
void rebuild_preset_menu(const StatePtr& state);
void load_preset(const StatePtr& state, const presets::BatchPreset& preset);
task::Task<void> save_as_preset(StatePtr state);
task::Task<void> confirm_delete_preset(StatePtr state, presets::BatchPreset preset);

// Widget builders shared by the tab, the step cards and the menu.
GtkWidget* flat_icon_button(const char* icon, std::string_view tooltip);
GtkWidget* section_heading(std::string_view text);
GtkWidget* muted_caption(std::string_view text);
GtkWidget* danger_caption(std::string_view text);

}  // namespace zv::batch_window
