// The attachments page on a real tab: files added through the chooser seam
// (the new bytes checked with pdfdetach), a pick over the limits refused
// before anything is read, one file extracted, ticked files removed, and the
// ticks and the remove button following every new list.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "doc_tab.h"
#include "tool_page.h"
#include "zvapp/document/reload.h"
#include "zvapp/files/choosers.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/tools_panel/sidebar.h"
#include "zvcore/tools/add_attachments.h"
#include "zvcore/tools/protect.h"
#include "zvlogic/history.h"
#include "zvlogic/i18n.h"
#include "zvlogic/view/tools/sidebar.h"

namespace zv::testing {
namespace {

using ViewPtr = document::ViewPtr;

// A one-page PDF carrying files of these names, each holding its name's bytes
// followed by "-data".
Bytes carrying(const std::vector<std::string>& names) {
  std::vector<NewAttachment> files;
  for (const std::string& name : names) {
    NewAttachment a;
    a.name = name;
    const std::string data = name + "-data";
    a.data.assign(data.begin(), data.end());
    files.push_back(std::move(a));
  }
  auto out = add_attachments::add_attachments(simple_pdf(1), files, add_attachments::kMaxTotalBytes,
                                              10'000);
  EXPECT_TRUE(out) << (out ? "" : out.error().message);
  return out ? out->bytes : Bytes();
}

long rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// The baselines of the text a widget draws, as its snapshot holds them: one
// per line of a wrapped text.
void text_baselines(GskRenderNode* node, float dy, std::set<int>& out) {
  switch (gsk_render_node_get_node_type(node)) {
    case GSK_CONTAINER_NODE:
      for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i) {
        text_baselines(gsk_container_node_get_child(node, i), dy, out);
      }
      break;
    case GSK_TRANSFORM_NODE: {
      float x = 0;
      float y = 0;
      gsk_transform_to_translate(gsk_transform_node_get_transform(node), &x, &y);
      text_baselines(gsk_transform_node_get_child(node), dy + y, out);
      break;
    }
    case GSK_CLIP_NODE:
      text_baselines(gsk_clip_node_get_child(node), dy, out);
      break;
    case GSK_ROUNDED_CLIP_NODE:
      text_baselines(gsk_rounded_clip_node_get_child(node), dy, out);
      break;
    case GSK_OPACITY_NODE:
      text_baselines(gsk_opacity_node_get_child(node), dy, out);
      break;
    case GSK_COLOR_MATRIX_NODE:
      text_baselines(gsk_color_matrix_node_get_child(node), dy, out);
      break;
    case GSK_DEBUG_NODE:
      text_baselines(gsk_debug_node_get_child(node), dy, out);
      break;
    case GSK_TEXT_NODE:
      out.insert(static_cast<int>(std::lround(dy + gsk_text_node_get_offset(node)->y)));
      break;
    default:
      break;
  }
}

std::size_t drawn_lines(GtkWidget* widget) {
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, gtk_widget_get_width(widget),
                         gtk_widget_get_height(widget));
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  std::set<int> baselines;
  if (node != nullptr) {
    text_baselines(node, 0, baselines);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
  return baselines.size();
}

class AttachmentsTab : public ToolPage {
 protected:
  void TearDown() override {
    set_open_files_chooser({});
    set_save_file_chooser({});
    context::context().seams.before_inspect_result = {};
    release_lists();
    ToolPage::TearDown();
  }

