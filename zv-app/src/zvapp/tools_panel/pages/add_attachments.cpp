// Attachments: the files a PDF carries, listed with ticks for removal and a
// button to save each one, and new files embedded.
#include <gio/gio.h>

#include <algorithm>
#include <utility>

#include "zvapp/files/choosers.h"
#include "zvapp/files/read_write.h"
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/output_run.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/tools_panel/read_run.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvcore/tools/add_attachments.h"
#include "zvlogic/i18n.h"
#include "zvlogic/view/error_text.h"

namespace zv::tools_panel {
namespace {

using Listed = std::vector<AttachmentInfo>;
// The listed files, shared by the list's rows; a row's texts are made when
// it is bound, so a long list costs only the rows in sight.
using Rows = std::shared_ptr<const Listed>;

// The list never grows past this height inside the sidebar; longer lists
// scroll within it.
constexpr int kListMaxHeight = 360;
// What the list view adds around each row (its "row" node's padding).
constexpr int kRowPadding = 8;

GtkWidget* status_of(const AttachmentsPage& page) {
  return page.status.lock().get();
}

void relabel_remove(const AttachmentsPage& page) {
  set_apply_label(page.remove, remove_label(page.ticks.count()));
  refresh_apply_sensitivity(page.remove);
}

// The file of the list item a widget of it belongs to; null while unbound.
const AttachmentInfo* row_of(GtkWidget* widget, const Rows& rows) {
  auto* item = static_cast<GtkListItem*>(g_object_get_data(G_OBJECT(widget), "zv-list-item"));
  if (item == nullptr) return nullptr;
  const guint at = gtk_list_item_get_position(item);
  return at < rows->size() ? &(*rows)[at] : nullptr;
}

struct RowWidgets {
  GtkWidget* check;
  GtkWidget* name;
  GtkWidget* details;
  GtkWidget* extract;
};

RowWidgets* widgets_of(GtkListItem* item) {
  return static_cast<RowWidgets*>(g_object_get_data(G_OBJECT(item), "zv-row"));
}

// The widgets of one row: a check button holding the name and the
// details, and the extract button; `row` is their box.
RowWidgets row_widgets(GtkWidget** row) {
  *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  // Names are shown as written: set as plain text, never parsed as markup.
  GtkWidget* name = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(name), 0.0F);
  gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_single_line_mode(GTK_LABEL(name), TRUE);
  gtk_widget_add_css_class(name, "zv-caption");
  // The details wrap onto a second line. An inscription's height comes
  // from its line count, not its text, so the rows of a long list cost no
  // more to lay out than single lines; what is longer ends in an ellipsis
  // and shows whole in the row's tooltip.
  GtkWidget* details = gtk_inscription_new(nullptr);
  gtk_inscription_set_xalign(GTK_INSCRIPTION(details), 0.0F);
  gtk_inscription_set_wrap_mode(GTK_INSCRIPTION(details), PANGO_WRAP_WORD_CHAR);
  gtk_inscription_set_min_lines(GTK_INSCRIPTION(details), 2);
  gtk_inscription_set_nat_lines(GTK_INSCRIPTION(details), 2);
  gtk_inscription_set_text_overflow(GTK_INSCRIPTION(details),
                                    GTK_INSCRIPTION_OVERFLOW_ELLIPSIZE_END);
  gtk_widget_add_css_class(details, "zv-caption");
  gtk_widget_add_css_class(details, "zv-muted");
  gtk_box_append(GTK_BOX(texts), name);
  gtk_box_append(GTK_BOX(texts), details);
  // The texts take the row's width up to the button: an inscription asks
  // for no width of its own, so the details would otherwise wrap within
  // the width of the name above them.
  gtk_widget_set_hexpand(texts, TRUE);
  GtkWidget* check = gtk_check_button_new();
  gtk_check_button_set_child(GTK_CHECK_BUTTON(check), texts);
  gtk_widget_set_hexpand(check, TRUE);
  GtkWidget* extract = link_button(ui::tr("attachments.extract"));
  gtk_widget_set_valign(extract, GTK_ALIGN_START);
  gtk_box_append(GTK_BOX(*row), check);
  gtk_box_append(GTK_BOX(*row), extract);
  return {check, name, details, extract};
}

// How tall the list's rows are: a list view tells its height only once it
// has laid its rows out, so the scroller is sized from a sample row.
int row_height(GtkWidget* list) {
  GtkWidget* row = nullptr;
  const RowWidgets w = row_widgets(&row);
  gtk_label_set_text(GTK_LABEL(w.name), "Ag");
  gtk_inscription_set_text(GTK_INSCRIPTION(w.details), "Ag");
  g_object_ref_sink(row);
  // Styled as in the list: a child of the list view for the moment.
  gtk_widget_set_parent(row, list);
  int height = 0;
  gtk_widget_measure(row, GTK_ORIENTATION_VERTICAL, -1, nullptr, &height, nullptr, nullptr);
  gtk_widget_unparent(row);
  g_object_unref(row);
  return height;
}

// One row of a list item, built once per item and bound to a file on
// demand, so a list of ten thousand files makes only the rows in sight.
void setup_row(GtkListItem* item, const AttachmentsPagePtr& page, const Rows& rows,
               const WeakView& view) {
  GtkWidget* row = nullptr;
  const RowWidgets widgets = row_widgets(&row);
  GtkWidget* check = widgets.check;
  GtkWidget* extract = widgets.extract;
  gtk_list_item_set_child(item, row);
  gtk_list_item_set_activatable(item, FALSE);
  g_object_set_data(G_OBJECT(check), "zv-list-item", item);
  g_object_set_data(G_OBJECT(extract), "zv-list-item", item);
  // The name and its details in full, in a tooltip on both, made when
  // asked for: setting a tooltip text asks the display server where the
  // pointer is, once per bound row.
  for (GtkWidget* text : {widgets.name, widgets.details}) {
    g_object_set_data(G_OBJECT(text), "zv-list-item", item);
    gtk_widget_set_has_tooltip(text, TRUE);
    ui::connect(
        text, "query-tooltip", text,
        [rows](GtkWidget* self, GtkWidget*, int, int, gboolean, GtkTooltip* tip) -> gboolean {
          const AttachmentInfo* r = row_of(self, rows);
          if (r == nullptr) return FALSE;
          const AttachmentRow shown = attachment_row(*r);
          gtk_tooltip_set_text(tip, (shown.shown_name + "\n" + shown.details).c_str());
          return TRUE;
        });
  }
  g_object_set_data_full(G_OBJECT(item), "zv-row", new RowWidgets(widgets),
                         [](gpointer p) { delete static_cast<RowWidgets*>(p); });

  // Binding a row sets its tick too; the handler only follows the state,
  // so that is harmless.
  ui::connect(check, "toggled", check, [page, rows](GtkWidget* self, GtkCheckButton*) {
    const AttachmentInfo* r = row_of(self, rows);
    if (r == nullptr) return;
    const bool on = gtk_check_button_get_active(GTK_CHECK_BUTTON(self)) != FALSE;
    if (on == page->ticks.contains(r->name)) return;
    page->ticks.set(r->name, on);
    relabel_remove(*page);
  });
  ui::connect(extract, "clicked", extract, [page, rows, view](GtkWidget* self, GtkButton*) {
    const AttachmentInfo* r = row_of(self, rows);
    const ViewPtr v = document::lock_owner(view);
    GtkWidget* status = status_of(*page);
    if (r == nullptr || !v || status == nullptr) return;
    task::spawn(extract_attachment(v, status, r->name));
  });
}

void bind_row(GtkListItem* item, const AttachmentsPage& page, const Rows& rows) {
  const RowWidgets* w = widgets_of(item);
  const guint at = gtk_list_item_get_position(item);
  if (w == nullptr || at >= rows->size()) return;
  const AttachmentRow r = attachment_row((*rows)[at]);
  gtk_label_set_text(GTK_LABEL(w->name), r.shown_name.c_str());
  gtk_inscription_set_text(GTK_INSCRIPTION(w->details), r.details.c_str());
  ui::set_accessible_label(w->extract, r.extract_label);
  gtk_check_button_set_active(GTK_CHECK_BUTTON(w->check), page.ticks.contains(r.name));
}

// The files as a list view in a scroller of its own, as tall as its rows up
// to kListMaxHeight.
GtkWidget* file_list(const AttachmentsPagePtr& page, const ViewPtr& view, Rows rows,
                     const std::string& legend) {
  GtkStringList* model = gtk_string_list_new(nullptr);
  std::vector<const char*> names;
  names.reserve(rows->size() + 1);
  for (const AttachmentInfo& info : *rows) names.push_back(info.name.c_str());
  names.push_back(nullptr);
  gtk_string_list_splice(model, 0, 0, names.data());
  GtkNoSelection* selection = gtk_no_selection_new(G_LIST_MODEL(model));  // takes the model

  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  const WeakView weak = view;
  ui::connect(factory, "setup", factory,
              [page, rows, weak](GtkListItemFactory*, GtkListItemFactory*, GtkListItem* item) {
                setup_row(item, page, rows, weak);
              });
  ui::connect(factory, "bind", factory,
              [page, rows](GtkListItemFactory*, GtkListItemFactory*, GtkListItem* item) {
                bind_row(item, *page, rows);
              });
  GtkWidget* list = gtk_list_view_new(GTK_SELECTION_MODEL(selection), factory);  // takes both
  gtk_widget_add_css_class(list, "zv-attachments");
  ui::set_accessible_label(list, legend);

  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), kListMaxHeight);
  const std::size_t shown = std::min<std::size_t>(rows->size(), kListMaxHeight);
  gtk_scrolled_window_set_min_content_height(
      GTK_SCROLLED_WINDOW(scroller),
      std::min(kListMaxHeight, (row_height(list) + kRowPadding) * static_cast<int>(shown)));
  gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(scroller), FALSE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list);
  return scroller;
}

