// The convert pages and split by size on real tabs and real pages: the text
// of the pages in scope and its save, a split plan and its parts saved
// twice, images into a new tab or onto the document, pages out as image
// files, protected and damaged documents read with nothing asked, and the new
// tab of images when the engine refuses the bytes or the tab's window closes
// under the job. Outputs are checked with qpdf, pdfinfo, pdftotext and the
// toolkit's own image loader.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "doc_tab.h"
#include "tool_page.h"
#include "zvapp/document/rail.h"
#include "zvapp/files/choosers.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/tools_panel/sidebar.h"
#include "zvcore/tools/images_to_pdf.h"
#include "zvcore/tools/protect.h"
#include "zvlogic/i18n.h"
#include "zvtest/identities.h"
#include "zvtest/image_fixtures.h"

namespace zv::testing {
namespace {

namespace fs = std::filesystem;
using ViewPtr = document::ViewPtr;

task::Task<std::vector<fs::path>> give_files(std::vector<fs::path> paths) {
  co_return paths;
}
task::Task<std::optional<fs::path>> give_path(std::optional<fs::path> path) {
  co_return path;
}

// Letters and spaces only: what two extractors agree on.
std::string words_of(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\n' && c != '\f' && c != '\r' && c != '\t') out += c;
  }
  return out;
}

class ConvertPages : public ToolPage {
 protected:
  void SetUp() override {
    ToolPage::SetUp();
    set_folder_chooser([this](GtkWidget*, std::optional<fs::path>) {
      ++folders_asked_;
      if (folder_ && remove_chosen_) fs::remove_all(*folder_);
      return give_path(folder_);
    });
    set_open_files_chooser([this](GtkWidget*, files::FileKind kind, bool multiple) {
      EXPECT_EQ(kind, files::FileKind::Images);
      EXPECT_TRUE(multiple);
      return give_files(images_);
    });
    set_save_file_chooser(
        [this](GtkWidget*, files::FileKind kind, std::optional<fs::path> folder, std::string name) {
          EXPECT_EQ(kind, files::FileKind::Text);
          suggested_ = name;
          suggested_folder_ = folder;
          return give_path(save_to_);
        });
  }

  // The page's primary buttons in order (a plan adds its save button).
  static std::vector<GtkWidget*> primaries(GtkWidget* page) {
    return with_class(page, GTK_TYPE_BUTTON, "zv-primary");
  }
  // A button idle: no spinner, and sensitive again.
  static bool idle(GtkWidget* button) {
    return !gtk_widget_get_visible(all_of(button, GTK_TYPE_SPINNER).front()) &&
           gtk_widget_get_sensitive(button);
  }
  // Presses a button and waits until it is idle again and the status spoke.
  static std::string press(GtkWidget* page, GtkWidget* button) {
    gtk_widget_set_visible(status_of(page), FALSE);
    g_signal_emit_by_name(button, "clicked");
    pump_until([&] { return idle(button) && !status_text(page).empty(); });
    return status_text(page);
  }
  static std::string press(GtkWidget* page) { return press(page, apply_of(page)); }
  // A folder of its own for each use.
  fs::path folder(const std::string& name) {
    const fs::path p = dir_.path() / name;
    fs::create_directories(p);
    return p;
  }
  fs::path image_file(const std::string& name, const Bytes& bytes) {
    return write_pdf(name, bytes);  // any bytes, despite the name
  }

