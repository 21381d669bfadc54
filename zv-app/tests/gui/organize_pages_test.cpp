// The organize and page-geometry tool pages on a real tab: what their
// widgets enable and show, what their runs leave in the history (read with
// pdfinfo, pdfimages and qpdf), and the answers of the shared file chooser.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tool_page.h"
#include "zvapp/context/context.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/rail.h"
#include "zvapp/files/choosers.h"
#include "zvlogic/i18n.h"
#include "zvtest/image_fixtures.h"

namespace zv::testing {
namespace {

// One page of 72 × 72 points covered by a 600 × 600 photo: 600 ppi.
Bytes photo_pdf() {
  TestImage image{.width = 600, .height = 600, .channels = 3, .data = {}};
  image.data.resize(600 * 600 * 3);
  std::uint32_t seed = 7;
  for (auto& sample : image.data) {
    seed = seed * 1103515245u + 12345u;
    sample = static_cast<std::uint8_t>(seed >> 24);
  }
  const Bytes jpeg = make_jpeg(image, 95);
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Resources << /XObject << /Im0 "
             "5 0 R >> >> /Contents 4 0 R >>");
  raw.stream(4, "", "q 72 0 0 72 0 0 cm /Im0 Do Q");
  raw.stream(5,
             "/Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceRGB "
             "/BitsPerComponent 8 /Filter /DCTDecode",
             std::string(jpeg.begin(), jpeg.end()));
  return raw.build();
}

class OrganizePages : public ToolPage {
 protected:
  struct Asked {
    files::FileKind kind;
    bool multiple;
  };

  void SetUp() override {
    ToolPage::SetUp();
    set_open_files_chooser([this](GtkWidget*, files::FileKind kind, bool multiple) {
      asked_.push_back({kind, multiple});
      return answer(next_files_);
    });
    context::context().seams.before_inspect_result = [this] {
      ++scans_;
      return passed();
    };
  }
  void TearDown() override {
    set_open_files_chooser({});
    context::context().seams.before_inspect_result = {};
    ToolPage::TearDown();
  }

  static task::Task<std::vector<std::filesystem::path>> answer(
      std::vector<std::filesystem::path> paths) {
    co_return paths;
  }
  static task::Task<void> passed() { co_return; }

  GtkWidget* row_of(const ViewPtr& v, const char* id) {
    for (const auto& r : *v->tools_panel->rows) {
      if (r.tool_id == id) return r.row;
    }
    return nullptr;
  }
  // The undo or redo reloaded what the history now points at.
  bool step(const ViewPtr& v, const char* action) {
    const std::size_t at = v->history.current;
    g_action_group_activate_action(G_ACTION_GROUP(win()->window), action, nullptr);
    return pump_until([&] {
      return v->history.current != at && v->shown == history::current_bytes(v->history) &&
             !v->tool_running;
    });
  }

  // What the chooser answers next: no path is a dismissal.
  std::vector<std::filesystem::path> next_files_;
  std::vector<Asked> asked_;
  // Inspections that answered.
  int scans_ = 0;
};

TEST_F(OrganizePages, Merge) {
  const ViewPtr v = open(simple_pdf(2));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "merge");
  ASSERT_NE(page, nullptr);
  const std::size_t entries = v->history.entries.size();
  const std::uint64_t runs = seam::changes_started();

  // Dismissed: never busy, nothing said.
  g_signal_emit_by_name(apply_of(page), "clicked");
  ASSERT_TRUE(pump_until([&] { return asked_.size() == 1; }));
  settle();
  EXPECT_EQ(asked_[0].kind, files::FileKind::Pdf);
  EXPECT_TRUE(asked_[0].multiple);
  EXPECT_TRUE(idle(page));
  EXPECT_TRUE(sensitive(apply_of(page)));
  EXPECT_FALSE(shown(status_of(page)));
  EXPECT_EQ(seam::changes_started(), runs);

