// The inspecting tool pages on real tabs: page sizes, annotation groups, the
// flatten scan and run, the document information and the active-content
// scan, their reports after each change, documents opened with a password,
// and two scans of one page that overlap.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc_tab.h"
#include "tool_page.h"
#include "zvapp/document/reload.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/tools_panel/sidebar.h"
#include "zvcore/tools/protect.h"
#include "zvlogic/i18n.h"

namespace zv::testing {
namespace {

using ViewPtr = document::ViewPtr;

// Whether the widget and every ancestor up to `top` are visible.
bool shown_in(GtkWidget* w, GtkWidget* top) {
  for (; w != nullptr; w = gtk_widget_get_parent(w)) {
    if (!gtk_widget_get_visible(w)) return false;
    if (w == top) return true;
  }
  return false;
}

// The texts of the visible labels under a widget, in tree order (a check
// button's label included).
std::vector<std::string> texts(GtkWidget* root) {
  std::vector<std::string> out;
  for (GtkWidget* l : all_of(root, GTK_TYPE_LABEL)) {
    if (shown_in(l, root)) out.push_back(text_of(gtk_label_get_text(GTK_LABEL(l))));
  }
  return out;
}

bool contains(const std::vector<std::string>& all, const std::string& text) {
  return std::find(all.begin(), all.end(), text) != all.end();
}

// Holds the next inspection's reply once its worker answered.
struct InspectGate {
  bool hold_next = false;
  int passed = 0;
  std::vector<task::Sender<bool>> waiting;
  void release() {
    for (auto& s : std::exchange(waiting, {})) s.send(true);
  }
};

InspectGate& gate() {
  static auto* g = new InspectGate();
  return *g;
}

task::Task<void> pass_inspect_gate() {
  InspectGate& g = gate();
  if (std::exchange(g.hold_next, false)) {
    auto [tx, rx] = task::channel<bool>();
    g.waiting.push_back(std::move(tx));
    std::optional<bool> opened = co_await std::move(rx);
    (void)opened;
  }
  ++gate().passed;
}

// A page of the inspecting tools: the subtitle, the inspect button, the
// report holder, (the flatten run's notes,) ... and the status line last.
class ReportPages : public ToolPage {
 protected:
  void SetUp() override {
    ToolPage::SetUp();
    context::context().seams.before_inspect_result = [] { return pass_inspect_gate(); };
  }
  void TearDown() override {
    gate().release();
    context::context().seams.before_inspect_result = {};
    ToolPage::TearDown();
  }