void show_list(GtkWidget* holder, const AttachmentsPagePtr& page, const ViewPtr& view,
               AttachmentListing& listing) {
  page->ticks.keep_listed(listing.files);
  const std::size_t n = listing.files.size();
  clear_box(holder);
  GtkWidget* box = report_box();
  if (n == 0) {
    gtk_box_append(GTK_BOX(box), report_row_widget({RowKind::Muted, ui::tr("attachments.none")}));
  } else {
    const std::string legend = attachments_legend(listing);
    gtk_box_append(GTK_BOX(box), report_row_widget({RowKind::Legend, legend}));
    gtk_box_append(
        GTK_BOX(box),
        file_list(page, view, std::make_shared<const Listed>(std::move(listing.files)), legend));
    gtk_box_append(GTK_BOX(box),
                   report_row_widget({RowKind::Danger, ui::tr("attachments.notEncryptedWarning")}));
  }
  gtk_box_append(GTK_BOX(holder), box);
  if (GtkWidget* remove = page->remove.button()) gtk_widget_set_visible(remove, n > 0);
  relabel_remove(*page);
}

// The sizes the file system gives for the paths; a path it cannot tell is
// counted as empty and left to the reading to report.
std::vector<std::uint64_t> file_sizes(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::uint64_t> sizes;
  sizes.reserve(paths.size());
  for (const auto& path : paths) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    const goffset size = info != nullptr ? g_file_info_get_size(info) : 0;
    sizes.push_back(size > 0 ? static_cast<std::uint64_t>(size) : 0);
    if (info != nullptr) g_object_unref(info);
    g_object_unref(file);
  }
  return sizes;
}