  std::optional<fs::path> folder_;
  bool remove_chosen_ = false;
  int folders_asked_ = 0;
  std::vector<fs::path> images_;
  std::optional<fs::path> save_to_;
  std::string suggested_;
  std::optional<fs::path> suggested_folder_;
};

// Pages 3 and 1 selected give the text of 1 then 3 as pdftotext reads them;
// the count is of characters; a page without text hides the area and the
// save link again; the saved file holds the view's text.
TEST_F(ConvertPages, ExtractText) {
  std::vector<RawPage> shapes;
  for (int i = 1; i <= 3; ++i) {
    shapes.emplace_back("BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i) + " caf\\351) Tj ET");
  }
  shapes.emplace_back("0 0 m 100 100 l S");  // no text
  const Bytes pdf = raw_pages(shapes).build();
  const ViewPtr v = open(pdf, "notes.PDF");
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "extract-text");
  GtkWidget* text_view = all_of(page, GTK_TYPE_TEXT_VIEW).front();
  GtkWidget* area = gtk_widget_get_ancestor(text_view, GTK_TYPE_SCROLLED_WINDOW);
  GtkWidget* save = nullptr;
  for (GtkWidget* b : all_of(page, GTK_TYPE_BUTTON)) {
    if (gtk_widget_has_css_class(b, "zv-link")) save = b;
  }
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(area));
  EXPECT_FALSE(gtk_widget_get_visible(save));

  document::select_pages(*v, std::vector<std::uint32_t>{2, 0});
  const std::string said = press(page);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* raw = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  const std::string shown = raw;
  g_free(raw);
  const std::string expected =
      words_of(pdftotext(pdf, "-f 1 -l 1").output) + words_of(pdftotext(pdf, "-f 3 -l 3").output);
  EXPECT_EQ(words_of(shown), expected);
  EXPECT_NE(shown.find("caf\u00e9"), std::string::npos) << shown;
  EXPECT_EQ(said, i18n::counted("doc.extractText.success", g_utf8_strlen(shown.c_str(), -1)));
  EXPECT_TRUE(gtk_widget_has_css_class(status_of(page), "zv-success"));
  EXPECT_TRUE(gtk_widget_get_visible(area));
  EXPECT_TRUE(gtk_widget_get_visible(save));

  // Saved under the name without ".PDF", in the document's folder.
  save_to_ = dir_.path() / "out.txt";
  g_signal_emit_by_name(save, "clicked");
  ASSERT_TRUE(pump_until([&] { return fs::exists(*save_to_); }));
  EXPECT_EQ(suggested_, "notes.txt");
  EXPECT_EQ(suggested_folder_, dir_.path());
  const Bytes saved = read_file_bytes(*save_to_);
  EXPECT_EQ(std::string(saved.begin(), saved.end()), shown);

  // The page without text: count 0, area and link hidden again.
  document::select_pages(*v, std::vector<std::uint32_t>{3});
  EXPECT_EQ(press(page), "Text extracted (0 characters).");
  EXPECT_FALSE(gtk_widget_get_visible(area));
  EXPECT_FALSE(gtk_widget_get_visible(save));
}