  // Two PDFs: their pages follow the document's.
  next_files_ = {write_pdf("three.pdf", simple_pdf(3)), write_pdf("one.pdf", simple_pdf(1))};
  EXPECT_EQ(press(v, page), i18n::tr("PDF añadido/unido."));
  EXPECT_EQ(pdfinfo_pages(current(v)), 6);
  EXPECT_EQ(v->history.entries.size(), entries + 1);

  // The second of three gone before they are read: its name and the
  // system's reason in the danger style, and nothing merged.
  const std::filesystem::path gone = write_pdf("gone.pdf", simple_pdf(1));
  next_files_ = {write_pdf("first.pdf", simple_pdf(1)), gone, write_pdf("last.pdf", simple_pdf(1))};
  std::filesystem::remove(gone);
  const std::string said = press(v, page);
  EXPECT_NE(said.find("gone.pdf"), std::string::npos) << said;
  EXPECT_NE(said.find("No such file or directory"), std::string::npos) << said;
  EXPECT_TRUE(gtk_widget_has_css_class(status_of(page), "zv-danger"));
  EXPECT_EQ(pdfinfo_pages(current(v)), 6);
  EXPECT_EQ(v->history.entries.size(), entries + 1);
}

// A run draws again only the pages it changed: rotating one page keeps the
// other pages' thumbnails and page images and draws the turned one anew,
// turned; a merge keeps the document's own pages'; rotating every page, and
// an undo, keep none.
TEST_F(OrganizePages, RunsKeepTheImagesOfThePagesTheyLeft) {
  const ViewPtr v = open(simple_pdf(3));
  ASSERT_TRUE(v);
  canvas::RenderCaches<canvas::TextureRef>& caches = canvas::state(v->canvas).caches;
  // Settled: the first three thumbnails and page 1's preview drawn.
  auto settled = [&] {
    return pump_until([&] {
      return v->thumbnail_jobs.empty() && v->thumbnails.contains(0) && v->thumbnails.contains(1) &&
             v->thumbnails.contains(2) && !v->tool_running && caches.previews.contains(0) &&
             caches.totals().previews_in_flight == 0;
    });
  };
  // The images are held, so that a new one never takes the place of one
  // dropped and passes for it.
  using Drawn = std::map<std::uint32_t, canvas::TextureRef>;
  auto drawn = [&] {
    Drawn d;
    for (std::uint32_t p = 0; p < 3; ++p) d.emplace(p, v->thumbnails.at(p));
    return d;
  };
  auto preview = [&] { return *caches.previews.touch(0); };
  // Which of the first three thumbnails are the very images drawn before.
  auto same = [](const Drawn& before, const Drawn& after) {
    std::vector<bool> out;
    for (const auto& [p, t] : before) out.push_back(after.at(p).get() == t.get());
    return out;
  };
  ASSERT_TRUE(settled());
  Drawn before = drawn();
  canvas::TextureRef first = preview();

  // Selecting one page scrolls to it: page 1 goes back into view.
  document::select_pages(*v, std::vector<std::uint32_t>{1});
  canvas::scroll_to_page(v->canvas, 0);
  EXPECT_EQ(press(v, show(v, "rotate")), "Rotation applied.");
  ASSERT_TRUE(settled());
  Drawn after = drawn();
  EXPECT_EQ(same(before, after), (std::vector<bool>{true, false, true}));
  EXPECT_GT(gdk_texture_get_width(after.at(1).get()), gdk_texture_get_height(after.at(1).get()));
  EXPECT_EQ(preview().get(), first.get());

  document::select_pages(*v, std::vector<std::uint32_t>{});
  next_files_ = {write_pdf("one.pdf", simple_pdf(1))};
  before = after;
  EXPECT_EQ(press(v, show(v, "merge")), i18n::tr("PDF añadido/unido."));
  ASSERT_TRUE(settled());
  EXPECT_EQ(page_count(*v), 4u);
  after = drawn();
  EXPECT_EQ(same(before, after), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(preview().get(), first.get());

  before = after;
  EXPECT_EQ(press(v, show(v, "rotate")), "Rotation applied.");
  ASSERT_TRUE(settled());
  after = drawn();
  EXPECT_EQ(same(before, after), (std::vector<bool>{false, false, false}));
  EXPECT_LT(gdk_texture_get_width(after.at(1).get()), gdk_texture_get_height(after.at(1).get()));
  EXPECT_NE(preview().get(), first.get());

  before = after;
  first = preview();
  ASSERT_TRUE(step(v, "undo"));
  ASSERT_TRUE(settled());
  after = drawn();
  EXPECT_EQ(same(before, after), (std::vector<bool>{false, false, false}));
  EXPECT_NE(preview().get(), first.get());
}

// The split links are the rail's extract and delete actions.
TEST_F(OrganizePages, SplitFollowsTheRail) {
  const ViewPtr v = open(simple_pdf(3));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "split");
  ASSERT_NE(page, nullptr);
  const std::vector<GtkWidget*> links = all_of(page, GTK_TYPE_BUTTON);
  ASSERT_EQ(links.size(), 2u);
  GtkWidget* extract = links[0];
  GtkWidget* remove = links[1];
  EXPECT_TRUE(gtk_widget_has_css_class(remove, "zv-danger"));
  EXPECT_EQ(label(child(page, 1)), i18n::tr("Se aplicará a todas las páginas."));
  struct Case {
    std::vector<std::uint32_t> selected;
    bool extract, remove;
  };
  const Case cases[] = {{{}, false, false}, {{1}, true, true}, {{0, 1, 2}, true, false}};
  for (const Case& c : cases) {
    document::select_pages(*v, c.selected);
    EXPECT_TRUE(pump_until([&] {
      return sensitive(extract) == c.extract && sensitive(remove) == c.remove;
    })) << c.selected.size();
  }
}