  static std::vector<GtkWidget*> buttons(GtkWidget* page) {
    return with_class(page, GTK_TYPE_BUTTON, "zv-primary");
  }
  static GtkWidget* add_button(GtkWidget* page) { return buttons(page).at(0); }
  static GtkWidget* remove_button(GtkWidget* page) { return buttons(page).at(1); }
  static bool has_label(GtkWidget* root, const std::string& text) {
    for (GtkWidget* l : all_of(root, GTK_TYPE_LABEL)) {
      if (text_of(gtk_label_get_text(GTK_LABEL(l))) == text) return true;
    }
    return false;
  }
  // The rows the list shows: check button, its name and its extract button.
  struct Row {
    GtkWidget* check;
    std::string name;
    GtkWidget* extract;
  };
  static std::vector<Row> rows(GtkWidget* page) {
    std::vector<Row> out;
    for (GtkWidget* list : all_of(page, GTK_TYPE_LIST_VIEW)) {
      for (GtkWidget* c : all_of(list, GTK_TYPE_CHECK_BUTTON)) {
        GtkWidget* name = all_of(c, GTK_TYPE_LABEL).front();
        GtkWidget* row = gtk_widget_get_parent(c);
        out.push_back(
            {c, text_of(gtk_label_get_text(GTK_LABEL(name))), gtk_widget_get_last_child(row)});
      }
    }
    return out;
  }
  static std::size_t ticked(GtkWidget* page) {
    std::size_t n = 0;
    for (const Row& r : rows(page))
      n += gtk_check_button_get_active(GTK_CHECK_BUTTON(r.check)) != FALSE ? 1 : 0;
    return n;
  }
  static GtkWidget* row_check(GtkWidget* page, const std::string& name) {
    for (const Row& r : rows(page)) {
      if (r.name == name) return r.check;
    }
    return nullptr;
  }
  // Waits for the list to show exactly these many rows and this legend.
  bool listed(GtkWidget* page, std::size_t n) {
    const std::string legend = tools_panel::attachments_legend(n);
    return pump_until([&] {
      return rows(page).size() == n &&
             (n == 0 ? has_label(page, std::string(i18n::tr("attachments.none")))
                     : has_label(page, legend));
    });
  }
  std::string run_to_status(const ViewPtr& v, GtkWidget* page, GtkWidget* button) {
    gtk_widget_set_visible(status_of(page), FALSE);
    g_signal_emit_by_name(button, "clicked");
    pump_until([&] { return !v->tool_running && !status_text(page).empty(); },
               std::chrono::seconds(60));
    return status_text(page);
  }
  std::filesystem::path file(const std::string& name, const std::string& content) {
    const std::filesystem::path p = dir_.path() / name;
    write_text(p, content);
    return p;
  }
  void pick(std::vector<std::filesystem::path> paths) {
    set_open_files_chooser(
        [paths, this](GtkWidget*, files::FileKind kind,
                      bool multiple) -> task::Task<std::vector<std::filesystem::path>> {
          picked_kind_ = kind;
          picked_multiple_ = multiple;
          co_return paths;
        });
  }
  // Inspections wait after their worker until released.
  void hold_lists() {
    lists_.set(true);
    context::context().seams.before_inspect_result = [this] { return pass_gate(lists_); };
  }
  void release_lists() { lists_.set(false); }

  files::FileKind picked_kind_ = files::FileKind::Pdf;
  bool picked_multiple_ = false;
  SeamGate lists_;
};

// Three files added to a PDF carrying two: the status and the report count
// them, pdfdetach lists all five in the new bytes, the list follows. Then a
// pick over the limits (21 files; an 8 GB sparse file) is refused at once,
// with nothing read, no run and the last report gone.
TEST_F(AttachmentsTab, AddsFilesAndRefusesTooMany) {
  const ViewPtr v = open(carrying({"one.txt", "two.txt"}));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "add-attachments");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(listed(page, 2));
  EXPECT_TRUE(gtk_widget_get_visible(remove_button(page)));
  EXPECT_FALSE(gtk_widget_get_sensitive(remove_button(page)));

  pick({file("a.txt", "alpha"), file("b.csv", "x,y"), file("two.txt", "again")});
  const std::size_t entries = v->history.entries.size();
  EXPECT_EQ(run_to_status(v, page, add_button(page)), "3 files embedded in the PDF.");
  EXPECT_EQ(picked_kind_, files::FileKind::Any);
  EXPECT_TRUE(picked_multiple_);
  EXPECT_EQ(v->history.entries.size(), entries + 1);
  EXPECT_TRUE(has_label(page, "The 2 it already carried are kept."));
  bool attached_as = false;
  for (GtkWidget* l : all_of(page, GTK_TYPE_LABEL)) {
    const std::string t = text_of(gtk_label_get_text(GTK_LABEL(l)));
    attached_as = attached_as || (t.starts_with("They ended up inside as: a.txt, b.csv, ") &&
                                  t.find("two") != std::string::npos);
  }
  EXPECT_TRUE(attached_as);
  const std::string detached =
      run_command("pdfdetach -list " + write_temp(*history::current_bytes(v->history))).output;
  EXPECT_NE(detached.find("5 embedded files"), std::string::npos) << detached;
  for (const char* name : {"one.txt", "two.txt", "a.txt", "b.csv"}) {
    EXPECT_NE(detached.find(name), std::string::npos) << name << "\n" << detached;
  }
  EXPECT_TRUE(listed(page, 5));