// Picks files, checks their count and sizes before reading any of them
// (an 8 GB file is refused, not read), reads them and embeds them.
task::Task<void> pick_attachments(ViewPtr view, AttachmentsPagePtr page) {
  const WeakView weak = view;
  const ui::ObjectRef<GtkWidget> status = page->status.lock();
  if (!status) co_return;
  auto choosing = files::choose_open_files(page->add.button(), files::FileKind::Any,
                                           document::document_dir(*view), true);
  view.reset();
  std::vector<std::filesystem::path> paths = co_await std::move(choosing);
  if (paths.empty()) co_return;
  // The last run's report goes before anything is checked or read: a
  // refused pick must not leave it beside its own error.
  const ui::ObjectRef<GtkWidget> outcome = page->outcome.lock();
  if (outcome) clear_box(outcome.get());
  const std::string refusal =
      paths.size() > add_attachments::kMaxFiles
          ? attachment_limits_refusal(std::vector<std::uint64_t>(paths.size()))
          : attachment_limits_refusal(file_sizes(paths));
  if (!refusal.empty()) {
    set_status(status.get(), refusal, false);
    co_return;
  }
  auto reading = read_picked(std::move(paths), weak, status);
  std::optional<PickedFiles> read = co_await std::move(reading);
  if (!read) co_return;
  const ViewPtr v = read->view;
  std::vector<tools::AttachmentFile> picked;
  picked.reserve(read->files.size());
  for (files::ReadFile& f : read->files) picked.push_back({f.display_name, std::move(f.contents)});
  auto running = run_add_attachments(v, page->add, status.get(), std::move(picked), outcome.get());
  co_await std::move(running);
}