TEST_F(OrganizePages, Bookmarks) {
  const ViewPtr v = open(simple_pdf(3));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "bookmarks");
  ASSERT_NE(page, nullptr);
  GtkWidget* rows = child(page, 1);
  GtkWidget* add = child(page, 2);
  GtkWidget* caption = child(page, 3);
  GtkWidget* apply = apply_of(page);
  auto entries = [&] { return all_of(rows, GTK_TYPE_ENTRY); };  // title, page, title, …
  ASSERT_EQ(entries().size(), 2u);
  EXPECT_EQ(entry_text(entries()[0]), "Chapter 1");
  EXPECT_FALSE(shown(caption));
  EXPECT_TRUE(sensitive(apply));

  // Pages typed into the real entry.
  struct Case {
    const char* page;
    bool valid;
  };
  for (const Case& c : {Case{"0", false}, Case{" 2 ", true}, Case{"4", false}, Case{"+3", true},
                        Case{"x", false}, Case{"4294967296", false}, Case{"1", true}}) {
    type(entries()[1], c.page);
    EXPECT_EQ(shown(caption), !c.valid) << c.page;
    EXPECT_EQ(sensitive(apply), c.valid) << c.page;
    if (!c.valid) {
      EXPECT_EQ(label(caption),
                "1 bookmark has an empty title or a page that doesn’t exist in the document.");
    }
  }

  // The last row removed: no caption, nothing to add.
  type(entries()[1], "0");
  std::vector<GtkWidget*> buttons = all_of(rows, GTK_TYPE_BUTTON);
  ASSERT_EQ(buttons.size(), 1u);
  press_button(buttons[0]);
  ASSERT_TRUE(pump_until([&] { return entries().empty(); }));
  EXPECT_FALSE(shown(caption));
  EXPECT_FALSE(sensitive(apply));

  // "+" adds a valid "New" on page 1.
  press_button(add);
  ASSERT_EQ(entries().size(), 2u);
  EXPECT_EQ(entry_text(entries()[0]), "New");
  EXPECT_EQ(entry_text(entries()[1]), "1");
  EXPECT_TRUE(sensitive(apply));
  type(entries()[0], "Intro");
  press_button(add);
  ASSERT_EQ(entries().size(), 4u);
  type(entries()[2], "Ende");
  type(entries()[3], "3");

  EXPECT_EQ(press(v, page), "Bookmarks added.");
  const std::string json =
      run_command("qpdf --json --json-key=outlines " + write_temp(current(v))).output;
  const std::size_t intro = json.find("\"title\": \"Intro\"");
  const std::size_t ende = json.find("\"title\": \"Ende\"");
  ASSERT_NE(intro, std::string::npos) << json;
  ASSERT_NE(ende, std::string::npos) << json;
  EXPECT_LT(intro, ende);
  EXPECT_NE(json.find("\"destpageposfrom1\": 3"), std::string::npos) << json;
}