  static GtkWidget* scan_button(GtkWidget* page) { return child(page, 1); }
  static GtkWidget* holder(GtkWidget* page) { return child(page, 2); }
  static bool busy(GtkWidget* button) {
    return gtk_widget_get_visible(all_of(button, GTK_TYPE_SPINNER).front());
  }
  // The page's apply button: the suggested one inside the report or page.
  static GtkWidget* apply_of(GtkWidget* root) {
    return first_with_class(root, GTK_TYPE_BUTTON, "suggested-action");
  }
  // Null-safe, and its own flag only.
  static bool sensitive(GtkWidget* w) { return w != nullptr && gtk_widget_get_sensitive(w); }
  static std::vector<GtkWidget*> checks(GtkWidget* root) {
    return all_of(root, GTK_TYPE_CHECK_BUTTON);
  }
  static void tick(GtkWidget* check, bool on) {
    gtk_check_button_set_active(GTK_CHECK_BUTTON(check), on);
  }
  // Waits until the page's scan is in: its button idle and its holder filled.
  bool scanned(GtkWidget* page) {
    return pump_until([&] {
      return !busy(scan_button(page)) && gtk_widget_get_first_child(holder(page)) != nullptr;
    });
  }
  // Presses the apply button and waits for the run and the rescan after it.
  std::string press(const ViewPtr& v, GtkWidget* page) {
    const std::size_t entries = v->history.entries.size();
    const int passed = gate().passed;
    g_signal_emit_by_name(apply_of(page), "clicked");
    EXPECT_TRUE(pump_until(
        [&] {
          return !v->tool_running && !status_text(page).empty() && gate().passed > passed &&
                 !busy(scan_button(page));
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(v->history.entries.size(), entries + 1);
    return status_text(page);
  }
};

// ---- fixtures ------------------------------------------------------------

// One page with the given annotation objects (numbered from 4).
Bytes annotated(const std::vector<std::string>& annots, const std::string& catalog = "") {
  std::string refs;
  for (std::size_t i = 0; i < annots.size(); ++i) refs += std::to_string(4 + i) + " 0 R ";
  RawPdf raw = raw_pages({RawPage("", "/Annots [" + refs + "]")}, catalog);
  for (std::size_t i = 0; i < annots.size(); ++i) {
    raw.object(static_cast<std::uint32_t>(4 + i), annots[i]);
  }
  // Object 12 on: an appearance for whoever needs one.
  raw.stream(12, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 g 0 0 20 20 re f");
  return raw.build();
}

std::string square(int x) {
  return "<< /Type /Annot /Subtype /Square /Rect [" + std::to_string(x) + " 10 " +
         std::to_string(x + 20) + " 30] /AP << /N 12 0 R >> >>";
}
std::string link(int y) {
  return "<< /Type /Annot /Subtype /Link /Rect [10 " + std::to_string(y) + " 100 " +
         std::to_string(y + 10) +
         "] /Border [0 0 0] /A << /S /URI /URI (https://example.org) >> >>";
}

// Two files in the attachments name tree.
Bytes with_two_attachments() {
  RawPdf raw = raw_pages({RawPage()}, "/Names << /EmbeddedFiles 4 0 R >>");
  raw.object(4, "<< /Names [(a.txt) 5 0 R (b<c.txt) 6 0 R] >>");
  raw.object(5, "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 7 0 R >> >>");
  raw.object(6, "<< /Type /Filespec /F (b<c.txt) /UF (b<c.txt) /EF << /F 8 0 R >> >>");
  raw.stream(7, "/Type /EmbeddedFile", "first");
  raw.stream(8, "/Type /EmbeddedFile", "second");
  return raw.build();
}

// ---- page sizes ----------------------------------------------------------

TEST_F(ReportPages, PageSizes) {
  auto sized = [](double w, double h) { return PageShape().media(Box{0, 0, w, h}); };
  const double mm = 72 / 25.4;
  struct Case {
    std::vector<PageShape> pages;
    const char* line;
    bool danger;
  };
  const Case cases[] = {
      {{sized(595.28, 841.89), sized(595.28, 841.89), sized(595.28, 841.89)},
       "A4 · all 3 pages are already the same size.",
       false},
      {{sized(792, 612), sized(792, 612)},
       "Letter · landscape · all 2 pages are already the same size.",
       false},
      {{sized(100 * mm, 200 * mm)}, "100 × 200 mm · a single page.", false},
      {{sized(595.28, 841.89), sized(596.78, 841.89)},
       "The 2 pages are not all the same size.",
       true},
      {{sized(595.28, 841.89), sized(596.08, 841.89)},
       "A4 · all 2 pages are already the same size.",
       false},
  };
  GtkWidget* page = nullptr;
  ViewPtr v;
  int n = 0;
  for (const Case& c : cases) {
    PdfBuilder builder;
    for (const PageShape& p : c.pages) builder.page(p);
    v = open(builder.build(), "sizes-" + std::to_string(++n) + ".pdf");
    ASSERT_TRUE(v);
    page = show(v, "scale-pages");
    // The sizes report is the page's first box after the subtitle.
    GtkWidget* report = child(page, 1);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_first_child(report) != nullptr; }));
    const std::vector<std::string> shown = texts(report);
    ASSERT_EQ(shown.size(), 2U);
    EXPECT_EQ(shown[0], "Current page sizes");
    EXPECT_EQ(shown[1], c.line);
    GtkWidget* line = all_of(report, GTK_TYPE_LABEL)[1];
    EXPECT_EQ(gtk_widget_has_css_class(line, "zv-danger"), c.danger) << c.line;
  }

  // A failure after a success: the report stays, the error shows. A
  // protected content that the password the tab holds does not open (the
  // tab is told a wrong one here) reaches the scan as stored, which cannot
  // read it.
  GtkWidget* report = child(page, 1);
  auto locked = protect::protect(current(v), SecretString("pw"), std::nullopt);
  ASSERT_TRUE(locked);
  const int passed = gate().passed;
  auto reloaded = run_task(document::reload_with(
      v, std::make_shared<const Bytes>(std::move(*locked)), SecretString("pw")));
  ASSERT_TRUE(reloaded && *reloaded);
  ASSERT_TRUE(pump_until([&] { return gate().passed > passed; }));
  EXPECT_EQ(status_text(page), "");
  v->password = SecretString("not-it");
  document::run_refresh_hooks(v->load_hooks);
  ASSERT_TRUE(pump_until([&] { return !status_text(page).empty(); }));
  EXPECT_EQ(status_text(page), i18n::tr("password.message"));
  EXPECT_EQ(texts(report),
            (std::vector<std::string>{"Current page sizes",
                                      "A4 · all 2 pages are already the same size."}));
  EXPECT_EQ(showing_dialog(), nullptr);
}

// ---- remove annotations ---------------------------------------------------

TEST_F(ReportPages, RemoveAnnotations) {
  const ViewPtr v = open(annotated({square(10), square(40), square(70), link(100), link(200)}));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "remove-annotations");
  ASSERT_TRUE(scanned(page));
  std::vector<GtkWidget*> groups = checks(page);
  ASSERT_EQ(groups.size(), 4U);
  const std::vector<std::string> labels{"Comments (0)", "Markup and drawings (3)", "Stamps (0)",
                                        "Links (2)"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(text_of(gtk_check_button_get_label(GTK_CHECK_BUTTON(groups[i]))), labels[i]);
    EXPECT_EQ(sensitive(groups[i]), i == 1 || i == 3) << i;
  }
  GtkWidget* remove = apply_of(page);
  ASSERT_NE(remove, nullptr);
  GtkWidget* warning = gtk_widget_get_next_sibling(groups[3]);
  // Only comments ticked: nothing to remove.
  tick(groups[1], false);
  EXPECT_TRUE(gtk_check_button_get_active(GTK_CHECK_BUTTON(groups[0])));
  EXPECT_FALSE(sensitive(remove));
  EXPECT_FALSE(gtk_widget_get_visible(warning));
  // Links ticked: the warning, and something to remove.
  tick(groups[3], true);
  EXPECT_TRUE(gtk_widget_get_visible(warning));
  EXPECT_TRUE(sensitive(remove));

