// The image-conversion and signing windows under test: the application's
// actions that open them, and the shared file choosers answered by the test
// (the next file to open, the path to save to) with a log of the save
// requests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui_support.h"
#include "seam_log.h"
#include "tab_support.h"
#include "zvapp/files/choosers.h"

namespace zv::testing {

class SecondaryWindowTest : public WindowTest {
 protected:
  struct SaveRequest {
    GtkWidget* parent = nullptr;
    files::FileKind kind = files::FileKind::Any;
    std::optional<std::filesystem::path> folder;
    std::string suggested_name;
  };

  void SetUp() override {
    WindowTest::SetUp();
    set_open_files_chooser([this](GtkWidget*, files::FileKind kind, bool) {
      open_kinds_.push_back(kind);
      return answer(next_open_);
    });
    set_save_file_chooser([this](GtkWidget* parent, files::FileKind kind,
                                 std::optional<std::filesystem::path> folder, std::string name) {
      saves_.push_back({parent, kind, std::move(folder), std::move(name)});
      return answer_save(save_to_);
    });
  }
  void TearDown() override {
    seam::hold_window_results(false);
    settle();
    for (GtkWindow* w : {slot_window(context::context().image_convert_window),
                         slot_window(context::context().cert_sign_window)}) {
      if (w != nullptr) gtk_window_destroy(w);
    }
    set_open_files_chooser({});
    set_save_file_chooser({});
    WindowTest::TearDown();
  }

  static GtkWindow* slot_window(const ui::WeakRef<GtkWindow>& slot) { return slot.lock().get(); }
  void activate_app(const char* action) {
    g_action_group_activate_action(G_ACTION_GROUP(app_), action, nullptr);
  }
  static void click(GtkWidget* button) { g_signal_emit_by_name(button, "clicked"); }
  static bool shown(GtkWidget* w) { return gtk_widget_get_visible(w) != FALSE; }
  static bool sensitive(GtkWidget* w) { return gtk_widget_get_sensitive(w) != FALSE; }
  static std::string label_text(GtkWidget* label) {
    return text_of(gtk_label_get_text(GTK_LABEL(label)));
  }

  // What the open chooser answers next; none is a dismissal.
  std::optional<std::filesystem::path> next_open_;
  // Where the save chooser saves; none is a dismissal.
  std::optional<std::filesystem::path> save_to_;
  std::vector<files::FileKind> open_kinds_;
  std::vector<SaveRequest> saves_;

 private:
  static task::Task<std::vector<std::filesystem::path>> answer(
      std::optional<std::filesystem::path> path) {
    std::vector<std::filesystem::path> paths;
    if (path) paths.push_back(*path);
    co_return paths;
  }
  static task::Task<std::optional<std::filesystem::path>> answer_save(
      std::optional<std::filesystem::path> path) {
    co_return path;
  }
};

}  // namespace zv::testing
