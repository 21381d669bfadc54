// The runs that write new files or open a new tab from the document (or
// from files a page picked) and never touch the open document: PDF to
// images, images to a new document, extracting an attachment. Each one
// chooses where its output goes, turns its button busy, takes its input, and
// then runs its job here: on a worker, the button idle again afterwards, a
// failure on the page's status line; the page then finishes with what the
// job made (the success text, a new tab, a file written).
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <utility>

#include "zvapp/tools_panel/kit.h"
#include "zvapp/tools_panel/read_run.h"
#include "zvcore/types.h"
#include "zvlogic/job.h"
#include "zvlogic/task.h"

namespace zv::tools_panel {

template <class Value>
using OutputWorker = std::move_only_function<Result<Value>()>;

// Runs the worker on a worker thread; `busy` (the page's button the run
// turned busy, if any) goes idle once it answered. Gives what it made, or
// none once its failure is on `status` (the core's error, or the
// unreadable-document text when something escaped the worker).
template <class Value>
task::Task<std::optional<Value>> output_job(std::optional<ApplyButton> busy, GtkWidget* status,
                                            OutputWorker<Value> worker) {
  auto working = task::run_job<Result<Value>>(
      [worker = std::move(worker)]() mutable -> task::JobResult<Result<Value>> {
        return worker();
      });
  task::JobResult<Result<Value>> made = co_await std::move(working);
  if (busy) set_busy(*busy, false);
  if (!made || !*made) {
    show_failure(status, made ? &made->error() : nullptr);
    co_return std::nullopt;
  }
  co_return std::move(**made);
}

}  // namespace zv::tools_panel