TEST_F(OrganizePages, CompressPhotos) {
  const Bytes photo = photo_pdf();
  ASSERT_EQ(pdfimages_list(photo).front().width, 600);
  const ViewPtr v = open(photo);
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "compress");
  ASSERT_NE(page, nullptr);
  GtkWidget* check = all_of(page, GTK_TYPE_CHECK_BUTTON).front();
  GtkWidget* dpi = all_of(page, GTK_TYPE_DROP_DOWN).front();
  GtkWidget* photos = gtk_widget_get_parent(dpi);
  EXPECT_FALSE(shown(photos));
  gtk_check_button_set_active(GTK_CHECK_BUTTON(check), TRUE);
  EXPECT_TRUE(shown(photos));
  EXPECT_EQ(label(child(photos, 0)), "Photo resolution: 150 ppi");

  // Ticked, the drop-down untouched: the photo comes down to 150 ppi.
  press(v, page);
  EXPECT_TRUE(gtk_widget_has_css_class(status_of(page), "zv-success")) << status_text(page);
  const std::vector<ListedImage> images = pdfimages_list(current(v));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_NEAR(images[0].width, 150, 1);
}

TEST_F(OrganizePages, NUpPreviewAndRun) {
  const ViewPtr v = open(simple_pdf(7));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "n-up");
  ASSERT_NE(page, nullptr);
  const std::vector<GtkWidget*> legends = with_class(page, GTK_TYPE_LABEL, "zv-legend");
  ASSERT_EQ(legends.size(), 1u);
  GtkWidget* preview = legends[0];
  GtkWidget* per_sheet = all_of(page, GTK_TYPE_DROP_DOWN).front();
  EXPECT_EQ(label(preview), "7 pages → 4 sheets");
  gtk_drop_down_set_selected(GTK_DROP_DOWN(per_sheet), 3);
  EXPECT_EQ(label(preview), "7 pages → 1 sheet");
  gtk_drop_down_set_selected(GTK_DROP_DOWN(per_sheet), 0);

  EXPECT_EQ(press(v, page), "7 pages combined onto 4 sheets.");
  EXPECT_EQ(pdfinfo_pages(current(v)), 4);
  EXPECT_TRUE(pump_until([&] { return label(preview) == "4 pages → 2 sheets"; }));
  // A page deleted in the rail.
  document::select_pages(*v, std::vector<std::uint32_t>{0});
  g_action_group_activate_action(G_ACTION_GROUP(v->actions), "delete-pages", nullptr);
  AdwMessageDialog* question = wait_for_dialog();
  ASSERT_NE(question, nullptr);
  adw_message_dialog_response(question, "delete");
  EXPECT_TRUE(pump_until([&] { return label(preview) == "3 pages → 2 sheets"; })) << label(preview);
}

