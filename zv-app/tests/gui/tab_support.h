// A window with one document tab opened through the real flows, and the
// small helpers the tab's tests share: running a task to its end, the
// pointer over a widget, the tab's actions and the canvas state.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "gui_support.h"
#include "screen_input.h"
#include "seam_log.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/view.h"
#include "zvapp/main/app.h"
#include "zvapp/window/open.h"
#include "zvapp/window/registry.h"
#include "zvapp/window/window.h"
#include "zvcore/pdfium/library.h"
#include "zvlogic/engine.h"
#include "zvlogic/task.h"
#include "zvtest/identities.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

namespace zv::testing {

// Starts a task on the main loop; its value lands in *out, which outlives it.
template <class T>
void start_task(task::Task<T> t, std::optional<T>* out) {
  task::spawn([](task::Task<T> inner, std::optional<T>* o) -> task::Task<void> {
    *o = co_await std::move(inner);
  }(std::move(t), out));
}

// Runs a task on the main loop and waits for its value.
template <class T>
std::optional<T> run_task(task::Task<T> t) {
  auto out = std::make_shared<std::optional<T>>();
  task::spawn([](task::Task<T> inner, std::shared_ptr<std::optional<T>> o) -> task::Task<void> {
    *o = co_await std::move(inner);
  }(std::move(t), out));
  pump_until([&] { return out->has_value(); });
  return *out;
}

// Holds the engine thread until released (or gone), so the requests sent
// meanwhile queue up behind it and their renders stay in flight.
class EngineGate {
 public:
  explicit EngineGate(const engine::EngineHandle& engine) {
    engine::submit(
        *engine.shared, engine::JobPriority::High,
        [opened = opened_.get_future().share()](engine::DocumentMap&) { opened.wait(); });
  }
  EngineGate(const EngineGate&) = delete;
  EngineGate& operator=(const EngineGate&) = delete;
  ~EngineGate() { release(); }
  void release() {
    if (!released_) opened_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> opened_;
  bool released_ = false;
};

// Waits until every engine reply sent so far has reached its task here: a
// request made now is answered after them, and replies resume their tasks
// in the order they were sent.
inline bool wait_engine_replies(const engine::EngineHandle& engine) {
  auto [tx, rx] = task::channel<bool>();
  engine::submit(*engine.shared, engine::JobPriority::High,
                 [tx = std::move(tx)](engine::DocumentMap&) mutable { tx.send(true); });
  auto answered = run_task([](task::Receiver<bool> r) -> task::Task<bool> {
    std::optional<bool> got = co_await std::move(r);
    co_return got.value_or(false);
  }(std::move(rx)));
  return answered.value_or(false);
}

// Moves the pointer over the widget's centre.
inline void pointer_over(GtkWidget* widget) {
  const auto [x, y] = centre_point(widget);
  xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
}

// The tools sidebar closed and the pages fitted to the width it leaves: for
// tests of the canvas and the rail alone, written for a tab without it.
inline void close_tools_sidebar(const document::ViewPtr& view) {
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(view->tools_toggle), FALSE);
  pump_until([&] { return adw_flap_get_reveal_progress(ADW_FLAP(view->split_view)) == 0.0; });
  settle();
  g_action_group_activate_action(G_ACTION_GROUP(view->actions), "fit-width", nullptr);
  settle();
}

// The application with its first window up, and a folder for the files a
// test opens.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::pdfium_library_path();
    app_ = main::new_application();
    ASSERT_TRUE(g_application_register(G_APPLICATION(app_), nullptr, nullptr));
    if (make_default_) g_application_set_default(G_APPLICATION(app_));
    install_seam_log();
    g_application_activate(G_APPLICATION(app_));
    ASSERT_TRUE(pump_until([] { return !window::all_windows().empty(); }));
    settle();
  }
  void TearDown() override {
    for (const auto& w : window::all_windows()) window::destroy_window(w);
    settle();
  }

  window::AppWindow win() { return window::all_windows().front(); }

  std::filesystem::path write_pdf(const std::string& name, const Bytes& bytes) {
    const std::filesystem::path p = dir_.path() / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  AdwApplication* app_ = nullptr;
  TempDir dir_;
  // Set before SetUp for code that looks the application up as the default.
  bool make_default_ = false;
};

class TabTest : public WindowTest {
 protected:
  void TearDown() override {
    view_.reset();
    WindowTest::TearDown();
  }

  // Opens the file through the window's open flow and waits for its first
  // zoom.
  document::ViewPtr open(const Bytes& pdf, const std::string& name = "doc.pdf") {
    const document::ViewPtr before = window::selected_view(win());
    window::open_path(win(), write_pdf(name, pdf));
    EXPECT_TRUE(pump_until([&] {
      const document::ViewPtr now = window::selected_view(win());
      return now != nullptr && now != before;
    }));
    view_ = window::selected_view(win());
    if (view_) wait_first_zoom();
    return view_;
  }

  // A tab for bytes the engine opens with a password, as the open flow
  // builds it after asking.
  document::ViewPtr open_protected(const Bytes& pdf, const std::string& password) {
    const engine::EngineHandle engine = window::engine();
    auto bytes = std::make_shared<const Bytes>(pdf);
    auto reply = run_task(
        [](engine::EngineHandle e, Snapshot b, SecretString pw) -> task::Task<engine::OpenReply> {
          auto rx = engine::open_document(e, b, pw);
          engine::OpenReply r = co_await engine::open_document_reply(std::move(rx));
          co_return r;
        }(engine, bytes, SecretString(password)));
    EXPECT_TRUE(reply && *reply);
    if (!reply || !*reply) return nullptr;
    const engine::DocumentId id = (*reply)->id;
    view_ = document::build_view(engine, {.opened = std::move(**reply),
                                          .password = SecretString(password),
                                          .path = dir_.path() / "locked.pdf",
                                          .display_name = std::nullopt,
                                          .bytes = bytes,
                                          .id = id,
                                          .from_file = true});
    window::add_document_tab(win(), view_);
    wait_first_zoom();
    return view_;
  }

  void wait_first_zoom() {
    // The window queues the first zoom once the tab has its size.
    pump_until([&] { return gtk_widget_get_width(view_->canvas) > 0; });
    settle();
    pump_until([&] { return gtk_widget_get_mapped(view_->canvas); });
    settle();
  }

  GActionGroup* actions() { return G_ACTION_GROUP(view_->actions); }
  void activate(const char* name, GVariant* parameter = nullptr) {
    g_action_group_activate_action(actions(), name, parameter);
  }
  bool enabled(const char* name) { return g_action_group_get_action_enabled(actions(), name); }
  canvas::CanvasState& state() { return canvas::state(view_->canvas); }
  double zoom() { return state().zoom; }
  std::uint32_t page() { return canvas::page_in_view(view_->canvas); }
  std::string zoom_label() {
    return text_of(gtk_menu_button_get_label(GTK_MENU_BUTTON(view_->zoom_button)));
  }
  std::string page_label() { return text_of(gtk_button_get_label(GTK_BUTTON(view_->page_button))); }
  bool active(GtkWidget* toggle) {
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != FALSE;
  }

  document::ViewPtr view_;
};

}  // namespace zv::testing