  // 21 files, and an 8 GB file: refused before a byte is read.
  std::vector<std::filesystem::path> many;
  for (int i = 0; i < 21; ++i) many.push_back(file("f" + std::to_string(i) + ".txt", "x"));
  const std::filesystem::path huge = dir_.path() / "huge.bin";
  ASSERT_EQ(run_command("truncate -s 8G '" + huge.string() + "'").status, 0);
  const std::uint64_t runs = seam::changes_started();
  const long before = rss_kb();
  // Each refusal names the limit it met.
  const std::pair<std::vector<std::filesystem::path>, std::string> refused[] = {
      {many, "At most 20 files can be added at a time."},
      {{huge}, "Together the files can be at most 50\u00a0MB; these are larger."},
  };
  for (const auto& [paths, refusal] : refused) {
    pick(paths);
    EXPECT_EQ(run_to_status(v, page, add_button(page)), refusal);
    EXPECT_TRUE(gtk_widget_has_css_class(status_of(page), "zv-danger"));
    // The report of the addition before went with the refused pick.
    EXPECT_FALSE(has_label(page, "The 2 it already carried are kept."));
  }
  EXPECT_LT(rss_kb() - before, 64 * 1024);  // kB: nothing of the 8 GB was read
  EXPECT_EQ(seam::changes_started(), runs);
  EXPECT_TRUE(gtk_widget_get_sensitive(add_button(page)));
}

// A PDF whose name tree carries names as another program may have written
// them: a path, markup, 300 characters, a control character.
Bytes raw_names_pdf(const std::string& long_name) {
  auto raw = raw_pages({RawPage()}, "/Names << /EmbeddedFiles 20 0 R >>");
  raw.object(20, "<< /Names [(../x) 21 0 R (R&D <b>) 23 0 R (" + long_name + ") 25 0 R " +
                     "(tab\\011here) 27 0 R] >>");
  raw.object(21, "<< /Type /Filespec /F (../x) /EF << /F 22 0 R >> >>");
  raw.stream(22, "/Type /EmbeddedFile", "dots");
  raw.object(23, "<< /Type /Filespec /F (R&D <b>) /EF << /F 24 0 R >> >>");
  raw.stream(24, "/Type /EmbeddedFile", "R&D <b>-data");
  raw.object(25, "<< /Type /Filespec /F (" + long_name + ") /EF << /F 26 0 R >> >>");
  raw.stream(26, "/Type /EmbeddedFile", "long");
  raw.object(27, "<< /Type /Filespec /F (tab\\011here) /EF << /F 28 0 R >> >>");
  raw.stream(28, "/Type /EmbeddedFile", "tab");
  return raw.build();
}

// Names shown as written, never as markup; files extracted under their
// safe names with the same bytes; a document opened with a password is
// listed and extracted from with nothing asked.
TEST_F(AttachmentsTab, ExtractsOneFile) {
  const std::string long_name = std::string(300, 'n');
  const ViewPtr v = open(raw_names_pdf(long_name));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "add-attachments");
  ASSERT_TRUE(listed(page, 4));
  std::vector<std::string> shown;
  for (const Row& r : rows(page)) {
    shown.push_back(r.name);
    EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(all_of(r.check, GTK_TYPE_LABEL).front())));
  }
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"../x", "R&D <b>", long_name, "tab\there"}));
  std::string suggested;
  const std::filesystem::path target = dir_.path() / "out" / "saved.bin";
  std::filesystem::create_directories(target.parent_path());
  set_save_file_chooser([&](GtkWidget*, files::FileKind kind, std::optional<std::filesystem::path>,
                            std::string name) -> task::Task<std::optional<std::filesystem::path>> {
    EXPECT_EQ(kind, files::FileKind::Any);
    suggested = name;
    co_return target;
  });
  auto extract_of = [&](const std::string& name) -> GtkWidget* {
    for (const Row& r : rows(page)) {
      if (r.name == name) return r.extract;
    }
    return nullptr;
  };
  // A path in the name: only its last part is suggested.
  ASSERT_NE(extract_of("../x"), nullptr);
  g_signal_emit_by_name(extract_of("../x"), "clicked");
  ASSERT_TRUE(pump_until([&] { return !status_text(page).empty(); }));
  EXPECT_EQ(suggested, "x");
  {
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "dots");
  }
  gtk_widget_set_visible(status_of(page), FALSE);
  GtkWidget* extract = extract_of("R&D <b>");
  ASSERT_NE(extract, nullptr);
  g_signal_emit_by_name(extract, "clicked");
  ASSERT_TRUE(pump_until([&] { return !status_text(page).empty(); }));
  EXPECT_EQ(status_text(page), "Saved as “saved.bin”.");
  EXPECT_EQ(suggested, "R&D <b>");
  std::ifstream in(target, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(written, "R&D <b>-data");

  // The document protected with a password and reloaded with it: the list
  // is read through a decrypted copy, and extracting asks nothing.
  auto locked = protect::protect(bytes(), SecretString("pw"), std::nullopt);
  ASSERT_TRUE(locked);
  auto reloaded = run_task(
      document::reload_with(v, std::make_shared<const Bytes>(*locked), SecretString("pw")));
  ASSERT_TRUE(reloaded && *reloaded);
  ASSERT_TRUE(listed(page, 4));
  std::filesystem::remove(target);
  extract = extract_of("R&D <b>");
  ASSERT_NE(extract, nullptr);
  gtk_widget_set_visible(status_of(page), FALSE);
  g_signal_emit_by_name(extract, "clicked");
  ASSERT_TRUE(pump_until([&] { return !status_text(page).empty(); }));
  EXPECT_EQ(showing_dialog(), nullptr);
  EXPECT_EQ(status_text(page), "Saved as “saved.bin”.");
  std::ifstream again(target, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), "R&D <b>-data");
  EXPECT_TRUE(v->password.has_value());  // only a copy was decrypted
}

