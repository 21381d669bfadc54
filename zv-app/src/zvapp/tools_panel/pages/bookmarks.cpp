// Bookmarks: a list of titles and pages written as the document's outline.
#include <memory>

#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/tools/bookmarks.h"
#include "zvlogic/view/tools/bookmarks.h"

namespace zv::tools_panel {
namespace {

using Rows = std::shared_ptr<BookmarkRows>;

// What the rows' handlers share. Widgets are held weakly: the button's
// predicate may be asked after the page is gone.
struct BookmarksPage {
  // The handlers edit this one list in place through the pointer, so the predicate, the error
  // caption and the next run read the latest entries.
  Rows rows = std::make_shared<BookmarkRows>(tools::default_bookmark());
  ApplyButton button;
  WeakView view;
  ui::WeakRef<GtkWidget> rows_box;
  ui::WeakRef<GtkWidget> error;
};
using PagePtr = std::shared_ptr<BookmarksPage>;

// Gives zero once the view's owner is gone, so callers need no null check of their own.
std::uint32_t page_count_of(const BookmarksPage& p) {
  const ViewPtr v = document::lock_owner(p.view);
  return v ? document::page_count(*v) : 0;
}

// Run after an edit without rebuilding the rows, so the entry being typed in keeps its focus and
// cursor. The button is refreshed even when the error label no longer exists.
void validate(const BookmarksPage& p) {
  if (const auto error = p.error.lock()) {
    const BookmarkCaption caption = bookmark_error_caption(*p.rows, page_count_of(p));
    gtk_label_set_text(GTK_LABEL(error.get()), caption.text.c_str());
    gtk_widget_set_visible(error.get(), caption.visible);
  }
  refresh_apply_sensitivity(p.button);
}

// Declared ahead because the two functions need each other: a row's remove button asks for a
// rebuild, and a rebuild makes the rows.
void rebuild(const PagePtr& p);

// The handlers capture `index` by value, so a row's widgets match the list only until an entry
// before them is removed; rebuild then makes new rows with new indexes.
GtkWidget* row_widgets(const PagePtr& p, std::size_t index, const tools::BookmarkEntry& entry) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* title = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(title), entry.title.c_str());
  gtk_entry_set_placeholder_text(GTK_ENTRY(title), ui::tr("Título").c_str());
  ui::set_accessible_label(title, ui::tr("Título"));
  gtk_widget_set_hexpand(title, TRUE);
  GtkWidget* page = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(page), entry.page.c_str());
  gtk_entry_set_placeholder_text(GTK_ENTRY(page), ui::tr("Página").c_str());
  ui::set_accessible_label(page, ui::tr("Página"));
  gtk_editable_set_width_chars(GTK_EDITABLE(page), 4);
  gtk_editable_set_max_width_chars(GTK_EDITABLE(page), 5);
  const std::string remove_text = ui::tr("bookmarks.removeEntry");
  GtkWidget* remove = gtk_button_new_from_icon_name("window-close-symbolic");
  gtk_widget_set_tooltip_text(remove, remove_text.c_str());
  ui::set_accessible_label(remove, remove_text);
  gtk_widget_add_css_class(remove, "flat");
  gtk_widget_add_css_class(remove, "circular");
  const std::weak_ptr<BookmarksPage> weak = p;
  auto edit = [weak, index](bool is_title, GtkEditable* e) {
    const PagePtr page_state = weak.lock();
    if (!page_state) return;
    std::string text = gtk_editable_get_text(e);
    // A false result means the list did not take the text, so there is nothing new to validate.
    const bool kept = is_title ? edit_bookmark_title(*page_state->rows, index, std::move(text))
                               : edit_bookmark_page(*page_state->rows, index, std::move(text));
    if (kept) validate(*page_state);
  };
  // Connected after the initial texts are set, so filling in a row does not count as an edit.
  ui::connect(title, "changed", title, [edit](GtkWidget*, GtkEditable* e) { edit(true, e); });
  ui::connect(page, "changed", page, [edit](GtkWidget*, GtkEditable* e) { edit(false, e); });
  // The rows are rebuilt on the next idle: this button goes with them.
  ui::connect(remove, "clicked", remove, [weak, index](GtkWidget*, GtkButton*) {
    const PagePtr page_state = weak.lock();
    if (!page_state) return;
    remove_bookmark(*page_state->rows, index);
    // Clearing the rows here would destroy the button while its own signal is still being emitted.
    // The error caption and the apply button catch up in the same idle, since rebuild ends by
    // validating.
    ui::add_idle(G_PRIORITY_DEFAULT_IDLE, weak, [](const PagePtr& q) { rebuild(q); });
  });
  gtk_box_append(GTK_BOX(row), title);
  gtk_box_append(GTK_BOX(row), page);
  gtk_box_append(GTK_BOX(row), remove);
  return row;
}

