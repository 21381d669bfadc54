#include "zvapp/document/pages.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zvapp/dialogs/alert.h"
#include "zvapp/dialogs/response.h"
#include "zvapp/document/changing_run.h"
#include "zvapp/document/rail.h"
#include "zvapp/document/reload.h"
#include "zvapp/document/save.h"
#include "zvcore/tools/delete_pages.h"
#include "zvcore/tools/reorder.h"
#include "zvlogic/i18n.h"
#include "zvlogic/view/error_text.h"

namespace zv::document {
namespace {

// What an operation took before its first await: the pages it acts on and
// the content they were counted in.
struct Taken {
  WeakView view;
  std::vector<std::uint32_t> pages;
  std::uint64_t generation = 0;
};

Taken take(const ViewPtr& view, std::vector<std::uint32_t> pages) {
  return Taken{view, std::move(pages), view->edit_generation};
}

std::vector<std::uint32_t> one_based(std::vector<std::uint32_t> pages) {
  for (std::uint32_t& p : pages) ++p;
  return pages;
}

// The view after an await when the pages taken still name the same pages
// (no load happened meanwhile). Otherwise the user hears why nothing
// happened.
ViewPtr still_current(const Taken& t) {
  ViewPtr view = view_from(t.view);
  if (!view) return nullptr;
  if (!generation_current(t.generation, view->edit_generation, false)) {
    show_toast(*view, i18n::tr("doc.staleResult"));
    return nullptr;
  }
  return view;
}

void show_tool_error(const DocumentView& v, std::string_view text) {
  dialogs::show_alert(v.root, i18n::tr("No se pudo abrir el PDF."), text);
}

// How a page operation's changing run reports: the core's error by alert, a
// change that went stale by toast; a done change says nothing, nor does a
// refused reload beyond the reload's own alert.
ChangeReporter pages_reporter(const ViewPtr& view) {
  WeakView weak = view;
  return {.set_busy = {}, .report = [weak](std::string_view text, ChangeTone tone) {
            ViewPtr v = view_from(weak);
            if (!v) return;
            switch (tone) {
              case ChangeTone::Success:
              case ChangeTone::ReloadRefused:
                break;
              case ChangeTone::Stale:
                show_toast(*v, text);
                break;
              case ChangeTone::Danger:
                show_tool_error(*v, text);
                break;
            }
          }};
}

// The job of a page operation: the new bytes, or the core's error.
ChangeResult changed_to(Result<Bytes> result) {
  if (!result) return std::unexpected(result.error());
  return ChangeOutput{.bytes = std::move(*result), .message = {}, .password = std::nullopt};
}

task::Task<void> delete_pages(Taken taken) {
  ViewPtr view = view_from(taken.view);
  if (!view) co_return;
  const std::size_t count = taken.pages.size();
  AdwMessageDialog* dialog = dialogs::new_dialog(
      view->root, i18n::tr("¿Borrar las páginas seleccionadas?"),
      i18n::fill_placeholders(i18n::tr_plural("doc.scope.selectedPages", count), {count}),
      {{"cancel", std::string(i18n::tr("Cancelar"))},
       {"delete", std::string(i18n::tr("Borrar")), ADW_RESPONSE_DESTRUCTIVE}},
      "cancel", "cancel");
  view.reset();
  auto choosing = dialogs::choose(dialog);
  const dialogs::Answer answer = co_await std::move(choosing);
  if (answer.id != "delete") co_return;
  view = view_from(taken.view);
  if (!view) co_return;

  ChangeReporter reporter = pages_reporter(view);
  auto running = run_page_change(
      std::move(view),
      [numbers = one_based(taken.pages)](const Snapshot& input, const task::CancelFlag&) {
        return task::JobResult<ChangeResult>(
            changed_to(zv::delete_pages::delete_pages(*input, numbers)));
      },
      std::move(reporter), taken.generation);
  co_await std::move(running);
}

task::Task<void> reorder_pages(Taken taken, std::vector<std::uint32_t> order) {
  ViewPtr view = view_from(taken.view);
  if (!view) co_return;
  // The content the job moved the pages in (the input step may have
  // reloaded it): when the reload then failed, the pages stay selected as
  // they were, unless another load came in meanwhile.
  auto seen = std::make_shared<std::optional<std::uint64_t>>();
  ChangeReporter reporter = pages_reporter(view);
  auto running = run_page_change(
      std::move(view),
      [weak = taken.view, seen, numbers = one_based(order)](const Snapshot& input,
                                                            const task::CancelFlag&) {
        Result<Bytes> result = zv::reorder::reorder_pages(*input, numbers);
        ViewPtr v = weak.lock();
        if (result && v) *seen = v->edit_generation;
        return task::JobResult<ChangeResult>(changed_to(std::move(result)));
      },
      std::move(reporter), taken.generation);
  const RunVerdictKind end = co_await std::move(running);
  view = view_from(taken.view);
  if (!view || !*seen) co_return;
  if (end == RunVerdictKind::Success) {
    // The moved pages stay selected at their new places.
    select_pages(*view, moved_selection(order, taken.pages));
  } else if (view->edit_generation == **seen) {
    // Nothing moved: the pages as they were selected.
    select_pages(*view, taken.pages);
  }
}

task::Task<void> extract_pages(Taken taken) {
  ViewPtr view = view_from(taken.view);
  if (!view) co_return;
  auto inputting = inspection_input(view);
  view.reset();
  std::optional<Snapshot> input = co_await std::move(inputting);
  if (!input) co_return;
  view = still_current(taken);
  if (!view) co_return;

  const std::vector<std::uint32_t> drop = extract_drop_list(view->opened.page_count, taken.pages);
  Snapshot extract = *input;
  if (!drop.empty()) {
    Result<Bytes> result = zv::delete_pages::delete_pages(**input, drop);
    if (!result) {
      show_tool_error(*view, tools_panel::engine_error_text(result.error()));
      co_return;
    }
    extract = std::make_shared<const Bytes>(std::move(*result));
  }
  const std::string suggested =
      base_name(*view) + std::string(i18n::tr("suffix.extractedPages")) + ".pdf";
  auto asking = ask_save_path(view, suggested);
  view.reset();
  std::optional<std::filesystem::path> path = co_await std::move(asking);
  view = view_from(taken.view);
  if (!path || !view) co_return;
  auto writing = write_file(*path, std::move(extract), std::move(view), false);
  co_await std::move(writing);
}

}  // namespace

void delete_selected_pages(const ViewPtr& view) {
  if (view->tool_running || !editable(*view)) return;
  std::vector<std::uint32_t> pages = selected_pages(*view);
  if (!can_delete(pages.size(), view->opened.page_count)) return;
  task::spawn(delete_pages(take(view, std::move(pages))));
}

void extract_selected_pages(const ViewPtr& view) {
  if (!editable(*view)) return;
  std::vector<std::uint32_t> pages = selected_pages(*view);
  if (pages.empty()) return;
  task::spawn(extract_pages(take(view, std::move(pages))));
}

void move_selected_pages(const ViewPtr& view, MoveDirection direction,
                         std::optional<std::uint32_t> target) {
  if (view->tool_running || !editable(*view)) return;
  std::vector<std::uint32_t> pages = selected_pages(*view);
  std::optional<std::vector<std::uint32_t>> order =
      move_order(view->opened.page_count, pages, direction, target.value_or(0));
  if (!order) return;
  task::spawn(reorder_pages(take(view, std::move(pages)), std::move(*order)));
}

}  // namespace zv::document