// The slider starts at 10; a plan at 1 MB puts the heavy page alone in
// danger rows; saved twice into one folder the second set gets numbered
// names; every part is a sound PDF of its pages. At 7 the limit reads
// 7.0 MB, and moving the slider empties the report.
TEST_F(ConvertPages, SplitBySize) {
  std::vector<RawPage> shapes;
  for (int i = 1; i <= 6; ++i) shapes.emplace_back("BT /F1 24 Tf 72 700 Td (Page) Tj ET");
  const std::uint32_t blob = raw_free_number(7);
  shapes.emplace_back("BT /F1 24 Tf 72 700 Td (Heavy) Tj ET",
                      "/Thumb " + std::to_string(blob) + " 0 R");
  RawPdf raw = raw_pages(shapes);
  std::string noise(1100 * 1000, '\0');
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  raw.stream(blob, "/Width 1100 /Height 1000 /ColorSpace /DeviceGray /BitsPerComponent 8", noise);
  const ViewPtr v = open(raw.build(), "report.pdf");
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "split-by-size");
  GtkWidget* scale = all_of(page, GTK_TYPE_SCALE).front();
  GtkWidget* caption = gtk_widget_get_prev_sibling(scale);
  EXPECT_EQ(gtk_range_get_value(GTK_RANGE(scale)), 10);
  EXPECT_EQ(text_of(gtk_label_get_text(GTK_LABEL(caption))), "At most 10 MB per file");
  GtkWidget* report = gtk_widget_get_prev_sibling(status_of(page));

  gtk_range_set_value(GTK_RANGE(scale), 1);
  EXPECT_EQ(text_of(gtk_label_get_text(GTK_LABEL(caption))), "At most 1 MB per file");
  GtkWidget* plan = apply_of(page);
  g_signal_emit_by_name(plan, "clicked");
  ASSERT_TRUE(pump_until([&] { return idle(plan) && primaries(page).size() == 2; }));
  EXPECT_FALSE(gtk_widget_get_visible(status_of(page)));
  std::vector<std::string> texts;
  std::vector<std::string> danger;
  for (GtkWidget* l : all_of(report, GTK_TYPE_LABEL)) {
    if (gtk_widget_get_ancestor(l, GTK_TYPE_BUTTON) != nullptr) continue;
    texts.push_back(text_of(gtk_label_get_text(GTK_LABEL(l))));
    if (gtk_widget_has_css_class(l, "zv-danger")) danger.push_back(texts.back());
  }
  ASSERT_GE(texts.size(), 8u);
  EXPECT_EQ(texts[0], "2 chunks out of 7 pages");
  EXPECT_EQ(texts[1], "Requested limit: 1.0\u00a0MB per file");
  EXPECT_EQ(texts[2], "These pages are larger than the limit on their own: 7");
  EXPECT_EQ(texts[4], "Pages 1-6");
  EXPECT_EQ(texts[6], "Page 7");
  ASSERT_EQ(danger.size(), 3u);
  EXPECT_EQ(danger[1], "Page 7");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Pages 1-6"), texts.end());
  GtkWidget* save = primaries(page)[1];
  EXPECT_EQ(label_of(save), "Save the 2 files…");

  // Dismissed: nothing shown, the button never busy.
  folder_.reset();
  g_signal_emit_by_name(save, "clicked");
  ASSERT_TRUE(pump_until([&] { return folders_asked_ == 1; }));
  settle();
  EXPECT_TRUE(idle(save));
  EXPECT_FALSE(gtk_widget_get_visible(status_of(page)));

  folder_ = folder("parts");
  const std::string saved = "2 files saved to “\u2068parts\u2069”.";
  EXPECT_EQ(press(page, save), saved);
  EXPECT_EQ(press(page, save), saved);
  const std::vector<std::string> names = {"report-p1-6 (2).pdf", "report-p1-6.pdf",
                                          "report-p7 (2).pdf", "report-p7.pdf"};
  EXPECT_EQ(names_in(*folder_), names);
  for (const std::string& name : names) {
    const Bytes part = read_file_bytes(*folder_ / name);
    EXPECT_EQ(qpdf_check(part).status, 0) << name;
    EXPECT_EQ(pdfinfo_pages(part), name.starts_with("report-p7") ? 1 : 6) << name;
  }

  // At 7 the limit line follows; moving the slider empties the report.
  gtk_range_set_value(GTK_RANGE(scale), 7);
  EXPECT_EQ(gtk_widget_get_first_child(report), nullptr);
  g_signal_emit_by_name(plan, "clicked");
  ASSERT_TRUE(pump_until([&] { return idle(plan) && primaries(page).size() == 2; }));
  const std::vector<GtkWidget*> lines = all_of(report, GTK_TYPE_LABEL);
  EXPECT_EQ(text_of(gtk_label_get_text(GTK_LABEL(lines[1]))),
            "Requested limit: 7.0\u00a0MB per file");
  gtk_range_set_value(GTK_RANGE(scale), 8);
  EXPECT_EQ(gtk_widget_get_first_child(report), nullptr);
  EXPECT_EQ(primaries(page).size(), 1u);

  // A plan still being worked out when the slider moves shows nothing.
  SeamGate held;
  context::context().seams.before_inspect_result = [&held] { return pass_gate(held); };
  held.set(true);
  g_signal_emit_by_name(plan, "clicked");
  ASSERT_TRUE(pump_until([&] { return !held.waiting.empty(); }));
  gtk_range_set_value(GTK_RANGE(scale), 9);
  held.set(false);
  EXPECT_TRUE(pump_until([&] { return idle(plan); }));
  settle();
  context::context().seams.before_inspect_result = {};
  EXPECT_EQ(gtk_widget_get_first_child(report), nullptr);
  EXPECT_EQ(primaries(page).size(), 1u);
}

