// Runs a preset over files the way the batch window does: one worker job
// per file on GLib's pool, one after another, each awaited on the main loop
// before the next starts.
//
//   zv-bench-batch PASSWORD OUT_DIR IN.pdf...   rotate → compress → protect
#include <glib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zvlogic/batch/file_job.h"
#include "zvlogic/batch/steps.h"
#include "zvlogic/job.h"
#include "zvlogic/task.h"

namespace {

using namespace zv;

// Being a coroutine, this takes its arguments by value so that they live in its own frame after
// the caller's expressions are gone. The failed and loop pointers are not owned, and main keeps
// both alive until the loop has stopped.
task::Task<void> run_all(std::shared_ptr<const presets::BatchPreset> preset,
                         std::vector<std::filesystem::path> files, std::filesystem::path out,
                         int* failed, GMainLoop* loop) {
  const std::string suffix = presets::output_suffix(*preset);
  for (const auto& input : files) {
    batch_window::BatchFileJob job{input, preset, suffix, out};
    // The lambda takes the job over by move, so the worker thread reads nothing from this frame's
    // locals.
    auto running = task::run_job<batch_window::BatchFileResult>(
        [job = std::move(job)]() -> task::JobResult<batch_window::BatchFileResult> {
          return batch_window::run_batch_job(job);
        });
    // The next job is not even built until this result is back, which is what keeps the files
    // strictly one after another.
    task::JobResult<batch_window::BatchFileResult> r = co_await std::move(running);
    // Failure comes in two layers. An empty r means the job itself failed and carries the text. A
    // filled r without an output means the batch step failed and may hold its own error.
    if (!r || !r->output) {
      ++*failed;
      std::fprintf(stderr, "%s: %s\n", input.c_str(),
                   r ? r->error.value_or("").c_str() : r.error().c_str());
    }
  }
  // This has to come last, as main stays blocked in g_main_loop_run until it is called.
  g_main_loop_quit(loop);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: zv-bench-batch PASSWORD OUT_DIR IN.pdf...\n");
    return 2;
  }
  presets::BatchPreset preset{"",
                              "bench",
                              {batch_window::default_step(presets::StepTool::Rotate),
                               batch_window::default_step(presets::StepTool::Compress),
                               batch_window::default_step(presets::StepTool::Protect)}};
  // The password goes into a copy of the preset, which the jobs then share read-only.
  auto shared = std::make_shared<const presets::BatchPreset>(
      presets::with_password(preset, SecretString(argv[1])));
  std::vector<std::filesystem::path> files(argv + 3, argv + argc);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int failed = 0;
  task::spawn(run_all(shared, std::move(files), argv[2], &failed, loop));
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return failed == 0 ? 0 : 1;
}