// Rotate on the rail's pages; crop through its real entries.
TEST_F(OrganizePages, RotateAndCrop) {
  const ViewPtr v = open(simple_pdf(5));
  ASSERT_TRUE(v);
  document::select_pages(*v, std::vector<std::uint32_t>{1, 3});
  GtkWidget* page = show(v, "rotate");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(press(v, page), "Rotation applied.");
  const std::string info = pdfinfo(current(v), "-f 1 -l 5").output;
  for (const auto& [n, rot] : {std::pair{1, 0}, {2, 90}, {3, 0}, {4, 90}, {5, 0}}) {
    const std::string line = "Page    " + std::to_string(n) + " rot:";
    const std::size_t at = info.find(line);
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(at + line.size())), rot) << n;
  }
  document::select_pages(*v, std::vector<std::uint32_t>{});

  page = show(v, "crop");
  ASSERT_NE(page, nullptr);
  const std::vector<GtkWidget*> sides = all_of(page, GTK_TYPE_ENTRY);  // left, bottom, right, top
  ASSERT_EQ(sides.size(), 4u);
  GtkWidget* apply = apply_of(page);
  EXPECT_TRUE(sensitive(apply));
  struct Case {
    const char* left;
    const char* bottom;
    const char* right;
    const char* top;
    bool enabled;
  };
  const Case cases[] = {
      {"10,5", "0", "600", "800", true}, {"600", "0", "10", "800", false},
      {"", "0", "600", "800", false},    {"abc", "0", "600", "800", false},
      {"inf", "0", "600", "800", false}, {"nan", "0", "600", "800", false},
      {"0", "0", "1e39", "800", false},  {"0", "0", "1e30", "800", true},
  };
  for (const Case& c : cases) {
    type(sides[0], c.left);
    type(sides[1], c.bottom);
    type(sides[2], c.right);
    type(sides[3], c.top);
    EXPECT_EQ(sensitive(apply), c.enabled) << c.left << " " << c.right;
  }
  // 1e30 is a finite number: the tool gets it.
  const std::uint64_t runs = seam::changes_started();
  EXPECT_EQ(press(v, page), "Crop applied.");
  // Its box is written as numbers a reader can take back.
  EXPECT_EQ(qpdf_check(current(v)).status, 0) << qpdf_check(current(v)).output;
  EXPECT_EQ(seam::changes_started(), runs + 1);

  for (auto [entry, text] :
       {std::pair{sides[0], "10"}, {sides[1], "20"}, {sides[2], "300"}, {sides[3], "400"}}) {
    type(entry, text);
  }
  EXPECT_EQ(press(v, page), "Crop applied.");
  const std::string boxes = pdfinfo(current(v), "-box -f 5 -l 5").output;
  const std::size_t at = boxes.find("CropBox:");
  ASSERT_NE(at, std::string::npos) << boxes;
  std::istringstream numbers(boxes.substr(at + 8));
  double llx = 0, lly = 0, urx = 0, ury = 0;
  numbers >> llx >> lly >> urx >> ury;
  EXPECT_EQ(std::vector<double>({llx, lly, urx, ury}), std::vector<double>({10, 20, 300, 400}))
      << boxes;
}