// Two PNGs and a JPEG as a new document: a tab of three pages in the chosen
// order, the open document unchanged; the same images appended; the button
// follows the destination both ways.
TEST_F(ConvertPages, ImagesToPdf) {
  const ViewPtr v = open(simple_pdf(2));
  ASSERT_TRUE(v);
  images_ = {image_file("wide.png", make_png(solid_image(30, 20, {200, 0, 0}))),
             image_file("flat.jpg", make_jpeg(solid_image(40, 10, {0, 200, 0}))),
             image_file("tall.png", make_png(solid_image(10, 50, {0, 0, 200, 128})))};
  GtkWidget* page = show(v, "images-to-pdf");
  GtkWidget* mode = all_of(page, GTK_TYPE_DROP_DOWN).front();
  GtkWidget* button = apply_of(page);
  EXPECT_EQ(label_of(button), "Add Images…");
  gtk_drop_down_set_selected(GTK_DROP_DOWN(mode), 1);
  EXPECT_EQ(label_of(button), "Images → PDF (New)…");
  gtk_drop_down_set_selected(GTK_DROP_DOWN(mode), 0);
  EXPECT_EQ(label_of(button), "Add Images…");

  gtk_drop_down_set_selected(GTK_DROP_DOWN(mode), 1);
  const Snapshot before = history::current_bytes(v->history);
  EXPECT_EQ(press(page), "PDF created from the images.");
  ASSERT_TRUE(pump_until([&] { return window::selected_view(win()) != v; }));
  const ViewPtr made = window::selected_view(win());
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->path.has_value());
  const Bytes made_bytes = *history::current_bytes(made->history);
  EXPECT_EQ(qpdf_check(made_bytes).status, 0);
  const std::string info = pdfinfo(made_bytes, "-f 1 -l 3").output;
  std::size_t at = 0;
  for (const char* size : {"30 x 20 pts", "40 x 10 pts", "10 x 50 pts"}) {
    at = info.find(size, at);
    EXPECT_NE(at, std::string::npos) << size << "\n" << info;
  }
  EXPECT_EQ(history::current_bytes(v->history), before);

  // Appended to the first document, through its own run.
  gtk_drop_down_set_selected(GTK_DROP_DOWN(mode), 0);
  const std::size_t entries = v->history.entries.size();
  EXPECT_EQ(press(page), "3 images added at the end of the document.");
  EXPECT_EQ(v->history.entries.size(), entries + 1);
  EXPECT_EQ(pdfinfo_pages(*history::current_bytes(v->history)), 5);
}

// A resolution with a fraction (the field takes only digits when typed,
// so a fraction comes through its value) or typed past the range and taken
// in: the field and its caption show the whole number the export uses.
TEST_F(ConvertPages, ResolutionFieldShowsTheValueUsed) {
  const ViewPtr v = open(simple_pdf(1));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "pdf-to-images");
  GtkWidget* spin = all_of(page, GTK_TYPE_SPIN_BUTTON).front();
  GtkWidget* caption = all_of(gtk_widget_get_parent(spin), GTK_TYPE_LABEL).front();
  struct Case {
    double set;         // through the field's value, or
    const char* typed;  // typed and taken in
    const char* shown;
  };
  const Case cases[] = {
      {151.7, nullptr, "151"}, {72.4, nullptr, "72"}, {299.99, nullptr, "299"},
      {0, "152", "152"},       {0, "1517", "300"},    {0, "12", "72"},
  };
  for (const Case& c : cases) {
    if (c.typed != nullptr) {
      gtk_editable_set_text(GTK_EDITABLE(spin), c.typed);
      gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
    } else {
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), c.set);
    }
    const std::string what = c.typed != nullptr ? c.typed : std::to_string(c.set);
    EXPECT_EQ(entry_text(spin), c.shown) << what;
    EXPECT_EQ(label(caption), std::string("Resolution: ") + c.shown + " DPI") << what;
    EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)), std::stod(c.shown)) << what;
  }
}

