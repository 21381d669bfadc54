// The window tests' side of the desktop's seams: a log of the toasts shown,
// the changing runs started and the annotation lists taken in; gates that
// hold change results, list reads and the windows' worker results back; and
// the replaceable functions (save dialog, file choosers, print render,
// read-aloud start, link and URI handlers) set from a test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zvapp/context/context.h"
#include "zvlogic/task.h"

namespace zv::testing {

// A point where a task may be told to wait; open unless a test holds it.
struct SeamGate {
  bool held = false;
  std::vector<task::Sender<bool>> waiting;

  void set(bool hold) {
    held = hold;
    if (hold) return;
    for (auto& s : std::exchange(waiting, {})) s.send(true);
  }
};

struct SeamLog {
  std::vector<std::string> toasts;
  std::uint64_t changes_started = 0;
  std::uint64_t lists_accepted = 0;
  SeamGate change_results;
  SeamGate list_reads;
  SeamGate window_results;
};

// One log per test process (each test runs in a process of its own).
inline SeamLog& seam_log() {
  static auto* log = new SeamLog();
  return *log;
}

inline task::Task<void> pass_gate(SeamGate& gate) {
  if (!gate.held) co_return;
  auto [tx, rx] = task::channel<bool>();
  gate.waiting.push_back(std::move(tx));
  std::optional<bool> opened = co_await std::move(rx);
  (void)opened;
}

// Puts the log's observers and gates into the application's seams.
inline void install_seam_log() {
  context::Seams& seams = context::context().seams;
  seams.toast_shown = [](std::string_view text) { seam_log().toasts.emplace_back(text); };
  seams.change_started = [] { ++seam_log().changes_started; };
  seams.lists_accepted = [] { ++seam_log().lists_accepted; };
  seams.before_change_result = [] { return pass_gate(seam_log().change_results); };
  seams.before_list_read = [] { return pass_gate(seam_log().list_reads); };
  seams.before_window_result = [] { return pass_gate(seam_log().window_results); };
}

// Every toast text a tab showed in this process, oldest first.
inline const std::vector<std::string>& toasts_shown() {
  return seam_log().toasts;
}

namespace seam {
inline void hold_list_reads(bool held) {
  seam_log().list_reads.set(held);
}
inline void hold_change_results(bool held) {
  seam_log().change_results.set(held);
}
// The image-conversion and signing windows' worker results.
inline void hold_window_results(bool held) {
  seam_log().window_results.set(held);
}
inline std::uint64_t changes_started() {
  return seam_log().changes_started;
}
inline std::uint64_t lists_accepted() {
  return seam_log().lists_accepted;
}
}  // namespace seam

// The replaceable functions; an empty function restores the real one.
inline void set_save_path_chooser(decltype(context::Seams::choose_save_path) f) {
  context::context().seams.choose_save_path = std::move(f);
}
inline void set_open_files_chooser(decltype(context::Seams::open_files_chooser) f) {
  context::context().seams.open_files_chooser = std::move(f);
}
inline void set_save_file_chooser(decltype(context::Seams::save_file_chooser) f) {
  context::context().seams.save_file_chooser = std::move(f);
}
inline void set_folder_chooser(decltype(context::Seams::folder_chooser) f) {
  context::context().seams.folder_chooser = std::move(f);
}
inline void set_print_renderer(decltype(context::Seams::render_print_page) f) {
  context::context().seams.render_print_page = std::move(f);
}
inline void set_speech_starter(decltype(context::Seams::start_speech) f) {
  context::context().seams.start_speech = std::move(f);
}
inline void set_uri_launcher(decltype(context::Seams::launch_link) f) {
  context::context().seams.launch_link = std::move(f);
}
inline void set_uri_opener(decltype(context::Seams::open_uri) f) {
  context::context().seams.open_uri = std::move(f);
}

}  // namespace zv::testing
