// Worker jobs of the desktop: a job's input moves, fully owned, into a GIO
// task run on GLib's worker pool; its boxed result comes back on the main
// context through a one-shot channel that a main-loop task awaits.
//
//   auto r = co_await task::run_job<Out>([in = std::move(in)] { return work(in); });
//   auto r = co_await task::run_job<Out>(
//       [in = std::move(in)](const task::CancelFlag& cancel) { return work(in, cancel); }, cancel);
//
// A job given a cancel flag that is set before it starts never runs, and one
// that takes the flag can look at it between its steps; its result is then
// the cancelled text. A job that was not cancelled still runs to its end when
// the awaiting task is gone, and its result is dropped. A job that throws (out
// of memory on a huge file) delivers an error text; it never ends the process.
// The runner's own texts are translated: they can reach an alert.
#pragma once

#include <gio/gio.h>

#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "zvcore/doc/teardown.h"
#include "zvlogic/i18n.h"
#include "zvlogic/task.h"
#include "zvlogic/view/error_text.h"

namespace zv::task {

template <class T>
using JobResult = std::expected<T, std::string>;

// What a job that failed unexpectedly delivers: the sentence, then what the
// failure itself said.
inline std::string job_failure_text(const char* what) {
  return files::with_system_text(i18n::tr("job.error.failed"), what);
}

// What a job that ran out of memory delivers.
inline std::string job_memory_text() {
  return std::string(i18n::tr("job.error.noMemory"));
}

// What a job cancelled before or while it ran delivers.
inline std::string job_cancelled_text() {
  return std::string(i18n::tr("job.error.cancelled"));
}

// What the awaiting task gets when the job delivered nothing.
inline std::string job_no_result_text() {
  return std::string(i18n::tr("job.error.noResult"));
}

// Destroys the batch on a worker of its own. A threaded task is answered
// only once its thread function has returned, so a job's own drop would
// delay its result.
inline void drop_elsewhere(doc::RetiredBatchPtr batch) {
  if (!batch) return;
  GTask* drop = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(drop, batch.release(), nullptr);
  g_task_run_in_thread(drop, [](GTask*, gpointer, gpointer data, GCancellable*) {
    doc::RetiredBatchPtr(static_cast<doc::RetiredBatch*>(data));
  });
  g_object_unref(drop);
}

template <class T>
task::Task<JobResult<T>> run_job(std::move_only_function<JobResult<T>(const CancelFlag&)> job,
                                 CancelFlag cancel,
                                 std::string no_result_text = job_no_result_text()) {
  using Result = JobResult<T>;
  struct Work {
    std::move_only_function<Result(const CancelFlag&)> job;
    CancelFlag cancel;
  };
  auto [tx, rx] = task::channel<Result>();

  // The completion callback owns the sending end; it runs on this context.
  auto* sender = new task::Sender<Result>(std::move(tx));
  GTask* gtask = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* res, gpointer data) {
        std::unique_ptr<task::Sender<Result>> owned(static_cast<task::Sender<Result>*>(data));
        auto* value = static_cast<Result*>(g_task_propagate_pointer(G_TASK(res), nullptr));
        if (value != nullptr) {
          owned->send(std::move(*value));
          delete value;
        }
      },
      sender);
  g_task_set_task_data(gtask, new Work{std::move(job), std::move(cancel)},
                       [](gpointer p) { delete static_cast<Work*>(p); });
  g_task_run_in_thread(gtask, [](GTask* t, gpointer, gpointer data, GCancellable*) {
    // The documents the job retires are dropped on another worker, while
    // the result is taken in.
    doc::RetireLater retire_later;
    auto* work = static_cast<Work*>(data);
    Result* out = nullptr;
    try {
      if (work->cancel.is_cancelled()) {
        out = new Result(std::unexpected(job_cancelled_text()));
      } else {
        out = new Result(work->job(work->cancel));
        if (work->cancel.is_cancelled()) *out = std::unexpected(job_cancelled_text());
      }
    } catch (const std::bad_alloc&) {
      out = new (std::nothrow) Result(std::unexpected(job_memory_text()));
    } catch (const std::exception& e) {
      out = new (std::nothrow) Result(std::unexpected(job_failure_text(e.what())));
    } catch (...) {
      out = new (std::nothrow) Result(std::unexpected(job_failure_text("")));
    }
    drop_elsewhere(retire_later.release());
    // A null result closes the channel without a value.
    g_task_return_pointer(t, out, [](gpointer p) { delete static_cast<Result*>(p); });
  });
  g_object_unref(gtask);
  // No temporaries in the awaiting expression: GCC 12 destroys some twice.
  std::optional<Result> result = co_await std::move(rx);
  if (!result) co_return std::unexpected(std::move(no_result_text));
  co_return std::move(*result);
}

// A job that cannot be cancelled.
template <class T>
task::Task<JobResult<T>> run_job(std::move_only_function<JobResult<T>()> job,
                                 std::string no_result_text = job_no_result_text()) {
  return run_job<T>([job = std::move(job)](const CancelFlag&) mutable { return job(); },
                    CancelFlag{}, std::move(no_result_text));
}

}  // namespace zv::task