void rebuild(const PagePtr& p) {
  const auto box = p->rows_box.lock();
  if (!box) return;
  // The old rows go first, because their handlers carry old positions. With three entries and the
  // middle one removed, the third comes back at index 1 instead of 2.
  clear_box(box.get());
  // A copy, so the entry references handed to row_widgets do not depend on the shared list while
  // widgets are being built.
  const std::vector<tools::BookmarkEntry> rows = *p->rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    gtk_box_append(GTK_BOX(box.get()), row_widgets(p, i, rows[i]));
  }
  validate(*p);
}

}  // namespace

Run run_bookmarks(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                  std::vector<tools::BookmarkEntry> rows, std::uint32_t page_count) {
  // The closure owns the rows, so edits made on the page during the run do not reach the worker.
  return apply_tool(std::move(view), b, status,
                    [rows = std::move(rows), page_count](const Snapshot& input) {
                      return tools::add_bookmarks(*input, rows, page_count);
                    });
}

void bookmarks_page(GtkWidget* page, const ViewPtr& view) {
  auto p = std::make_shared<BookmarksPage>();
  p->view = view;
  GtkWidget* rows_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  p->rows_box = ui::WeakRef<GtkWidget>(rows_box);
  gtk_box_append(GTK_BOX(page), rows_box);
  GtkWidget* add = link_button(ui::tr("+ Añadir marcador"));
  gtk_box_append(GTK_BOX(page), add);
  GtkWidget* error = muted_caption("");
  gtk_widget_add_css_class(error, "zv-danger");
  gtk_widget_set_visible(error, FALSE);
  p->error = ui::WeakRef<GtkWidget>(error);
  gtk_box_append(GTK_BOX(page), error);
  p->button = apply_button(ui::tr("Añadir marcadores"), ui::tr("Añadiendo…"));
  // Weak because the state holds the button and the button holds this predicate: a shared pointer
  // here would close a cycle and the state would never be freed.
  const std::weak_ptr<BookmarksPage> weak = p;
  p->button.set_can_apply([weak] {
    const PagePtr q = weak.lock();
    if (!q) return false;
    return can_add_bookmarks(document::lock_owner(q->view) != nullptr, *q->rows, page_count_of(*q));
  });
  gtk_box_append(GTK_BOX(page), p->button.button());
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);
  // The page's state lives with its add link and button.
  ui::connect(add, "clicked", add, [p](GtkWidget*, GtkButton*) {
    add_bookmark(*p->rows);
    // Can rebuild at once, unlike a row's remove button: the add link sits outside the rows box
    // and survives the clearing.
    rebuild(p);
  });
  ui::connect(p->button.button(), "clicked", view, [p, status](const ViewPtr& v, GtkButton*) {
    // The list is copied and the pages are counted at the press, so the run works on what the page
    // showed then.
    task::spawn(run_bookmarks(v, p->button, status, *p->rows, document::page_count(*v)));
  });
  // Comes last because it validates, which needs the error label and the button already stored in
  // the state.
  rebuild(p);
}

}  // namespace zv::tools_panel
