// A private GLib main context, made the thread default for one test, with a
// loop that runs until a task ends it or a time limit passes.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

namespace zv::testing {

class MainLoopTest : public ::testing::Test {
 public:
  void SetUp() override {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
  }
  void TearDown() override {
    // Lets sources attached late (a reply after the test's end) run their
    // course before the context goes away.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Runs the loop until quit() or the limit; returns false on the limit.
  bool run(guint limit_ms = 10000) {
    timed_out_ = false;
    GSource* timer = g_timeout_source_new(limit_ms);
    g_source_set_callback(
        timer,
        [](gpointer self) -> gboolean {
          auto* t = static_cast<MainLoopTest*>(self);
          t->timed_out_ = true;
          g_main_loop_quit(t->loop_);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(timer, context_);
    g_main_loop_run(loop_);
    g_source_destroy(timer);
    g_source_unref(timer);
    return !timed_out_;
  }
  void quit() { g_main_loop_quit(loop_); }
  bool on_loop_thread() const { return g_main_context_is_owner(context_); }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool timed_out_ = false;
};

}  // namespace zv::testing