void append_report(const ui::ObjectRef<GtkWidget>& area, const ReportRows& rows) {
  if (area && !rows.empty()) gtk_box_append(GTK_BOX(area.get()), report_widget(rows));
}

}  // namespace

void start_list_attachments(const AttachmentsPagePtr& page, const ViewPtr& view) {
  GtkWidget* status = status_of(*page);
  if (status == nullptr || page->list.box() == nullptr) return;
  spawn_inspect<AttachmentListing>(
      {.view = view, .busy = std::nullopt, .holder = page->list, .status = status},
      [](const Snapshot& input) { return add_attachments::list_attachments_counted(*input); },
      [page, weak = WeakView(view)](GtkWidget* holder, AttachmentListing& listing) {
        const ViewPtr v = document::lock_owner(weak);
        if (v) show_list(holder, page, v, listing);
      });
}

Run run_add_attachments(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                        std::vector<tools::AttachmentFile> files, GtkWidget* outcome) {
  auto report = std::make_shared<tools::AddAttachmentsReport>();
  ApplyOptions end{.on_end = [report, area = ui::ObjectRef<GtkWidget>::share(outcome)](
                                 document::RunVerdictKind how) {
    if (how == document::RunVerdictKind::Success) append_report(area, added_report(*report));
  }};
  return apply_tool(
      std::move(view), b, status,
      [files = std::move(files), report](const Snapshot& input) {
        tools::AddAttachmentsOutcome out = tools::add_attachments(*input, files);
        *report = std::move(out.report);
        return std::move(out.outcome);
      },
      std::move(end));
}

Run run_remove_attachments(ViewPtr view, const ApplyButton& b, GtkWidget* status,
                           std::vector<std::string> names, AttachmentsPagePtr page) {
  struct Removal {
    tools::RemoveAttachmentsReport report;
    bool changed = false;
  };
  auto removal = std::make_shared<Removal>();
  ApplyOptions end{.on_end = [removal, page, weak = WeakView(view)](document::RunVerdictKind how) {
    if (how != document::RunVerdictKind::Success) return;
    page->ticks.clear();
    append_report(page->outcome.lock(), removal_report(removal->changed, removal->report));
    // A change reloads the document and its hook lists the files again; an
    // unchanged document gets no reload, so the list is taken again here
    // for the rows and the button to follow the emptied ticks.
    if (!removal->changed) {
      if (const ViewPtr v = document::lock_owner(weak)) start_list_attachments(page, v);
    }
  }};
  return apply_tool(
      std::move(view), b, status,
      [names = std::move(names), removal](const Snapshot& input) {
        tools::RemoveAttachmentsOutcome out = tools::remove_attachments(*input, names);
        removal->report = std::move(out.report);
        removal->changed = std::holds_alternative<tools::Changed>(out.outcome);
        return std::move(out.outcome);
      },
      std::move(end));
}