// The size report: at first, again after an undo, not for a change of the
// rail's selection, and never once the row has collapsed.
TEST_F(OrganizePages, ScalePagesScans) {
  const ViewPtr v = open(simple_pdf(2));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "scale-pages");
  ASSERT_NE(page, nullptr);
  GtkWidget* report = child(page, 1);
  ASSERT_TRUE(pump_until([&] { return scans_ == 1 && gtk_widget_get_first_child(report); }));
  const std::vector<GtkWidget*> lines = all_of(report, GTK_TYPE_LABEL);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(label(lines[0]), i18n::tr("scalePages.currentSizes"));
  EXPECT_NE(label(lines[1]).find("Letter"), std::string::npos) << label(lines[1]);

  // A change of size scans after its load, and so does its undo.
  gtk_drop_down_set_selected(GTK_DROP_DOWN(all_of(page, GTK_TYPE_DROP_DOWN).front()), 6);
  EXPECT_EQ(press(v, page), i18n::tr("scalePages.success"));
  EXPECT_TRUE(pump_until([&] { return scans_ == 2; }));
  EXPECT_NE(label(all_of(report, GTK_TYPE_LABEL)[1]).find("Tabloid"), std::string::npos);
  ASSERT_TRUE(step(v, "undo"));
  EXPECT_TRUE(pump_until([&] { return scans_ == 3; }));
  EXPECT_TRUE(pump_until([&] {
    return label(all_of(report, GTK_TYPE_LABEL)[1]).find("Letter") != std::string::npos;
  }));

  // A selection in the rail scans nothing: the redo after it scans once.
  document::select_pages(*v, std::vector<std::uint32_t>{1});
  settle();
  ASSERT_TRUE(step(v, "redo"));
  EXPECT_TRUE(pump_until([&] { return scans_ == 4; }));
  settle();
  EXPECT_EQ(scans_, 4);

  // Collapsed, the page scans no more: the undo starts none, the page built
  // anew one.
  adw_expander_row_set_expanded(ADW_EXPANDER_ROW(row_of(v, "scale-pages")), FALSE);
  settle();
  ASSERT_TRUE(step(v, "undo"));
  settle();
  EXPECT_EQ(scans_, 4);
  ASSERT_NE(show(v, "scale-pages"), nullptr);
  EXPECT_TRUE(pump_until([&] { return scans_ == 5; }));
  settle();
  EXPECT_EQ(scans_, 5);
}

TEST_F(OrganizePages, Overlay) {
  const ViewPtr v = open(simple_pdf(5));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "overlay");
  ASSERT_NE(page, nullptr);
  GtkWidget* file_button = child(page, 1);
  GtkWidget* file_label = child(page, 2);
  GtkWidget* mode = child(page, 3);
  GtkWidget* hint = child(page, 4);
  GtkWidget* apply = apply_of(page);
  GtkWidget* results = gtk_widget_get_next_sibling(apply);
  EXPECT_FALSE(sensitive(apply));
  EXPECT_FALSE(shown(file_label));

  // The pairing's hint follows the drop-down.
  EXPECT_EQ(label(hint), i18n::tr("overlay.modeRepeatHint"));
  gtk_drop_down_set_selected(GTK_DROP_DOWN(mode), 1);
  EXPECT_EQ(label(hint), i18n::tr("overlay.modeSequentialHint"));
  gtk_drop_down_set_selected(GTK_DROP_DOWN(mode), 0);
  EXPECT_EQ(label(hint), i18n::tr("overlay.modeRepeatHint"));

  // "Behind" shows its warning while ticked.
  const std::vector<GtkWidget*> checks = all_of(page, GTK_TYPE_CHECK_BUTTON);  // shrink, behind
  ASSERT_EQ(checks.size(), 2u);
  GtkWidget* warning = gtk_widget_get_next_sibling(checks[1]);
  EXPECT_FALSE(shown(warning));
  gtk_check_button_set_active(GTK_CHECK_BUTTON(checks[1]), TRUE);
  EXPECT_TRUE(shown(warning));
  EXPECT_EQ(label(all_of(warning, GTK_TYPE_LABEL).front()), i18n::tr("overlay.behindWarning"));
  gtk_check_button_set_active(GTK_CHECK_BUTTON(checks[1]), FALSE);
  EXPECT_FALSE(shown(warning));

  // The opacity's left end.
  GtkWidget* opacity = all_of(page, GTK_TYPE_SCALE).front();
  GtkWidget* opacity_caption = gtk_widget_get_prev_sibling(opacity);
  EXPECT_EQ(label(opacity_caption), "Opacity: 100%");
  gtk_range_set_value(GTK_RANGE(opacity), 0);
  EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(opacity)), 0.05);
  EXPECT_EQ(label(opacity_caption), "Opacity: 5%");

  // A dismissed chooser changes nothing.
  press_button(file_button);
  ASSERT_TRUE(pump_until([&] { return asked_.size() == 1; }));
  settle();
  EXPECT_EQ(asked_[0].kind, files::FileKind::Pdf);
  EXPECT_FALSE(asked_[0].multiple);
  EXPECT_FALSE(sensitive(apply));

  // A file named with markup characters is shown as written.
  next_files_ = {write_pdf("R&D <b>.pdf", simple_pdf(3))};
  press_button(file_button);
  ASSERT_TRUE(pump_until([&] { return shown(file_label); }));
  EXPECT_EQ(label(file_label), "On top: R&D <b>.pdf");
  EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(file_label)));
  EXPECT_EQ(text_of(gtk_button_get_label(GTK_BUTTON(file_button))),
            i18n::tr("overlay.changeOverlay"));
  EXPECT_TRUE(sensitive(apply));

  // Page by page, three pages over five: the notice under the button, and
  // the 5 % opacity in the page's graphics state.
  gtk_drop_down_set_selected(GTK_DROP_DOWN(mode), 1);
  EXPECT_EQ(press(v, page), "3 pages now carry the overlay.");
  const std::vector<GtkWidget*> notes = all_of(results, GTK_TYPE_LABEL);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(label(notes[0]),
            "Only 3 of the 5 pages carry the overlay: the top PDF has 3 pages. The rest were left "
            "untouched.");
  const std::string objects =
      run_command("qpdf --qdf --object-streams=disable " + write_temp(current(v)) + " -").output;
  EXPECT_NE(objects.find("/CA 0.05"), std::string::npos);

  // The notice goes as the next run starts.
  seam::hold_change_results(true);
  const std::uint64_t runs = seam::changes_started();
  press_button(apply);
  ASSERT_TRUE(pump_until([&] { return seam::changes_started() == runs + 1; }));
  EXPECT_EQ(gtk_widget_get_first_child(results), nullptr);
  seam::hold_change_results(false);
  EXPECT_TRUE(pump_until([&] { return !v->tool_running && idle(page) && shown(status_of(page)); }));
}

