// What every tool page is built from: the primary button with its busy
// state and can-apply predicate, the status line, small labels, rows and
// boxes, the page-scope caption, the captions that follow a stepper or a
// slider, the shared predicates and handlers, and the refresh hook of a page.
//
// Widgets are held weakly by everything that lives in a signal's closure, so
// a page goes when its row collapses; a run that must outlive its page takes
// strong references of its own (ApplyButton::keep).
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zvapp/document/page_services.h"
#include "zvapp/files/read_write.h"
#include "zvapp/ui/object_ref.h"
#include "zvapp/ui/weak.h"
#include "zvapp/ui/widgets.h"
#include "zvcore/secret.h"
#include "zvlogic/view/tools/kit.h"
#include "zvlogic/view/tools/report.h"
#include "zvlogic/view/tools/scan_reports.h"

namespace zv::tools_panel {

using document::ViewPtr;
using document::WeakView;

// A page's primary button: a spinner and a wrapping label in a suggested
// button. Copies share the widgets and the cells (idle label, busy flag,
// predicate), so a run's copy turns the page's button busy and idle.
class ApplyButton {
 public:
  GtkWidget* button() const;  // null once the button is gone
  GtkLabel* label() const;
  GtkSpinner* spinner() const;
  bool busy() const { return state_->busy; }
  const std::string& idle_label() const { return state_->idle_label; }
  const std::string& busy_label() const { return state_->busy_label; }

  // Replaces the predicate, then refreshes the sensitivity.
  void set_can_apply(std::function<bool()> predicate) const;
  std::function<bool()> can_apply() const { return state_->can_apply; }

  // Strong references to the widgets, for a run that outlives its page.
  std::vector<ui::ObjectRef<GtkWidget>> keep() const;

 private:
  friend ApplyButton apply_button(std::string_view idle, std::string_view busy);
  friend void set_busy(const ApplyButton& b, bool on);
  friend void set_apply_label(const ApplyButton& b, std::string_view text);
  struct State {
    ui::WeakRef<GtkWidget> button;
    ui::WeakRef<GtkWidget> label;
    ui::WeakRef<GtkWidget> spinner;
    std::string idle_label;
    std::string busy_label;
    bool busy = false;
    std::function<bool()> can_apply;  // empty: always true
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Texts come translated.
ApplyButton apply_button(std::string_view idle, std::string_view busy);
// The inspect button of a page that reports: an apply button that is not
// the page's suggested one.
ApplyButton scan_button(std::string_view idle, std::string_view busy);
// Sensitive exactly while idle and the predicate agrees.
void refresh_apply_sensitivity(const ApplyButton& b);
void set_busy(const ApplyButton& b, bool on);
// The idle text; shown (and the accessible label) at once unless busy.
void set_apply_label(const ApplyButton& b, std::string_view text);

// The status line at the foot of a page and what it shows, the drop-downs
// and clearing a box come from the toolkit kit.
using ui::clear_box;
using ui::labeled_dropdown;
using ui::set_status;
using ui::status_line;

// Builders; none translates its text.
GtkWidget* caption_label(std::string_view text);
GtkWidget* muted_caption(std::string_view text);
GtkWidget* report_box();
GtkWidget* notice_row(std::string_view text, bool warning);
// Key and value of a report; the value is shown through shown_text.
GtkWidget* info_row(std::string_view key, std::string_view value);
GtkWidget* link_button(std::string_view label);
// A check button with a translated label.
GtkWidget* check_button(std::string_view label, bool active);

// The muted caption saying which pages a tool touches; kept current after
// every load and rail selection change while its page is shown.
GtkWidget* scope_label(const ViewPtr& view);

// The caption shows the translated key filled with the spin button's or
// scale's value, now and on every change; the widget's accessible label
// follows. `second` fills {1} when not negative.
void follow_value(GtkWidget* spin_or_scale, GtkWidget* caption, std::string key, CaptionNumber kind,
                  std::int64_t second = -1);
// A spin button's value after taking in what was typed (clamped).
double spin_value(GtkWidget* spin);
// A spin button with its range, step and value.
GtkWidget* spin_button(double min, double max, double step, double value);

// A caption that follows its spin button, side by side: "Size: {0}pt" and
// the like. The spin button is returned through `spin`.
GtkWidget* stepper_row(std::string key, double min, double max, double step, double value,
                       GtkWidget** spin);
// A muted caption over a slider that it follows; the slider through `scale`.
// The slider leaves the mouse wheel to the sidebar it scrolls in.
GtkWidget* slider_group(std::string key, CaptionNumber kind, double min, double max, double step,
                        double value, GtkWidget** scale);

// The shared predicates: an editable's text is not empty; one of two is.
std::function<bool()> entry_not_empty(GtkWidget* editable);
std::function<bool()> either_entry_not_empty(GtkWidget* first, GtkWidget* second);
// The button's sensitivity is checked again when the entry changes or the
// check button toggles.
void recheck_on(GtkWidget* editable_or_check, const ApplyButton& b);
// The widget is visible exactly while the check button is active.
void visibility_follows(GtkWidget* check, GtkWidget* widget);
// A password entry with a peek icon.
GtkWidget* password_entry(const std::string& placeholder, const std::string& label);
// The entry's text, taken out of it: the field is emptied at once.
SecretString take_password(GtkWidget* entry);
// An editable's text as a string.
std::string text_of(GtkWidget* editable);

// A refresh hook that runs `refresh` while the view lives and `widget` is
// still in a window; dropped otherwise.
document::RefreshHook page_hook(GtkWidget* widget, const ViewPtr& view,
                                std::function<void(const ViewPtr&)> refresh);

// The files a page's chooser gave, read on a worker, with the tab they are
// for; none when the tab went meanwhile or a read failed (its text then on
// the status line).
struct PickedFiles {
  ViewPtr view;
  std::vector<files::ReadFile> files;
};
task::Task<std::optional<PickedFiles>> read_picked(std::vector<std::filesystem::path> paths,
                                                   WeakView tab, ui::ObjectRef<GtkWidget> status);

// The widget of one report row.
GtkWidget* report_row_widget(const ReportRow& row);
// A new report box holding the rows (appended to nothing yet).
GtkWidget* report_widget(const ReportRows& rows);
// The holder's content replaced by one report box of the rows; returns it.
GtkWidget* show_report(GtkWidget* holder, const ReportRows& rows);
// The holder's content replaced by the pieces of a report. The page's own
// widgets (`own`, by number) are taken out of wherever they are and placed
// where the report says; the page keeps its references to them, so those
// left out survive until a later report places them again.
void show_layout(GtkWidget* holder, const ReportLayout& layout, std::span<GtkWidget* const> own);
// Appends the rows' widgets to a box, one by one.
void append_rows(GtkWidget* box, const ReportRows& rows);

}  // namespace zv::tools_panel