// Pages 3 and 1 at 151.7 dpi: files for pages 1 and 3 of the page's
// width × 151 / 72; again at 72 dpi beside them under numbered names, of
// the page's size; a folder removed after it was chosen cannot be written.
TEST_F(ConvertPages, PdfToImages) {
  const ViewPtr v = open(simple_pdf(3), "deck.pdf");
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "pdf-to-images");
  GtkWidget* spin = all_of(page, GTK_TYPE_SPIN_BUTTON).front();
  document::select_pages(*v, std::vector<std::uint32_t>{2, 0});
  folder_ = folder("images");
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 151.7);
  EXPECT_EQ(press(page), "2 pages exported to \u2068images\u2069.");
  EXPECT_EQ(names_in(*folder_), (std::vector<std::string>{"deck-p1.png", "deck-p3.png"}));
  for (const char* name : {"deck-p1.png", "deck-p3.png"}) {
    const auto [w, h] = decoded_size(*folder_ / name);
    EXPECT_NEAR(w, 612.0 * 151 / 72, 1) << name;
    EXPECT_NEAR(h, 792.0 * 151 / 72, 1) << name;
  }

  // Typed, not yet taken in.
  gtk_editable_set_text(GTK_EDITABLE(spin), "72");
  EXPECT_EQ(press(page), "2 pages exported to \u2068images\u2069.");
  EXPECT_EQ(names_in(*folder_), (std::vector<std::string>{"deck-p1 (2).png", "deck-p1.png",
                                                          "deck-p3 (2).png", "deck-p3.png"}));
  for (const char* name : {"deck-p1 (2).png", "deck-p3 (2).png"}) {
    EXPECT_EQ(decoded_size(*folder_ / name), (std::pair<int, int>{612, 792})) << name;
  }

  folder_ = folder("gone");
  remove_chosen_ = true;
  // The folder is named as missing: no PDF was being made.
  EXPECT_EQ(
      press(page),
      "The file or folder doesn’t exist (it may have been moved or deleted).\nSystem message: "
      "\u2068No such file or directory\u2069");
  EXPECT_TRUE(gtk_widget_has_css_class(status_of(page), "zv-danger"));
}

// What the tab shows, these pages read, with nothing asked and the document
// left as it is: a file opened with its password, one protected only by an
// owner password (it opens without a prompt), and one whose trailer was cut
// off (the viewer finds its way into it).
TEST_F(ConvertPages, ProtectedAndDamagedDocumentsAreRead) {
  const Bytes plain = simple_pdf(2);
  const std::string words = words_of(pdftotext(plain).output);
  struct Case {
    const char* what;
    Bytes pdf;
    const char* password;  // null: opened without a prompt
  };
  const std::vector<Case> cases = {
      {"password", encrypted_by_qpdf(plain, "user"), "user"},
      {"owner password only", encrypted_by_qpdf(plain, ""), nullptr},
      {"trailer cut off", truncated(plain, plain.size() - 40), nullptr},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ViewPtr v = c.password != nullptr ? open_protected(c.pdf, c.password)
                                            : open(c.pdf, "case-" + std::to_string(round) + ".pdf");
    ASSERT_TRUE(v);
    const Snapshot stored = history::current_bytes(v->history);

    GtkWidget* page = show(v, "extract-text");
    EXPECT_TRUE(press(page).starts_with("Text extracted ("));
    GtkWidget* text_view = all_of(page, GTK_TYPE_TEXT_VIEW).front();
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char* raw = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    EXPECT_EQ(words_of(raw), words);
    g_free(raw);

    page = show(v, "split-by-size");
    GtkWidget* plan = apply_of(page);
    g_signal_emit_by_name(plan, "clicked");
    EXPECT_TRUE(pump_until([&] { return idle(plan) && primaries(page).size() == 2; }));
    EXPECT_EQ(status_text(page), "");

    folder_ = folder("images-" + std::to_string(round++));
    page = show(v, "pdf-to-images");
    EXPECT_EQ(press(page), "2 pages exported to \u2068" + folder_->filename().string() + "\u2069.");
    EXPECT_EQ(names_in(*folder_).size(), 2u);

    EXPECT_EQ(showing_dialog(), nullptr);
    EXPECT_EQ(v->history.entries.size(), 1u);
    EXPECT_EQ(history::current_bytes(v->history), stored);
  }
}

