#include "zvapp/tools_panel/apply.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zvapp/document/changing_run.h"

namespace zv::tools_panel {
namespace {

// A success the page reported holds for the content its run made: the next
// load of other content (undo, redo, another tool, a reload) takes it off
// the status line, unless the line says something else by then.
void clear_on_next_load(const WeakView& weak, GtkWidget* status) {
  const ViewPtr view = document::lock_owner(weak);
  if (!view) return;
  const char* text = gtk_label_get_text(GTK_LABEL(status));
  document::add_load_hook(*view, [line = ui::WeakRef<GtkWidget>(status),
                                  said = std::string(text != nullptr ? text : "")] {
    const ui::ObjectRef<GtkWidget> s = line.lock();
    if (s && gtk_widget_get_visible(s.get()) && gtk_widget_has_css_class(s.get(), "zv-success") &&
        said == gtk_label_get_text(GTK_LABEL(s.get()))) {
      set_status(s.get(), "", true);
    }
    return false;  // once
  });
}

// The changing run's reporter for a tool page: busy on hides the status
// line; the report waits for busy off, so the button is idle before the
// status line speaks.
document::ChangeReporter page_reporter(const ApplyButton& button, GtkWidget* status,
                                       WeakView view) {
  struct Pending {
    std::optional<std::pair<std::string, bool>> report;
  };
  auto pending = std::make_shared<Pending>();
  std::vector<ui::ObjectRef<GtkWidget>> held = button.keep();
  held.push_back(ui::ObjectRef<GtkWidget>::share(status));
  auto kept = std::make_shared<std::vector<ui::ObjectRef<GtkWidget>>>(std::move(held));
  return {.set_busy =
              [button, status, pending, kept, view = std::move(view)](bool on) {
                set_busy(button, on);
                if (on) {
                  gtk_widget_set_visible(status, FALSE);
                } else if (pending->report) {
                  const auto [text, success] = std::move(*pending->report);
                  pending->report.reset();
                  set_status(status, text, success);
                  if (success) clear_on_next_load(view, status);
                }
              },
          .report =
              [pending](std::string_view text, document::ChangeTone tone) {
                pending->report.emplace(std::string(text), tone == document::ChangeTone::Success);
              }};
}

}  // namespace

ToolReply run_worker(ToolWorker& worker, const Snapshot& input) noexcept {
  try {
    return std::visit([](auto&& outcome) -> ToolReply { return std::move(outcome); },
                      worker(input));
  } catch (...) {
    return Aborted{};
  }
}

task::Task<void> apply_tool(ViewPtr view, const ApplyButton& button, GtkWidget* status,
                            ToolWorker worker, ApplyOptions options) {
  const bool current = options.use_current_bytes;
  auto password = std::make_shared<std::optional<SecretString>>(std::move(options.reload_password));
  document::ChangeJob job =
      [worker = std::move(worker), password, unchanged = std::move(options.unchanged_pages)](
          const Snapshot& input,
          const task::CancelFlag&) mutable -> task::JobResult<document::ChangeResult> {
    ToolReply reply = run_worker(worker, input);
    if (std::holds_alternative<Aborted>(reply)) {
      return std::unexpected(std::string("la operación terminó con un fallo inesperado"));
    }
    if (auto* failed = std::get_if<tools::Failed>(&reply)) {
      return document::ChangeResult(std::unexpected(std::move(failed->error)));
    }
    if (auto* same = std::get_if<tools::Unchanged>(&reply)) {
      return document::ChangeResult(
          document::ChangeOutput{.bytes = std::nullopt, .message = std::move(same->message)});
    }
    auto& changed = std::get<tools::Changed>(reply);
    return document::ChangeResult(
        document::ChangeOutput{.bytes = std::move(changed.bytes),
                               .message = std::move(changed.message),
                               // The new bytes open with this password, or with none.
                               .password = std::optional<std::optional<SecretString>>(*password),
                               .unchanged = unchanged});
  };
  // The reporter takes its references to the widgets now, not when the
  // task first runs.
  const WeakView weak = view;
  auto run = document::run_change(
      std::move(view), std::move(job), page_reporter(button, status, weak), {},
      current ? document::ChangeInput::CurrentBytes : document::ChangeInput::OfferPasswordRemoval);
  return [](task::Task<document::RunVerdictKind> changing,
            std::function<void(document::RunVerdictKind)> after) -> task::Task<void> {
    const document::RunVerdictKind how = co_await std::move(changing);
    if (after) after(how);
  }(std::move(run), std::move(options.on_end));
}

void spawn_apply(const ViewPtr& view, const ApplyButton& button, GtkWidget* status,
                 ToolWorker worker, ApplyOptions options) {
  task::spawn(apply_tool(view, button, status, std::move(worker), std::move(options)));
}

}  // namespace zv::tools_panel