Run extract_attachment(ViewPtr view, GtkWidget* status_widget, std::string name) {
  const ui::ObjectRef<GtkWidget> status = ui::ObjectRef<GtkWidget>::share(status_widget);
  const WeakView weak = view;
  const std::optional<std::filesystem::path> folder = document::document_dir(*view);
  // A protected document is read through a decrypted copy, with nothing
  // asked.
  auto inputting = document::inspection_input(std::move(view));
  std::optional<Snapshot> input = co_await std::move(inputting);
  if (!input || !*input) co_return;
  auto reading = output_job<Bytes>(std::nullopt, status.get(), [input = std::move(*input), name] {
    InspectWorker<std::optional<Bytes>> read_one = [&name](const Snapshot& bytes) {
      return add_attachments::read_attachment(*bytes, name);
    };
    Result<std::optional<Bytes>> read = read_recovering(read_one, input);
    if (!read) return Result<Bytes>(std::unexpected(std::move(read.error())));
    if (!*read) {
      return Result<Bytes>(std::unexpected(CoreError::invalid_argument("adjunto no encontrado")));
    }
    return Result<Bytes>(std::move(**read));
  });
  std::optional<Bytes> read = co_await std::move(reading);
  if (!read) co_return;
  auto choosing = files::choose_save_path(status.get(), files::FileKind::Any, folder,
                                          add_attachments::safe_file_name(name));
  std::optional<std::filesystem::path> path = co_await std::move(choosing);
  if (!path) co_return;
  auto writing = files::write_file(*path, std::move(*read));
  std::expected<void, std::string> written = co_await std::move(writing);
  if (!written) {
    set_status(status.get(), written.error(), false);
    co_return;
  }
  set_status(
      status.get(),
      i18n::fill_placeholders(i18n::tr("attachments.extracted"), {files::display_name(*path)}),
      true);
}

AttachmentsPagePtr attachments_page(GtkWidget* page_box, const ViewPtr& view) {
  auto page = std::make_shared<AttachmentsPage>();
  GtkWidget* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  page->list = ReportHolder(list);
  page->add = apply_button(ui::tr("attachments.add"), ui::tr("attachments.adding"));
  page->remove = apply_button(remove_label(0), ui::tr("attachments.removing"));
  gtk_widget_set_visible(page->remove.button(), FALSE);
  GtkWidget* outcome = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  page->outcome = ui::WeakRef<GtkWidget>(outcome);
  GtkWidget* status = status_line();
  page->status = ui::WeakRef<GtkWidget>(status);
  // The predicate holds the record weakly: the record holds the button.
  page->remove.set_can_apply([weak = std::weak_ptr<AttachmentsPage>(page)] {
    const AttachmentsPagePtr p = weak.lock();
    return p && !p->ticks.empty();
  });

  gtk_box_append(GTK_BOX(page_box), list);
  gtk_box_append(GTK_BOX(page_box), page->add.button());
  gtk_box_append(GTK_BOX(page_box), page->remove.button());
  gtk_box_append(GTK_BOX(page_box), muted_caption(ui::tr("attachments.limitsHint")));
  gtk_box_append(GTK_BOX(page_box), outcome);
  gtk_box_append(GTK_BOX(page_box), status);

  ui::connect(page->add.button(), "clicked", view,
              [page](const ViewPtr& v, GtkButton*) { task::spawn(pick_attachments(v, page)); });
  ui::connect(page->remove.button(), "clicked", view, [page](const ViewPtr& v, GtkButton*) {
    GtkWidget* status = status_of(*page);
    if (status == nullptr) return;
    if (const ui::ObjectRef<GtkWidget> area = page->outcome.lock()) clear_box(area.get());
    task::spawn(run_remove_attachments(v, page->remove, status, page->ticks.names(), page));
  });

  // The files as they are now, and again after every load of new content.
  start_list_attachments(page, view);
  document::add_load_hook(
      *view, page_hook(list, view, [page](const ViewPtr& v) { start_list_attachments(page, v); }));
  return page;
}

void add_attachments_page(GtkWidget* page, const ViewPtr& view) {
  attachments_page(page, view);
}

}  // namespace zv::tools_panel