// The new document's tab: bytes the engine refuses show the alert and no
// success; with the tab's window closed under the job the tab opens in the
// other window.
TEST_F(ConvertPages, ImagesToPdfNewTab) {
  const ViewPtr v = open(simple_pdf(1));
  ASSERT_TRUE(v);
  images_ = {image_file("one.png", make_png(solid_image(8, 8, {1, 2, 3})))};
  GtkWidget* page = show(v, "images-to-pdf");
  g_object_ref(page);  // the runs report to it after its window went
  const tools_panel::ApplyButton b = tools_panel::apply_button("Go", "Going…");
  GtkWidget* status = status_of(page);
  const std::size_t tabs = win()->documents.size();

  task::spawn(tools_panel::run_images_to_pdf(v, b, status, false, [](std::vector<Bytes>) {
    return Result<Bytes>(Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'});
  }));
  AdwMessageDialog* alert = wait_for_dialog();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(text_of(adw_message_dialog_get_heading(alert)), "Couldn’t open the PDF.");
  adw_message_dialog_response(alert, "ok");
  EXPECT_TRUE(pump_until([&] { return !b.busy(); }));
  settle();
  EXPECT_FALSE(gtk_widget_get_visible(status));
  EXPECT_EQ(win()->documents.size(), tabs);

  // Something escaping the job reads as a damaged input.
  task::spawn(tools_panel::run_images_to_pdf(v, b, status, false, [](std::vector<Bytes>) {
    throw std::runtime_error("broken");
    return Result<Bytes>(Bytes{});
  }));
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_visible(status); }));
  EXPECT_EQ(text_of(gtk_label_get_text(GTK_LABEL(status))), i18n::tr("engine.error.parse"));
  EXPECT_TRUE(gtk_widget_has_css_class(status, "zv-danger"));
  EXPECT_FALSE(b.busy());
  EXPECT_EQ(win()->documents.size(), tabs);

  // A second window; the job held until the first window is gone.
  const window::AppWindow first = win();
  const window::AppWindow other = window::build_window(GTK_APPLICATION(app_));
  gtk_window_present(GTK_WINDOW(other->window));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto started = std::make_shared<std::atomic<bool>>(false);
  task::spawn(tools_panel::run_images_to_pdf(v, b, status, false,
                                             [released, started](std::vector<Bytes> list) {
                                               *started = true;
                                               released.wait();
                                               return images_to_pdf::images_to_pdf(list);
                                             }));
  ASSERT_TRUE(pump_until([&] { return started->load(); }));
  view_.reset();
  window::destroy_window(first);
  ASSERT_TRUE(pump_until([&] { return v->shut_down; }));
  release.set_value();
  ASSERT_TRUE(pump_until([&] { return other->documents.size() == 1; }));
  EXPECT_TRUE(pump_until([&] { return !b.busy(); }));
  EXPECT_EQ(text_of(gtk_label_get_text(GTK_LABEL(status))), "PDF created from the images.");
  const Bytes made = *history::current_bytes(other->documents.front().second->history);
  EXPECT_EQ(pdfinfo_pages(made), 1);
  g_object_unref(page);
}

}  // namespace
}  // namespace zv::testing
