#include "zvapp/document/pages.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zvapp/dialogs/alert.h"
#include "zvapp/dialogs/response.h"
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

// The view after an await when the pages taken still name the same pages:
// no load happened meanwhile (but the one the input step made by removing
// the password), and no reload is in flight whose content the result would
// overwrite. Otherwise the user hears why nothing happened.
ViewPtr still_current(const Taken& t, bool input_reloaded, bool reload_follows) {
  ViewPtr view = view_from(t.view);
  if (!view) return nullptr;
  const bool current = generation_current(t.generation, view->edit_generation, input_reloaded) &&
                       !(reload_follows && view->tool_running);
  if (!current) {
    show_toast(*view, i18n::tr("doc.staleResult"));
    return nullptr;
  }
  return view;
}

void show_tool_error(const DocumentView& v, const CoreError& error) {
  dialogs::show_alert(v.root, i18n::tr("No se pudo abrir el PDF."),
                      tools_panel::engine_error_text(error.kind));
}

// The input of a changing operation, and whether taking it reloaded the
// document (the password was removed).
struct Input {
  Snapshot bytes;
  bool reloaded = false;
};

task::Task<std::optional<Input>> changing_input(WeakView weak) {
  ViewPtr view = view_from(weak);
  if (!view) co_return std::nullopt;
  const bool protected_before = view->password.has_value();
  auto asking = apply_input(view);
  view.reset();
  std::optional<Snapshot> bytes = co_await std::move(asking);
  view = view_from(weak);
  if (!bytes || !view) co_return std::nullopt;
  co_return Input{std::move(*bytes), protected_before && !view->password.has_value()};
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
  if (!still_current(taken, false, true)) co_return;

  auto inputting = changing_input(taken.view);
  std::optional<Input> input = co_await std::move(inputting);
  if (!input) co_return;
  view = still_current(taken, input->reloaded, true);
  if (!view) co_return;

  const std::vector<std::uint32_t> numbers = one_based(taken.pages);
  Result<Bytes> result = zv::delete_pages::delete_pages(*input->bytes, numbers);
  if (!result) {
    show_tool_error(*view, result.error());
    co_return;
  }
  auto reloading =
      reload_with(std::move(view), std::make_shared<const Bytes>(std::move(*result)), std::nullopt);
  co_await std::move(reloading);
}

task::Task<void> reorder_pages(Taken taken, std::vector<std::uint32_t> order) {
  auto inputting = changing_input(taken.view);
  std::optional<Input> input = co_await std::move(inputting);
  if (!input) co_return;
  ViewPtr view = still_current(taken, input->reloaded, true);
  if (!view) co_return;

  Result<Bytes> result = zv::reorder::reorder_pages(*input->bytes, one_based(order));
  if (!result) {
    show_tool_error(*view, result.error());
    co_return;
  }
  // The input step may have reloaded; a failed reload leaves this one.
  taken.generation = view->edit_generation;
  auto reloading =
      reload_with(std::move(view), std::make_shared<const Bytes>(std::move(*result)), std::nullopt);
  const bool reloaded = co_await std::move(reloading);
  view = view_from(taken.view);
  if (!view) co_return;
  if (reloaded) {
    // The moved pages stay selected at their new places.
    select_pages(*view, moved_selection(order, taken.pages));
  } else if (view->edit_generation == taken.generation) {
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
  view = still_current(taken, false, false);
  if (!view) co_return;

  const std::vector<std::uint32_t> drop = extract_drop_list(view->opened.page_count, taken.pages);
  Snapshot extract = *input;
  if (!drop.empty()) {
    Result<Bytes> result = zv::delete_pages::delete_pages(**input, drop);
    if (!result) {
      show_tool_error(*view, result.error());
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