// Ten thousand files: the list shows the first 4096 and says of how many;
// one of them ticked and removed goes, the 9,999 others stay.
TEST_F(AttachmentsTab, ManyFilesListTheFirstAndRemoveOne) {
  std::vector<std::string> names;
  for (int i = 0; i < 10'000; ++i) names.push_back("f" + std::to_string(10'000 + i) + ".txt");
  const ViewPtr v = open(carrying(names));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "add-attachments");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(pump_until(
      [&] {
        return !rows(page).empty() &&
               has_label(page,
                         "This PDF carries 10000 files inside; the list shows the first 4096:");
      },
      std::chrono::seconds(60)));
  GtkWidget* first = row_check(page, "f10000.txt");
  ASSERT_NE(first, nullptr);
  gtk_check_button_set_active(GTK_CHECK_BUTTON(first), TRUE);
  EXPECT_EQ(label_of(remove_button(page)), "Remove the checked ones (1)");
  EXPECT_EQ(run_to_status(v, page, remove_button(page)), "1 file removed from the PDF.");
  EXPECT_TRUE(gtk_widget_has_css_class(status_of(page), "zv-success"));
  EXPECT_TRUE(has_label(page, "Removed: f10000.txt"));
  EXPECT_TRUE(pump_until(
      [&] {
        return has_label(page,
                         "This PDF carries 9999 files inside; the list shows the first 4096:") &&
               !rows(page).empty() && row_check(page, "f10000.txt") == nullptr;
      },
      std::chrono::seconds(60)));
  const std::string detached = run_command("pdfdetach -list " + write_temp(bytes())).output;
  EXPECT_NE(detached.find("9999 embedded files"), std::string::npos) << detached.substr(0, 200);
  EXPECT_EQ(detached.find("f10000.txt"), std::string::npos);
  EXPECT_NE(detached.find("f19999.txt"), std::string::npos);
}

// More files than a removal reads (50,001 in one node): the legend says
// there are more than it counted, and removing a listed one is refused with
// the reason, the document left as it is.
TEST_F(AttachmentsTab, TooManyFilesToRewriteAreRefusedWithTheReason) {
  auto raw = raw_pages({RawPage()}, "/Names << /EmbeddedFiles 20 0 R >>");
  std::string names;
  for (int i = 0; i < 50'001; ++i) names += "(g" + std::to_string(10'000 + i) + ") 21 0 R ";
  raw.object(20, "<< /Names [" + names + "] >>");
  raw.object(21, "<< /Type /Filespec /F (g) >>");
  const ViewPtr v = open(raw.build());
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "add-attachments");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(pump_until(
      [&] {
        return !rows(page).empty() &&
               has_label(page,
                         "This PDF carries more than 50000 files inside; the list shows the "
                         "first 4096:");
      },
      std::chrono::seconds(60)));
  GtkWidget* first = row_check(page, "g10000");
  ASSERT_NE(first, nullptr);
  gtk_check_button_set_active(GTK_CHECK_BUTTON(first), TRUE);
  const std::size_t entries = v->history.entries.size();
  EXPECT_EQ(run_to_status(v, page, remove_button(page)),
            "This PDF’s list of attached files has more than 50000 entries or is nested too "
            "deeply: rewriting it would lose files, so nothing was changed.");
  EXPECT_TRUE(gtk_widget_has_css_class(status_of(page), "zv-danger"));
  EXPECT_EQ(v->history.entries.size(), entries);
}

