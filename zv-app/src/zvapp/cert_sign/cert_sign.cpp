/*
 * Shows the single window that signs a PDF with a certificate file and saves the signed result.
 * One shared state holds the chosen paths, the widgets and the busy flag; the signal handlers and
 * the coroutines each hold on to it, so a signing under way can finish after the window has
 * closed. The pickers and the passphrase field lead to refresh_rows, which decides whether the
 * sign button can be pressed. A press copies the form into a job and sets busy; sign_and_save then
 * runs the job, asks where to save, writes the file, reports the result and clears busy.
 */
#include "zvapp/cert_sign/cert_sign.h"

#include <utility>

#include "zvapp/context/context.h"
#include "zvapp/files/choosers.h"
#include "zvapp/files/read_write.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/markup.h"
#include "zvapp/ui/record.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/view/cert_sign.h"
#include "zvlogic/view/document.h"

namespace zv::cert_sign {
namespace {

// The state is attached to the window under this key, and state_of finds it by the same one.
constexpr const char* kRecordKey = "zv-cert-sign";

// Holds a reference to the widget in the state. The coroutines set labels and read fields after a
// wait, when the window may already be destroyed; without this reference the plain pointers in the
// state would dangle.
GtkWidget* keep(CertSignState& s, GtkWidget* widget) {
  s.held.push_back(ui::ObjectRef<GtkWidget>::share(widget));
  return widget;
}

// Takes a catalog key and translates it, so finished text must not be passed in.
GtkWidget* muted_caption(std::string_view key) {
  return ui::wrapping_label(ui::tr(key), {"zv-caption", "zv-muted"});
}

// Libadwaita reads group titles and descriptions as markup: a translation
// may hold "&".
GtkWidget* group(std::string_view title_key, std::string_view description_key = {}) {
  GtkWidget* g = adw_preferences_group_new();
  adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(g),
                                  ui::escape_markup(ui::tr(title_key)).c_str());
  if (!description_key.empty()) {
    adw_preferences_group_set_description(ADW_PREFERENCES_GROUP(g),
                                          ui::escape_markup(ui::tr(description_key)).c_str());
  }
  return g;
}

// Rows show file names and catalog texts as written, never as markup.
GtkWidget* plain_row(GtkWidget* row, std::string_view title_key) {
  // Markup goes off before the title is set, so a title holding "&" is never parsed as markup, not
  // even for a moment.
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), ui::tr(title_key).c_str());
  return row;
}

// An action row whose suffix is a button; the button goes to *button.
GtkWidget* file_row(CertSignState& s, std::string_view title_key, std::string_view button_key,
                    GtkWidget** button) {
  // Row and button are both kept: refresh_rows writes the row's subtitle, and the button is the
  // widget its file chooser is opened from.
  GtkWidget* row = keep(s, plain_row(adw_action_row_new(), title_key));
  *button = keep(s, gtk_button_new_with_label(ui::tr(button_key).c_str()));
  gtk_widget_set_valign(*button, GTK_ALIGN_CENTER);
  adw_action_row_add_suffix(ADW_ACTION_ROW(row), *button);
  return row;
}

GtkWidget* entry_row(CertSignState& s, GtkWidget* row, std::string_view title_key) {
  return keep(s, plain_row(row, title_key));
}

// Fills in the widget pointers of the state while it builds the page. It has to run before
// refresh_rows and connect_signals, which use those pointers without checking them.
GtkWidget* build_content(CertSignState& s) {
  GtkWidget* box = ui::page_column(12);
  auto add = [box](GtkWidget* child) { gtk_box_append(GTK_BOX(box), child); };
  add(ui::heading(ui::tr("certSign.title")));
  for (const char* key : {"certSign.subtitle", "certSign.notVisualSignature",
                          "certSign.qualifiedDependsOnCert", "certSign.noTimestamp"}) {
    add(muted_caption(key));
  }

  GtkWidget* document = group("certSign.documentTitle");
  s.doc_row = file_row(s, "certSign.pickPdfTitle", "Seleccionar archivo", &s.pick_document);
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(document), s.doc_row);
  add(document);

  GtkWidget* certificate = group("certSign.certificateTitle", "linux.certSign.fileNote");
  s.p12_row = file_row(s, "certSign.sourceFile", "certSign.pickP12", &s.pick_certificate);
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(certificate), s.p12_row);
  s.passphrase = entry_row(s, adw_password_entry_row_new(), "certSign.passphrase");
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(certificate), s.passphrase);
  add(certificate);

  GtkWidget* options = group("certSign.optionsTitle");
  s.reason = entry_row(s, adw_entry_row_new(), "certSign.reason");
  s.location = entry_row(s, adw_entry_row_new(), "certSign.location");
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(options), s.reason);
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(options), s.location);
  add(options);

  add(muted_caption("certSign.stampBeforeWarning"));
  // The label starts empty and has the alert role, so assistive technology can announce a result
  // that appears without the focus moving there.
  s.result = keep(s, ui::message_label(GTK_ACCESSIBLE_ROLE_ALERT, {}));
  add(s.result);

  // The sign button stays in view below the scrolling form, whatever the
  // window's height.
  GtkWidget* actions = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_margin_top(actions, 12);
  gtk_widget_set_margin_bottom(actions, 18);
  s.sign = keep(s, gtk_button_new_with_label(ui::tr("certSign.cta").c_str()));
  gtk_widget_add_css_class(s.sign, "suggested-action");
  gtk_widget_add_css_class(s.sign, "pill");
  gtk_widget_set_halign(s.sign, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(actions), s.sign);
  GtkWidget* page = ui::scrolled_page(box, 0);
  gtk_box_append(GTK_BOX(page), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
  gtk_box_append(GTK_BOX(page), actions);
  return page;
}