  // The links go; the recount keeps the run's message and shows the new
  // counts with the same, still ticked checks.
  EXPECT_EQ(press(v, page), "The selected annotations were removed.");
  EXPECT_EQ(checks(page), groups);
  EXPECT_EQ(text_of(gtk_check_button_get_label(GTK_CHECK_BUTTON(groups[3]))), "Links (0)");
  EXPECT_FALSE(sensitive(groups[3]));
  EXPECT_TRUE(gtk_check_button_get_active(GTK_CHECK_BUTTON(groups[3])));
  EXPECT_FALSE(gtk_widget_get_visible(warning));
  EXPECT_FALSE(sensitive(remove));
  EXPECT_EQ(status_text(page), "The selected annotations were removed.");
  const std::string json = run_command("qpdf --json " + write_temp(current(v))).output;
  EXPECT_EQ(json.find("\"/Link\""), std::string::npos);
  EXPECT_NE(json.find("\"/Square\""), std::string::npos);

  // The count button hides the message.
  g_signal_emit_by_name(scan_button(page), "clicked");
  EXPECT_TRUE(scanned(page));
  EXPECT_EQ(status_text(page), "");

  // A document without annotations: the "none" line, the checks and the
  // button out of the page.
  const ViewPtr plain = open(simple_pdf(1), "plain.pdf");
  ASSERT_TRUE(plain);
  page = show(plain, "remove-annotations");
  ASSERT_TRUE(scanned(page));
  EXPECT_EQ(texts(holder(page)),
            std::vector<std::string>{"This PDF has no annotations to remove."});
  EXPECT_TRUE(checks(page).empty());
  EXPECT_EQ(apply_of(page), nullptr);
}

// ---- flatten ----------------------------------------------------------------

TEST_F(ReportPages, Flatten) {
  // An XFA form alone: nothing to flatten, the notice, no button.
  const ViewPtr xfa = open(annotated({}, "/AcroForm << /Fields [] /XFA [] >>"));
  ASSERT_TRUE(xfa);
  GtkWidget* page = show(xfa, "flatten");
  ASSERT_TRUE(scanned(page));
  EXPECT_EQ(texts(holder(page)),
            (std::vector<std::string>{
                std::string(i18n::tr("flatten.nothing")),
                "This document carries an XFA form and that part cannot be flattened: it will stay "
                "editable."}));
  EXPECT_EQ(apply_of(page), nullptr);

  // Two fields whose widgets no page lists stay unflattened.
  RawPdf raw = raw_pages({RawPage()}, "/AcroForm << /Fields [4 0 R 6 0 R] >>");
  raw.object(4, "<< /T (first) /Kids [5 0 R] >>");
  raw.object(5, "<< /Subtype /Widget /Parent 4 0 R /Rect [10 10 30 30] /AP << /N 12 0 R >> >>");
  raw.object(6, "<< /T (R&D <b>2</b>) /Kids [7 0 R] >>");
  raw.object(7, "<< /Subtype /Widget /Parent 6 0 R /Rect [40 10 60 30] /AP << /N 12 0 R >> >>");
  raw.stream(12, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 g 0 0 20 20 re f");
  const ViewPtr form = open(raw.build(), "form.pdf");
  ASSERT_TRUE(form);
  page = show(form, "flatten");
  ASSERT_TRUE(scanned(page));
  const std::vector<GtkWidget*> kinds = checks(page);
  ASSERT_EQ(kinds.size(), 2U);
  EXPECT_EQ(text_of(gtk_check_button_get_label(GTK_CHECK_BUTTON(kinds[0]))), "Form fields (2)");
  EXPECT_FALSE(sensitive(kinds[1]));
  // The annotations check alone finds nothing.
  tick(kinds[0], false);
  EXPECT_FALSE(sensitive(apply_of(page)));
  tick(kinds[0], true);
  EXPECT_TRUE(sensitive(apply_of(page)));
  EXPECT_EQ(press(form, page),
            "Half flattened: 2 fields could not be flattened and are still editable.");
  GtkWidget* notes = child(page, 3);
  EXPECT_EQ(texts(notes),
            (std::vector<std::string>{"2 fields were NOT flattened. The PDF is not fully "
                                      "flattened: those fields are still editable.",
                                      "Not flattened: first, R&D <b>2</b>"}));
  EXPECT_TRUE(gtk_widget_has_css_class(all_of(notes, GTK_TYPE_LABEL)[1], "zv-danger"));
  // The notes are the last run's: the next press takes them away at once.
  seam::hold_change_results(true);
  const std::uint64_t runs = seam::changes_started();
  ASSERT_TRUE(sensitive(apply_of(page)));
  g_signal_emit_by_name(apply_of(page), "clicked");
  EXPECT_EQ(gtk_widget_get_first_child(notes), nullptr);
  ASSERT_TRUE(pump_until([&] { return seam::changes_started() == runs + 1; }));
  seam::hold_change_results(false);
  EXPECT_TRUE(pump_until([&] { return !form->tool_running && texts(notes).size() == 2; }));

  // Five links stay as they are: one muted line.
  const ViewPtr links = open(
      annotated({square(10), link(100), link(120), link(140), link(160), link(180)}), "links.pdf");
  ASSERT_TRUE(links);
  page = show(links, "flatten");
  ASSERT_TRUE(scanned(page));
  EXPECT_EQ(press(links, page), "0 fields and 1 annotation turned into fixed content.");
  notes = child(page, 3);
  EXPECT_EQ(texts(notes), std::vector<std::string>{"5 links were kept as they were."});
  // The rescan after the reload: nothing left to flatten.
  EXPECT_EQ(texts(holder(page)),
            std::vector<std::string>{std::string(i18n::tr("flatten.nothing"))});
  EXPECT_EQ(apply_of(page), nullptr);
}

// ---- document information ------------------------------------------------------

TEST_F(ReportPages, DocumentInformation) {
  // A plain document first: the width the page takes.
  const ViewPtr plain = open(simple_pdf(1));
  ASSERT_TRUE(plain);
  GtkWidget* page = show(plain, "pdf-info");
  ASSERT_TRUE(scanned(page));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(page) > 0; }));
  settle();
  const int width = gtk_widget_get_width(page);
  EXPECT_TRUE(contains(texts(holder(page)), "No metadata stored in this document."));