// A file's details longer than the sidebar is wide wrap onto a second line
// of the row: they take the row's width up to the extract button, however
// short the name above them, are measured two lines tall, drawn on two
// lines, and the row gives them that height.
TEST_F(AttachmentsTab, LongDetailsWrapInTheSidebar) {
  std::vector<NewAttachment> sheets;
  for (const char* name : {"q.xlsx", "quarterly figures.xlsx"}) {
    NewAttachment sheet;
    sheet.name = name;
    sheet.data.assign(300'000, 'x');
    sheet.mime_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    sheets.push_back(std::move(sheet));
  }
  auto made =
      add_attachments::add_attachments(simple_pdf(1), sheets, add_attachments::kMaxTotalBytes, 20);
  ASSERT_TRUE(made);
  const ViewPtr v = open(made->bytes);
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "add-attachments");
  ASSERT_TRUE(listed(page, 2));
  for (const Row& row : rows(page)) {
    GtkWidget* name = all_of(row.check, GTK_TYPE_LABEL).front();
    GtkWidget* details = all_of(row.check, GTK_TYPE_INSCRIPTION).front();
    ASSERT_TRUE(pump_until([&] {
      return gtk_widget_get_mapped(details) && gtk_widget_get_width(details) > 0 &&
             drawn_lines(name) == 1;
    })) << row.name;
    const int width = gtk_widget_get_width(details);
    EXPECT_LE(width, tools_panel::sidebar_width(1 << 20));  // the widest the sidebar gets
    graphene_rect_t texts{};
    graphene_rect_t extract{};
    GtkWidget* line = gtk_widget_get_parent(row.check);
    ASSERT_TRUE(gtk_widget_compute_bounds(details, line, &texts));
    ASSERT_TRUE(gtk_widget_compute_bounds(row.extract, line, &extract));
    // What the row's spacing leaves between them.
    EXPECT_GE(texts.origin.x + texts.size.width, extract.origin.x - 12)
        << row.name << ": details end at " << texts.origin.x + texts.size.width
        << ", the button starts at " << extract.origin.x;
    int one_line = 0;
    gtk_widget_measure(name, GTK_ORIENTATION_VERTICAL, -1, nullptr, &one_line, nullptr, nullptr);
    int natural = 0;
    gtk_widget_measure(details, GTK_ORIENTATION_VERTICAL, width, nullptr, &natural, nullptr,
                       nullptr);
    EXPECT_GE(natural, one_line * 3 / 2)
        << row.name << ": " << natural << " against a line of " << one_line;
    EXPECT_GE(gtk_widget_get_height(details), natural) << row.name;
    EXPECT_EQ(drawn_lines(details), 2U)
        << row.name << ": " << text_of(gtk_inscription_get_text(GTK_INSCRIPTION(details)));
  }
}