// Escape and Ctrl+W close the window, as they close a dialog.
void add_close_keys(GtkWindow* window) {
  GtkEventController* keys = gtk_shortcut_controller_new();
  // With the managed scope the window handles the keys, so they work wherever the focus is inside
  // it, also while typing in an entry. The action "window.close" is built into GtkWindow.
  gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_MANAGED);
  for (const char* trigger : {"Escape", "<Control>w"}) {
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys), gtk_shortcut_new(gtk_shortcut_trigger_parse_string(trigger),
                                                        gtk_named_action_new("window.close")));
  }
  // The window takes ownership of the controller, as the controller did of its shortcuts, so
  // nothing is released here.
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

void show_result(const CertSignState& s, const std::string& text, bool danger) {
  ui::set_status(s.result, text, danger ? ui::Tone::Danger : ui::Tone::Plain);
}

void connect_signals(const StatePtr& s, GtkWindow* window) {
  // Only the passphrase is watched: reason and location are optional and play no part in whether
  // signing is possible. Clearing the field from code fires this handler too.
  ui::connect(s->passphrase, "changed", s,
              [](const StatePtr& st, GtkEditable*) { refresh_rows(*st); });
  ui::connect(s->pick_document, "clicked", s,
              [](const StatePtr& st, GtkButton*) { task::spawn(pick_document(st)); });
  ui::connect(s->pick_certificate, "clicked", s,
              [](const StatePtr& st, GtkButton*) { task::spawn(pick_certificate(st)); });
  ui::connect(s->sign, "clicked", s, [](const StatePtr& st, GtkButton*) { on_sign_clicked(st); });
  // A closed window is nobody's parent any more.
  ui::connect(window, "destroy", s, [](const StatePtr& st, GtkWidget*) { st->closed = true; });
}

// The widget a chooser is shown over: the window while it is open.
GtkWidget* chooser_parent(const CertSignState& s, const ui::ObjectRef<GtkWindow>& window) {
  // Gives null once the window is closed or gone, and the chooser is then shown without a parent.
  // The caller must keep its reference for as long as the chooser uses the widget.
  return s.closed || !window ? nullptr : GTK_WIDGET(window.get());
}

}  // namespace

// Opens the window, with the document already filled in when a path is given. If the window exists
// it is only brought forward, and its form stays as it was.
void open_cert_sign_window(GtkWindow* parent, std::optional<std::filesystem::path> pdf_path) {
  auto& slot = context::context().cert_sign_window;
  if (ui::present_single_window(slot)) return;
  GtkWindow* window = ui::secondary_window(parent, ui::tr("certSign.title"), 620, 720);
  auto s = std::make_shared<CertSignState>();
  s->pdf_path = std::move(pdf_path);
  // The window carries the state, so a strong reference back would make a cycle in which neither
  // is ever freed.
  s->window = ui::WeakRef<GtkWindow>(window);
  adw_window_set_content(ADW_WINDOW(window), build_content(*s));
  add_close_keys(window);
  // Runs after the content exists, to set the subtitles and the first state of the sign button,
  // which starts disabled because no passphrase has been typed.
  refresh_rows(*s);
  connect_signals(s, window);
  ui::show_single_window(slot, window, kRecordKey, s);
}

StatePtr state_of(GtkWindow* window) {
  return ui::record_of<CertSignState>(window, kRecordKey);
}

// Works out the subtitles and the sign button from the state and the passphrase field alone.
// Nothing calls it on its own when a path or busy changes, so whoever changes one of them must
// call it afterwards.
void refresh_rows(const CertSignState& s) {
  adw_action_row_set_subtitle(ADW_ACTION_ROW(s.doc_row),
                              row_subtitle(s.pdf_path, "certSign.pickPdfSubtitle").c_str());
  adw_action_row_set_subtitle(ADW_ACTION_ROW(s.p12_row),
                              row_subtitle(s.p12_path, "certSign.chooseIdentityNone").c_str());
  const char* passphrase = gtk_editable_get_text(GTK_EDITABLE(s.passphrase));
  // An empty passphrase counts as none: with both files chosen and nothing typed, the last
  // argument is false.
  gtk_widget_set_sensitive(s.sign, can_sign(s.busy, s.pdf_path.has_value(), s.p12_path.has_value(),
                                            passphrase != nullptr && *passphrase != '\0'));
}