  // Only an empty Title: the core reads a blank entry as none, so no row
  // and nothing stored.
  const ViewPtr empty_title = open(PdfBuilder().info("Title", "").build(), "empty.pdf");
  ASSERT_TRUE(empty_title);
  page = show(empty_title, "pdf-info");
  ASSERT_TRUE(scanned(page));
  std::vector<std::string> shown = texts(holder(page));
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "No metadata stored in this document.");
  EXPECT_FALSE(contains(shown, "Title"));

  // Two attachments: one row with both names, as written.
  const ViewPtr files = open(with_two_attachments(), "files.pdf");
  ASSERT_TRUE(files);
  page = show(files, "pdf-info");
  ASSERT_TRUE(scanned(page));
  shown = texts(holder(page));
  auto at = std::find(shown.begin(), shown.end(), "2 embedded files");
  ASSERT_NE(at, shown.end());
  ASSERT_NE(at + 1, shown.end());
  EXPECT_EQ(*(at + 1), "a.txt, b<c.txt");
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "a.txt, b<c.txt"), 1);

  // A hostile title (markup, right to left, control characters, 10,000
  // characters) shows as plain text, cut, and the page keeps its width.
  std::string title = "R&D <b>1</b> \u202Eabc\x01 ";
  while (title.size() < 10'000) title += "word ";
  const ViewPtr hostile = open(PdfBuilder().info("Title", title).build(), "hostile.pdf");
  ASSERT_TRUE(hostile);
  page = show(hostile, "pdf-info");
  ASSERT_TRUE(scanned(page));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_width(page) > 0; }));
  settle();
  shown = texts(holder(page));
  at = std::find(shown.begin(), shown.end(), "Title");
  ASSERT_NE(at, shown.end());
  ASSERT_NE(at + 1, shown.end());
  EXPECT_EQ((at + 1)->rfind("R&D <b>1</b> \u202Eabc", 0), 0U);
  EXPECT_LE(g_utf8_strlen((at + 1)->c_str(), -1), 1001);
  EXPECT_EQ(gtk_widget_get_width(page), width);

  // Nine metadata checks off: nothing to remove; comment authors alone is
  // something.
  std::vector<GtkWidget*> boxes = checks(page);
  ASSERT_EQ(boxes.size(), 9U);
  GtkWidget* strip = apply_of(page);
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(sensitive(strip));
  for (GtkWidget* c : boxes) tick(c, false);
  EXPECT_FALSE(sensitive(strip));
  tick(boxes[8], true);
  EXPECT_TRUE(sensitive(strip));
}