// Two ticked files removed while one of them had gone meanwhile: one is
// removed, the other reported missing, and the ticks end with the new list.
// Then ticks and the label follow a reload.
TEST_F(AttachmentsTab, RemovesTickedFilesAndFollowsReloads) {
  const ViewPtr v = open(carrying({"a.txt", "b.txt", "c.txt"}));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "add-attachments");
  ASSERT_TRUE(listed(page, 3));
  gtk_check_button_set_active(GTK_CHECK_BUTTON(row_check(page, "a.txt")), TRUE);
  gtk_check_button_set_active(GTK_CHECK_BUTTON(row_check(page, "b.txt")), TRUE);
  EXPECT_EQ(label_of(remove_button(page)), "Remove the checked ones (2)");
  EXPECT_TRUE(gtk_widget_get_sensitive(remove_button(page)));

  // b.txt goes behind the page's back; its list is held, so b stays ticked.
  hold_lists();
  auto without_b = add_attachments::remove_attachments(bytes(), {"b.txt"});
  ASSERT_TRUE(without_b);
  auto reloaded =
      run_task(document::reload_with(v, std::make_shared<const Bytes>(without_b->bytes), {}));
  ASSERT_TRUE(reloaded && *reloaded);
  EXPECT_EQ(ticked(page), 2U);
  EXPECT_EQ(run_to_status(v, page, remove_button(page)), "1 file removed from the PDF.");
  EXPECT_TRUE(has_label(page, "Removed: a.txt"));
  EXPECT_TRUE(has_label(page, "They were no longer in the document: b.txt"));
  release_lists();
  ASSERT_TRUE(listed(page, 1));
  EXPECT_EQ(ticked(page), 0U);
  EXPECT_EQ(label_of(remove_button(page)), "Remove the checked ones (0)");
  EXPECT_FALSE(gtk_widget_get_sensitive(remove_button(page)));
  const std::string detached = run_command("pdfdetach -list " + write_temp(bytes())).output;
  EXPECT_NE(detached.find("1 embedded files"), std::string::npos) << detached;
  EXPECT_NE(detached.find("c.txt"), std::string::npos) << detached;

  // Ticks follow a reload: two ticked, a new content without one of them.
  auto more = add_attachments::add_attachments(bytes(), {{.name = "d.txt", .data = {'d'}}},
                                               add_attachments::kMaxTotalBytes, 20);
  ASSERT_TRUE(more);
  auto again = run_task(document::reload_with(v, std::make_shared<const Bytes>(more->bytes), {}));
  ASSERT_TRUE(again && *again);
  ASSERT_TRUE(listed(page, 2));
  gtk_check_button_set_active(GTK_CHECK_BUTTON(row_check(page, "c.txt")), TRUE);
  gtk_check_button_set_active(GTK_CHECK_BUTTON(row_check(page, "d.txt")), TRUE);
  EXPECT_EQ(label_of(remove_button(page)), "Remove the checked ones (2)");
  auto without_c = add_attachments::remove_attachments(bytes(), {"c.txt"});
  ASSERT_TRUE(without_c);
  auto third =
      run_task(document::reload_with(v, std::make_shared<const Bytes>(without_c->bytes), {}));
  ASSERT_TRUE(third && *third);
  ASSERT_TRUE(listed(page, 1));
  EXPECT_TRUE(pump_until([&] { return ticked(page) == 1; }));
  EXPECT_EQ(label_of(remove_button(page)), "Remove the checked ones (1)");
  gtk_check_button_set_active(GTK_CHECK_BUTTON(row_check(page, "d.txt")), FALSE);
  EXPECT_EQ(label_of(remove_button(page)), "Remove the checked ones (0)");
  EXPECT_FALSE(gtk_widget_get_sensitive(remove_button(page)));
}

// A removal that finds none of its names leaves the document as it is; the
// list is taken again, so no row stays ticked and the button follows.
TEST_F(AttachmentsTab, NothingRemovedClearsTheTicks) {
  const ViewPtr v = open(carrying({"keep.txt", "other.txt"}));
  ASSERT_TRUE(v);
  GtkWidget* host = show(v, "add-attachments");
  ASSERT_NE(host, nullptr);
  // A second page on the same tab, whose record the test drives.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_box_append(GTK_BOX(host), box);
  const tools_panel::AttachmentsPagePtr record = tools_panel::attachments_page(box, v);
  ASSERT_TRUE(listed(box, 2));
  gtk_check_button_set_active(GTK_CHECK_BUTTON(row_check(box, "keep.txt")), TRUE);
  GtkWidget* remove = record->remove.button();
  EXPECT_EQ(label_of(remove), "Remove the checked ones (1)");
  EXPECT_TRUE(gtk_widget_get_sensitive(remove));

  const std::size_t entries = v->history.entries.size();
  GtkWidget* status = status_of(box);
  task::spawn(
      tools_panel::run_remove_attachments(v, record->remove, status, {"not-there.txt"}, record));
  ASSERT_TRUE(pump_until([&] { return !v->tool_running && gtk_widget_get_visible(status); }));
  EXPECT_EQ(status_text(box), i18n::tr("attachments.nothingRemoved"));
  EXPECT_TRUE(gtk_widget_has_css_class(status, "zv-success"));
  EXPECT_EQ(v->history.entries.size(), entries);
  EXPECT_TRUE(pump_until([&] { return ticked(box) == 0; }));
  EXPECT_TRUE(record->ticks.empty());
  EXPECT_EQ(label_of(remove), "Remove the checked ones (0)");
  EXPECT_FALSE(gtk_widget_get_sensitive(remove));
  EXPECT_EQ(rows(box).size(), 2U);
}

}  // namespace
}  // namespace zv::testing