// Takes the state by value, which keeps it alive while the chooser is open.
task::Task<void> pick_document(StatePtr s) {
  auto choosing =
      files::choose_open_files(s->pick_document, files::FileKind::Pdf, std::nullopt, false);
  std::vector<std::filesystem::path> chosen = co_await std::move(choosing);
  // An empty list means nothing was chosen; the document picked earlier stays.
  if (chosen.empty()) co_return;
  s->pdf_path = chosen.front();
  // The message shown last was about the previous document, so it is hidden when another one is
  // chosen.
  gtk_widget_set_visible(s->result, FALSE);
  refresh_rows(*s);
}

task::Task<void> pick_certificate(StatePtr s) {
  auto choosing = files::choose_open_files(s->pick_certificate, files::FileKind::Certificate,
                                           std::nullopt, false);
  std::vector<std::filesystem::path> chosen = co_await std::move(choosing);
  if (chosen.empty()) co_return;
  // Only the certificate changes here. The passphrase field is left alone, so a passphrase typed
  // before the file was picked still counts.
  s->p12_path = chosen.front();
  refresh_rows(*s);
}

void on_sign_clicked(const StatePtr& s) {
  // Both paths are dereferenced just below, so this check has to stay even though the button is
  // disabled without them.
  if (!s->pdf_path || !s->p12_path) return;
  // The job gets its own copies of the form. The run therefore does not notice later edits or
  // another choice of file, and the passphrase is taken before its field is emptied.
  CertSignJob job{.pdf = *s->pdf_path,
                  .p12 = *s->p12_path,
                  .passphrase = SecretString(gtk_editable_get_text(GTK_EDITABLE(s->passphrase))),
                  .reason = gtk_editable_get_text(GTK_EDITABLE(s->reason)),
                  .location = gtk_editable_get_text(GTK_EDITABLE(s->location)),
                  .signing_time = 0};
  // Typed again for every signing.
  gtk_editable_set_text(GTK_EDITABLE(s->passphrase), "");
  // Set before refresh_rows, so the button is already disabled when the coroutine starts and a
  // second press cannot begin another signing.
  s->busy = true;
  gtk_button_set_label(GTK_BUTTON(s->sign), ui::tr("certSign.signing").c_str());
  refresh_rows(*s);
  gtk_widget_set_visible(s->result, FALSE);
  task::spawn(sign_and_save(s, std::move(job)));
}

task::Task<void> sign_and_save(StatePtr s, CertSignJob job) {
  // The path is copied first because the job is moved away on the next line, and the save dialog
  // still needs the folder and the file name.
  const std::filesystem::path pdf_path = job.pdf;
  auto running = run_sign_job(std::move(job));
  CertSignOutcome outcome = co_await std::move(running);
  // When this hook is set, its task is awaited before the outcome is handled; busy stays on and
  // the button disabled in the meantime.
  if (const auto& hold = context::context().seams.before_window_result) {
    auto holding = hold();
    co_await std::move(holding);
  }
  // An aborted run is turned into a failure with a general message, so the branches below need to
  // tell only failure from success.
  if (std::holds_alternative<Aborted>(outcome)) {
    outcome = Failed{ui::tr("certSign.error.unknown")};
  }
  if (auto* failed = std::get_if<Failed>(&outcome)) {
    show_result(*s, failed->text, true);
  } else if (auto* done = std::get_if<Signed>(&outcome)) {
    // The strong reference lives through the wait for the chooser, so its parent cannot be freed
    // meanwhile. If the window has been closed, the question is still asked, without a parent, and
    // the signed document can be saved.
    const ui::ObjectRef<GtkWindow> window = s->window.lock();
    auto choosing =
        files::choose_save_path(chooser_parent(*s, window), files::FileKind::Pdf,
                                document::folder_of(pdf_path), suggested_signed_name(pdf_path));
    std::optional<std::filesystem::path> path = co_await std::move(choosing);
    // Without a path the user has dismissed the chooser: the signed bytes are dropped, nothing is
    // written and no message appears.
    if (path) {
      // Only the PDF bytes are moved out of the outcome; the identity label and the expired flag
      // are still read for the message below.
      auto writing = files::write_file(*path, std::move(done->pdf));
      std::expected<void, std::string> written = co_await std::move(writing);
      if (written) {
        show_result(*s,
                    result_text(files::display_name(*path), done->identity_label, done->expired),
                    false);
      } else {
        show_result(*s, written.error(), true);
      }
    }
  }
  // No branch above returns early, so failure, dismissal and success all pass here and the form
  // becomes usable again. An early return added above would leave busy set and the button disabled
  // for good. The passphrase was emptied at the start, so the button waits for a new one.
  s->busy = false;
  gtk_button_set_label(GTK_BUTTON(s->sign), ui::tr("certSign.cta").c_str());
  refresh_rows(*s);
}

}  // namespace zv::cert_sign