// Reorder only explains; image conversion opens its window through the
// application's action and follows its enabled state.
TEST_F(OrganizePages, PagesThatOpenElsewhere) {
  const ViewPtr v = open(simple_pdf(1));
  ASSERT_TRUE(v);
  GtkWidget* reorder = show(v, "reorder");
  ASSERT_NE(reorder, nullptr);
  EXPECT_TRUE(all_of(reorder, GTK_TYPE_BUTTON).empty());
  EXPECT_EQ(label(gtk_widget_get_last_child(reorder)), i18n::tr("reorder.dragHint"));

  GtkWidget* convert = show(v, "image-convert");
  ASSERT_NE(convert, nullptr);
  GtkWidget* button = apply_of(convert);
  ASSERT_NE(button, nullptr);
  EXPECT_STREQ(gtk_actionable_get_action_name(GTK_ACTIONABLE(button)), "app.image-convert");
  EXPECT_EQ(label(child(convert, 1)), i18n::tr("imageConvert.notAboutThisPdf"));
  GAction* action = g_action_map_lookup_action(G_ACTION_MAP(app_), "image-convert");
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(pump_until([&] { return sensitive(button); }));
  g_simple_action_set_enabled(G_SIMPLE_ACTION(action), FALSE);
  EXPECT_TRUE(pump_until([&] { return !sensitive(button); }));
  g_simple_action_set_enabled(G_SIMPLE_ACTION(action), TRUE);
  EXPECT_TRUE(pump_until([&] { return sensitive(button); }));

  press_button(button);
  ASSERT_TRUE(
      pump_until([] { return context::context().image_convert_window.lock().get() != nullptr; }));
  EXPECT_TRUE(idle(convert));
  gtk_window_destroy(context::context().image_convert_window.lock().get());
  settle();
}

}  // namespace
}  // namespace zv::testing
