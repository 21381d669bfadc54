#include "zvlogic/task.h"

#include <glib.h>

namespace zv::task::detail {
namespace {

gboolean resume_cb(gpointer data) {
  std::coroutine_handle<>::from_address(data).resume();
  return G_SOURCE_REMOVE;
}

}  // namespace

GMainContext* current_context() {
  return g_main_context_ref_thread_default();
}

void resume_on(GMainContext* ctx, std::coroutine_handle<> h) {
  if (h) {
    // An idle source, not g_main_context_invoke: that would run the task at
    // once when the sender happens to be on the task's own thread.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, resume_cb, h.address(), nullptr);
    g_source_attach(source, ctx);
    g_source_unref(source);
  }
  if (ctx) g_main_context_unref(ctx);
}

void start_on_current_context(std::coroutine_handle<> h) {
  resume_on(current_context(), h);
}

}  // namespace zv::task::detail