// ---- sanitize -----------------------------------------------------------------

TEST_F(ReportPages, Sanitize) {
  const ViewPtr v = open(with_two_attachments());
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "sanitize");
  ASSERT_TRUE(scanned(page));
  EXPECT_TRUE(contains(texts(holder(page)), "2 embedded files"));
  const std::vector<GtkWidget*> keep = checks(page);
  ASSERT_EQ(keep.size(), 1U);
  EXPECT_TRUE(gtk_check_button_get_active(GTK_CHECK_BUTTON(keep[0])));
  GtkWidget* clean = apply_of(page);
  ASSERT_NE(clean, nullptr);
  // Kept files are all there is: nothing a press could remove.
  EXPECT_FALSE(sensitive(clean));
  tick(keep[0], false);
  EXPECT_TRUE(sensitive(clean));
  EXPECT_EQ(press(v, page), "Active content removed.");
  EXPECT_EQ(
      texts(holder(page)),
      std::vector<std::string>{"This PDF has no active content. There is nothing to remove."});
  EXPECT_EQ(apply_of(page), nullptr);
}

// ---- documents opened with their password ------------------------------------

// A file opened with its password, and one protected only by an owner
// password (opened without a prompt, as with the empty one): every
// inspecting page reads it through a decrypted copy, asks nothing, and
// shows what the file holds; the document stays as it is.
TEST_F(ReportPages, ProtectedDocumentsAreReadWithNothingAsked) {
  const Bytes plain = with_two_attachments();
  struct Case {
    const char* what;
    Bytes pdf;
    const char* password;  // null: opened without a prompt
  };
  const std::vector<Case> cases = {
      {"password", encrypted_by_qpdf(plain, "user"), "user"},
      {"owner password only", encrypted_by_qpdf(plain, ""), nullptr},
  };
  // What each page shows of the file: some text of its report.
  const std::vector<std::pair<const char*, std::string>> pages = {
      {"scale-pages", "Letter · a single page."},
      {"remove-annotations", ""},
      {"flatten", ""},
      {"pdf-info", "Password protected"},
      {"sanitize", "2 embedded files"},
      {"add-attachments", tools_panel::attachments_legend(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ViewPtr v = c.password != nullptr ? open_protected(c.pdf, c.password) : open(c.pdf);
    ASSERT_TRUE(v);
    for (const auto& [id, shows] : pages) {
      SCOPED_TRACE(id);
      GtkWidget* page = show(v, id);
      ASSERT_NE(page, nullptr);
      const int passed = gate().passed;
      // In: a report in the page and no spinner turning.
      EXPECT_TRUE(pump_until([&] {
        bool spinning = false;
        for (GtkWidget* s : all_of(page, GTK_TYPE_SPINNER)) spinning |= shown_in(s, page);
        return gate().passed > passed && !spinning &&
               first_with_class(page, GTK_TYPE_BOX, "zv-report") != nullptr;
      }));
      settle();
      EXPECT_EQ(status_text(page), "");
      if (!shows.empty()) {
        EXPECT_TRUE(contains(texts(page), shows));
      }
      EXPECT_EQ(showing_dialog(), nullptr);
    }
    EXPECT_EQ(v->history.entries.size(), 1U);
  }
}

// ---- overlapping scans ----------------------------------------------------------

// A scan of the content before a reload that answers after the scan of the
// new content: the page keeps the newer report and counts.
TEST_F(ReportPages, AnOlderScanNeverReplacesANewerOne) {
  const ViewPtr v = open(annotated({square(10), link(100), link(200)}));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "remove-annotations");
  ASSERT_TRUE(scanned(page));
  std::vector<GtkWidget*> groups = checks(page);
  ASSERT_EQ(groups.size(), 4U);
  // Only the links ticked: the button follows the links count.
  tick(groups[0], false);
  tick(groups[1], false);
  tick(groups[3], true);
  GtkWidget* remove = apply_of(page);
  EXPECT_TRUE(sensitive(remove));

  // The first scan (of the old content) is held once its worker answered.
  const int passed = gate().passed;
  gate().hold_next = true;
  g_signal_emit_by_name(scan_button(page), "clicked");
  ASSERT_TRUE(pump_until([&] { return !gate().waiting.empty(); }));

  // New content without the links: its scan shows its report.
  auto reloaded = run_task(document::reload_with(
      v, std::make_shared<const Bytes>(annotated({square(10)})), std::nullopt));
  ASSERT_TRUE(reloaded && *reloaded);
  ASSERT_TRUE(pump_until([&] { return gate().passed == passed + 1; }));
  EXPECT_EQ(text_of(gtk_check_button_get_label(GTK_CHECK_BUTTON(groups[3]))), "Links (0)");
  EXPECT_FALSE(sensitive(remove));

  // The old scan answers last and is dropped.
  gate().release();
  ASSERT_TRUE(pump_until([&] { return gate().passed == passed + 2; }));
  settle();
  EXPECT_EQ(text_of(gtk_check_button_get_label(GTK_CHECK_BUTTON(groups[3]))), "Links (0)");
  EXPECT_FALSE(sensitive(groups[3]));
  EXPECT_FALSE(sensitive(remove));  // the counts shown are the new ones
  EXPECT_FALSE(gtk_widget_get_visible(gtk_widget_get_next_sibling(groups[3])));
  EXPECT_FALSE(busy(scan_button(page)));
  EXPECT_EQ(status_text(page), "");
}

}  // namespace
}  // namespace zv::testing
