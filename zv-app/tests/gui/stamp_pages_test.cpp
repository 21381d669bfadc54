// The stamping, visual signature and password pages on real tabs: what
// their buttons allow and send, the signature preview under real drags, and
// the results checked outside our reader (pdftotext, pdftoppm, qpdf).
#include <adwaita.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "doc_tab.h"
#include "tool_page.h"
#include "zvapp/document/rail.h"
#include "zvapp/document/reload.h"
#include "zvapp/files/choosers.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/tools_panel/sidebar.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/i18n.h"
#include "zvtest/image_fixtures.h"

namespace zv::testing {
namespace {

// Blank letter pages, each with the given rotation.
Bytes blank_pages(const std::vector<long long>& rotations, std::optional<Encryption> locked = {}) {
  PdfBuilder builder;
  for (const long long r : rotations) builder.page(PageShape().rotated(r).drawing("q Q"));
  if (locked) builder.encrypt(*locked);
  return builder.build();
}

// The first operand of the last "cm" of a page's content: the cosine of the
// watermark's turn.
double last_turn_cosine(const Bytes& pdf, int page) {
  std::string all;
  for (const std::string& s : page_contents(pdf, page)) all += s + "\n";
  std::istringstream lines(all);
  std::string line;
  std::string last;
  while (std::getline(lines, line)) {
    if (line.size() > 3 && line.ends_with(" cm")) last = line;
  }
  std::istringstream numbers(last);
  double cosine = std::nan("");
  numbers >> cosine;
  return cosine;
}

// The page's dark pixels inside a rectangle, within 2 pixels of it (an
// image's edge may bleed), and in all (pdftoppm, 72 dpi).
struct Ink {
  int inside = 0;
  int near = 0;
  int all = 0;
};
Ink ink(const Bytes& pdf, int page, int x0, int y0, int x1, int y1) {
  const GrayImage image = render_gray(pdf, page);
  EXPECT_GT(image.width, 0);
  return {image.dark_pixels(x0, y0, x1, y1), image.dark_pixels(x0 - 2, y0 - 2, x1 + 2, y1 + 2),
          image.dark_pixels(0, 0, image.width, image.height)};
}

// Scrolls the sidebar that holds the tool page until the widget's centre
// is in the middle of the screen's height, each step laid out in a frame.
void bring_into_view(GtkWidget* page, GtkWidget* widget) {
  GtkWidget* scrolled = gtk_widget_get_ancestor(page, GTK_TYPE_SCROLLED_WINDOW);
  ASSERT_NE(scrolled, nullptr);
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
  for (int step = 0; step < 10; ++step) {
    wait_input_handled(true);
    const int y = centre_point(widget).second;
    if (std::abs(y - 500) < 50) return;
    gtk_adjustment_set_value(v, gtk_adjustment_get_value(v) + (y - 500));
  }
  ADD_FAILURE() << "the widget stays at " << centre_point(widget).second;
}

class StampPages : public ToolPage {
 protected:
  void SetUp() override {
    ToolPage::SetUp();
    set_open_files_chooser([this](GtkWidget*, files::FileKind kind, bool) {
      kinds_.push_back(kind);
      return answer(next_image_);
    });
  }
  void TearDown() override {
    set_open_files_chooser({});
    ToolPage::TearDown();
  }

  static bool sensitive(GtkWidget* page) { return gtk_widget_get_sensitive(apply_of(page)); }

  // The signature page's image chooser answers with this file.
  void pick(GtkWidget* page, const Bytes& image, const std::string& name) {
    next_image_ = write_pdf(name, image);  // any bytes, despite the name
    GtkWidget* chooser = first_with_class(page, GTK_TYPE_BUTTON, "zv-link");
    const std::size_t asked = kinds_.size();
    g_signal_emit_by_name(chooser, "clicked");
    ASSERT_TRUE(pump_until([&] { return kinds_.size() == asked + 1 && sensitive(page); }));
    EXPECT_EQ(kinds_.back(), files::FileKind::Images);
    settle();
  }

  // Where a picture of the signature page's preview sits in the preview,
  // its border included.
  struct Placed {
    int x = 0, y = 0, width = 0, height = 0;
  };
  static Placed placed(GtkWidget* picture) {
    GtkAllocation a;
    gtk_widget_get_allocation(picture, &a);
    return {a.x, a.y, a.width, a.height};
  }
  // Waits until the picture is laid out at the size it asked for.
  static bool laid_out(GtkWidget* picture) {
    int w = 0;
    int h = 0;
    const bool ok = pump_until([&] {
      gtk_widget_get_size_request(picture, &w, &h);
      return placed(picture).width == w && placed(picture).height == h;
    });
    if (!ok) {
      ADD_FAILURE() << "asked " << w << "x" << h << ", got " << placed(picture).width << "x"
                    << placed(picture).height;
    }
    return ok;
  }

  // A real drag of the signature rectangle by (dx, dy) pixels; waits until
  // the rectangle is laid out where the drag left it.
  static void drag_rect(GtkWidget* page, GtkWidget* rect, int dx, int dy) {
    bring_into_view(page, rect);
    // Where the rectangle stays for a frame: the sidebar may still scroll
    // after a run moved the focus.
    std::pair<int, int> still = centre_point(rect);
    for (int frame = 0; frame < 20; ++frame) {
      wait_input_handled(true);
      const std::pair<int, int> now = centre_point(rect);
      if (frame >= 2 && now == still) break;
      still = now;
    }
    const auto [x, y] = still;
    std::string args = "mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1";
    for (int i = 1; i <= 4; ++i) {
      args += " mousemove " + std::to_string(x + dx * i / 4) + " " + std::to_string(y + dy * i / 4);
    }
    ASSERT_TRUE(xdotool(args + " mouseup 1"));
    // Laid out where the drag left it: the same place two frames running.
    Placed last = placed(rect);
    for (int frame = 0; frame < 20; ++frame) {
      wait_input_handled(true);
      const Placed now = placed(rect);
      if (frame >= 2 && now.x == last.x && now.y == last.y && now.width == last.width) break;
      last = now;
    }
    ASSERT_TRUE(laid_out(rect));
  }

  static task::Task<std::vector<std::filesystem::path>> answer(
      std::optional<std::filesystem::path> path) {
    std::vector<std::filesystem::path> paths;
    if (path) paths.push_back(*path);
    co_return paths;
  }

  std::optional<std::filesystem::path> next_image_;
  std::vector<files::FileKind> kinds_;
};

// The three stamping pages: when their buttons start, what they send, and
// the pages they stamp.
TEST_F(StampPages, Stamping) {
  const ViewPtr v = open(simple_pdf(3));
  ASSERT_TRUE(v);

  // Page numbers: sensitive at first, cleared insensitive, one space counts
  // and is sent.
  GtkWidget* page = show(v, "page-numbers");
  GtkWidget* entry = all_of(page, GTK_TYPE_ENTRY)[0];
  EXPECT_TRUE(sensitive(page));
  EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(all_of(page, GTK_TYPE_DROP_DOWN)[0])), 5U);
  type(entry, "");
  EXPECT_FALSE(sensitive(page));
  type(entry, " ");
  EXPECT_TRUE(sensitive(page));
  std::size_t before = v->history.entries.size();
  EXPECT_EQ(press(v, page), "Page numbering applied.");
  EXPECT_EQ(v->history.entries.size(), before + 1);
  for (int n = 1; n <= 3; ++n) {
    // Only the page's own line: the space drew nothing to read.
    EXPECT_EQ(pdftotext(current(v), n).output.find("/"), std::string::npos) << n;
  }

  // Header and footer: insensitive until an entry holds text; pages 1 and 3
  // selected get the footer, page 2 not.
  page = show(v, "header-footer");
  std::vector<GtkWidget*> bands = all_of(page, GTK_TYPE_ENTRY);
  ASSERT_EQ(bands.size(), 2U);
  EXPECT_FALSE(sensitive(page));
  type(bands[1], "Footnote");
  EXPECT_TRUE(sensitive(page));
  document::select_pages(*v, std::vector<std::uint32_t>{0, 2});
  EXPECT_EQ(press(v, page), "Header/footer applied.");
  for (const auto& [n, stamped] : {std::pair{1, true}, {2, false}, {3, true}}) {
    const std::string words =
        pdftotext(current(v), "-f " + std::to_string(n) + " -l " + std::to_string(n)).output;
    EXPECT_EQ(words.find("Footnote") != std::string::npos, stamped) << n << ": " << words;
  }
  document::select_pages(*v, std::vector<std::uint32_t>{});

  // Watermark: the angle row shows only while ticked, and the angle goes
  // only then (unticked, the tool's own 45°).
  page = show(v, "watermark");
  GtkWidget* custom = all_of(page, GTK_TYPE_CHECK_BUTTON)[0];
  std::vector<GtkWidget*> spins = all_of(page, GTK_TYPE_SPIN_BUTTON);
  ASSERT_EQ(spins.size(), 2U);
  GtkWidget* angle = spins[1];
  EXPECT_FALSE(gtk_widget_get_visible(gtk_widget_get_parent(angle)));
  gtk_check_button_set_active(GTK_CHECK_BUTTON(custom), TRUE);
  EXPECT_TRUE(gtk_widget_get_visible(gtk_widget_get_parent(angle)));
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(angle), 0);
  struct Case {
    bool ticked;
    double cosine;
  };
  for (const Case c : {Case{false, std::cos(M_PI / 4)}, Case{true, 1.0}}) {
    gtk_check_button_set_active(GTK_CHECK_BUTTON(custom), c.ticked);
    EXPECT_EQ(gtk_widget_get_visible(gtk_widget_get_parent(angle)), c.ticked);
    EXPECT_EQ(press(v, page), "Watermark applied.");
    EXPECT_NEAR(last_turn_cosine(current(v), 1), c.cosine, 1e-3) << c.ticked;
  }
  EXPECT_EQ(qpdf_check(current(v)).status, 0);
}

// The signature page on three pages: the stepper, the rotation notice, the
// image's proportions and the slider, real drags past each edge, and where
// the ink lands.
TEST_F(StampPages, Signature) {
  const ViewPtr v = open(blank_pages({0, 90, 270}));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "sign");
  ASSERT_NE(page, nullptr);
  GtkWidget* stepper = all_of(page, GTK_TYPE_SPIN_BUTTON)[0];
  GtkWidget* row = gtk_widget_get_parent(stepper);
  EXPECT_TRUE(gtk_widget_get_visible(row));
  EXPECT_EQ(text_of(gtk_label_get_text(GTK_LABEL(gtk_widget_get_first_child(row)))), "Page 1 of 3");
  double low = 0;
  double high = 0;
  gtk_spin_button_get_range(GTK_SPIN_BUTTON(stepper), &low, &high);
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 3);
  EXPECT_FALSE(sensitive(page));

  // A turned page needs no notice: the image lands upright as shown.
  GtkWidget* rect = first_with_class(page, GTK_TYPE_PICTURE, "zv-sign-rect");
  const std::size_t labels = all_of(page, GTK_TYPE_LABEL).size();
  for (const int n : {2, 3, 1}) {
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(stepper), n);
    settle();
    EXPECT_EQ(all_of(page, GTK_TYPE_LABEL).size(), labels) << n;
    for (GtkWidget* l : all_of(page, GTK_TYPE_LABEL)) {
      EXPECT_EQ(label(l).find("rotated"), std::string::npos) << n << ": " << label(l);
    }
  }

  // A 1000 × 250 image: 180 × 45 points; the slider at 400: 400 × 100.
  pick(page, make_png(solid_image(1000, 250, {0, 0, 0})), "R&D.png");
  EXPECT_NE(gtk_picture_get_paintable(GTK_PICTURE(rect)), nullptr);
  const double k = 220.0 / 792.0;
  ASSERT_TRUE(laid_out(rect));
  EXPECT_NEAR(placed(rect).width, 180 * k, 1);
  EXPECT_NEAR(placed(rect).height, 45 * k, 1);
  GtkWidget* slider = all_of(page, GTK_TYPE_SCALE)[0];
  // The slider's top follows the page: Letter, 612.
  EXPECT_EQ(gtk_adjustment_get_upper(gtk_range_get_adjustment(GTK_RANGE(slider))), 612);
  gtk_range_set_value(GTK_RANGE(slider), 400);
  ASSERT_TRUE(laid_out(rect));
  EXPECT_NEAR(placed(rect).width, 400 * k, 1);
  EXPECT_NEAR(placed(rect).height, 100 * k, 1);
  GtkWidget* label = first_with_class(page, GTK_TYPE_BUTTON, "zv-link");
  EXPECT_EQ(text_of(gtk_button_get_label(GTK_BUTTON(label))), "Change the image…");

  // Real drags past each edge stop flush with it; after each pair the stamp
  // lands in that corner of the page.
  GtkWidget* sheet = first_with_class(page, GTK_TYPE_PICTURE, "zv-sign-page");
  ASSERT_TRUE(laid_out(sheet));
  bring_into_view(page, gtk_widget_get_parent(sheet));
  const Placed paper = placed(sheet);
  auto drag_by = [&](int dx, int dy) { drag_rect(page, rect, dx, dy); };
  struct Corner {
    int dx1, dy1, dx2, dy2;
    int ink_x0, ink_y0;  // the stamp's top-left corner on the 612 × 792 render
  };
  int earlier = 0;
  for (const Corner c : {Corner{400, 0, 0, -400, 212, 0}, Corner{-400, 0, 0, 400, 0, 692}}) {
    drag_by(c.dx1, c.dy1);
    const Placed across = placed(rect);
    if (c.dx1 > 0) {
      EXPECT_NEAR(across.x + across.width, paper.x + paper.width, 1.5);
    } else {
      EXPECT_NEAR(across.x, paper.x, 1.5);
    }
    drag_by(c.dx2, c.dy2);
    const Placed down = placed(rect);
    if (c.dy2 < 0) {
      EXPECT_NEAR(down.y, 0, 1.5);
    } else {
      EXPECT_NEAR(down.y + down.height, paper.height, 1.5);
    }
    EXPECT_EQ(press(v, page), i18n::fill_placeholders(i18n::tr("sign.success"), {1}));
    const Ink found = ink(current(v), 1, c.ink_x0, c.ink_y0, c.ink_x0 + 400, c.ink_y0 + 100);
    EXPECT_GT(found.inside, 400 * 100 * 9 / 10);
    // Nothing but this stamp and the ones before.
    EXPECT_EQ(found.all, earlier + found.near) << c.ink_x0 << "," << c.ink_y0;
    earlier += found.near;
  }
  {
    // The wheel over the preview scrolls the sidebar.
    bring_into_view(page, rect);
    GtkAdjustment* sidebar = gtk_scrolled_window_get_vadjustment(
        GTK_SCROLLED_WINDOW(gtk_widget_get_ancestor(page, GTK_TYPE_SCROLLED_WINDOW)));
    const double before = gtk_adjustment_get_value(sidebar);
    const auto [x, y] = centre_point(gtk_widget_get_parent(sheet));
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 5"));
    EXPECT_TRUE(pump_until([&] { return gtk_adjustment_get_value(sidebar) > before; }));
  }
  // Both stamps, and nothing else, on page 1.
  EXPECT_EQ(pdfimages_list(current(v)).size(), 2U);
}

// The rectangle dragged into a corner of a cropped page, a turned page and a
// turned cropped page: the saved result, shown with its crop box, has the
// image exactly where the preview showed the rectangle, upright (its black
// half on the left) and nothing anywhere else.
TEST_F(StampPages, SignatureWhereThePreviewShowsIt) {
  const Box crop{100, 150, 450, 700};
  const ViewPtr v = open(PdfBuilder()
                             .page(PageShape().crop(crop).drawing("q Q"))
                             .page(PageShape().rotated(90).drawing("q Q"))
                             .page(PageShape().crop(crop).rotated(270).drawing("q Q"))
                             .build());
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "sign");
  GtkWidget* stepper = all_of(page, GTK_TYPE_SPIN_BUTTON)[0];
  GtkWidget* rect = first_with_class(page, GTK_TYPE_PICTURE, "zv-sign-rect");
  GtkWidget* sheet = first_with_class(page, GTK_TYPE_PICTURE, "zv-sign-page");
  pick(page, make_png(split_image(1000, 250, {0, 0, 0}, {110, 110, 110})), "sig.png");
  struct Case {
    int page;
    int shown_width, shown_height;  // points
    int dx, dy;                     // the drag, towards a corner
  };
  // Each drag goes past two edges, so that the rectangle stops in a corner.
  const Case cases[] = {
      {1, 350, 550, 400, -400}, {2, 792, 612, -400, 400}, {3, 550, 350, 400, 400}};
  for (const Case& c : cases) {
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(stepper), c.page);
    ASSERT_TRUE(laid_out(sheet)) << c.page;
    drag_rect(page, rect, c.dx, 0);
    drag_rect(page, rect, 0, c.dy);
    // The preview: flush with the two edges dragged past.
    const Placed paper = placed(sheet);
    const Placed r = placed(rect);
    if (c.dx > 0) {
      EXPECT_NEAR(r.x + r.width, paper.x + paper.width, 1.5) << c.page;
    } else {
      EXPECT_NEAR(r.x, paper.x, 1.5) << c.page;
    }
    if (c.dy < 0) {
      EXPECT_NEAR(r.y, paper.y, 1.5) << c.page;
    } else {
      EXPECT_NEAR(r.y + r.height, paper.y + paper.height, 1.5) << c.page;
    }
    EXPECT_EQ(press(v, page), i18n::fill_placeholders(i18n::tr("sign.success"), {c.page}));

    // The result at one pixel a point, as viewers show the page: 180 × 45
    // points in the same corner.
    const Raster shown = render_crop_box(current(v), c.page, 72);
    ASSERT_EQ(shown.width, c.shown_width) << c.page;
    ASSERT_EQ(shown.height, c.shown_height) << c.page;
    const int x0 = c.dx > 0 ? c.shown_width - 180 : 0;
    const int y0 = c.dy < 0 ? 0 : c.shown_height - 45;
    auto dark = [&](int x, int y) { return shown.at(x, y)[0] < 160; };
    auto black = [&](int x, int y) { return shown.at(x, y)[0] < 40; };
    // An image's edge may bleed into the next pixel.
    auto within = [&](int x, int y, int margin) {
      return x >= x0 - margin && x < x0 + 180 + margin && y >= y0 - margin && y < y0 + 45 + margin;
    };
    int inside = 0, outside = 0, black_left = 0, black_right = 0;
    for (int y = 0; y < shown.height; ++y) {
      for (int x = 0; x < shown.width; ++x) {
        if (!dark(x, y)) continue;
        if (within(x, y, 0)) ++inside;
        if (!within(x, y, 2)) ++outside;
        if (within(x, y, 0) && black(x, y) && x < x0 + 88) ++black_left;
        if (within(x, y, 2) && black(x, y) && x >= x0 + 92) ++black_right;
      }
    }
    EXPECT_GT(inside, 180 * 45 * 95 / 100) << c.page;
    EXPECT_EQ(outside, 0) << c.page;
    EXPECT_GT(black_left, 88 * 45 * 9 / 10) << c.page;
    EXPECT_EQ(black_right, 0) << c.page;
  }
}

// Pages and images that would push the preview out of its 250 × 220: a
// 1 × 1 pt page (scale 220) and a 1 × 100 px image on A4. The preview keeps
// its size and the rectangle stays inside; the process lives.
TEST_F(StampPages, PreviewKeepsItsSize) {
  struct Case {
    const char* name;
    Box media;
    int image_width, image_height;
  };
  const Case cases[] = {
      {"1 x 1 pt page", Box{0, 0, 1, 1}, 1000, 250},
      {"1 x 100 px image on A4", Box{0, 0, 595.28, 841.89}, 1, 100},
  };
  for (const Case& c : cases) {
    const ViewPtr v = open(PdfBuilder().page(PageShape().media(c.media).drawing("q Q")).build(),
                           std::string(c.name) + ".pdf");
    ASSERT_TRUE(v) << c.name;
    GtkWidget* page = show(v, "sign");
    GtkWidget* rect = first_with_class(page, GTK_TYPE_PICTURE, "zv-sign-rect");
    GtkWidget* preview = gtk_widget_get_parent(rect);
    pick(page, make_png(solid_image(c.image_width, c.image_height, {0, 0, 0})), "sig.png");
    ASSERT_TRUE(laid_out(rect)) << c.name;
    EXPECT_EQ(gtk_widget_get_width(preview), 250) << c.name;
    EXPECT_EQ(gtk_widget_get_height(preview), 220) << c.name;
    const Placed r = placed(rect);
    EXPECT_GE(r.x, 0) << c.name;
    EXPECT_GE(r.y, 0) << c.name;
    EXPECT_LE(r.x + r.width, 250) << c.name;
    EXPECT_LE(r.y + r.height, 220) << c.name;
  }
}

// A PNG whose header declares 20,000 × 20,000 pixels: nothing is decoded
// (no texture, memory flat), the button is sensitive, and the stamp reports
// the core's refusal.
TEST_F(StampPages, AnImageTooLargeIsNotDecoded) {
  const ViewPtr v = open(blank_pages({0}));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "sign");
  GtkWidget* rect = first_with_class(page, GTK_TYPE_PICTURE, "zv-sign-rect");
  // One page: no page row.
  EXPECT_FALSE(
      gtk_widget_get_visible(gtk_widget_get_parent(all_of(page, GTK_TYPE_SPIN_BUTTON)[0])));
  auto resident_kib = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return 0L;
  };
  const long before = resident_kib();
  pick(page, PngShape{.width = 20000, .height = 20000, .write_idat = false}.build(), "huge.png");
  EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(rect)), nullptr);
  EXPECT_TRUE(sensitive(page));
  EXPECT_LT(resident_kib() - before, 100 * 1024);
  const std::size_t entries = v->history.entries.size();
  // The image's own text, with the limit it passed: no damaged PDF.
  EXPECT_EQ(press(v, page), "The image is too large (limit: 80 megapixels).");
  EXPECT_EQ(v->history.entries.size(), entries);
}

// A user-password document whose page 1 is turned 90°, opened with its
// password: the stamp takes the turn of the bytes it stamps (the page could
// not read the encrypted ones), so the ink lands inside the rectangle as
// shown.
TEST_F(StampPages, ASignatureOnAProtectedTurnedPage) {
  const ViewPtr v = open_protected(
      blank_pages({90},
                  Encryption{.user_password = "pw", .owner_password = "owner", .revision = 4}),
      "pw");
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "sign");
  pick(page, make_png(solid_image(1000, 250, {0, 0, 0})), "sig.png");
  g_signal_emit_by_name(apply_of(page), "clicked");
  AdwMessageDialog* question = wait_for_dialog();
  ASSERT_NE(question, nullptr);
  adw_message_dialog_response(question, "remove");
  ASSERT_TRUE(
      pump_until([&] { return !v->tool_running && idle(page) && !status_text(page).empty(); },
                 std::chrono::seconds(60)));
  EXPECT_EQ(status_text(page), i18n::fill_placeholders(i18n::tr("sign.success"), {1}));
  // Displayed 792 × 612: the rectangle at (60, 60) from the bottom-left,
  // 180 × 45.
  const Ink found = ink(current(v), 1, 60, 612 - 60 - 45, 60 + 180, 612 - 60);
  EXPECT_GT(found.inside, 180 * 45 * 9 / 10);
  EXPECT_EQ(found.all, found.near);
}

// The password pages: an owner password alone does not start; the fields
// are empty after every press, a failed one too; protect, then unlock with
// a wrong and the right password.
TEST_F(StampPages, Passwords) {
  const ViewPtr v = open(simple_pdf(2));
  ASSERT_TRUE(v);
  GtkWidget* page = show(v, "protect");
  std::vector<GtkWidget*> fields = all_of(page, GTK_TYPE_PASSWORD_ENTRY);
  ASSERT_EQ(fields.size(), 2U);
  GtkWidget* user = fields[0];
  GtkWidget* owner = fields[1];
  EXPECT_FALSE(sensitive(page));
  type(owner, "owner-1");
  EXPECT_FALSE(sensitive(page));

  // A run that fails (the document reloaded under it): both fields empty.
  type(user, "user-1");
  EXPECT_TRUE(sensitive(page));
  seam::hold_change_results(true);
  const std::uint64_t runs = seam::changes_started();
  g_signal_emit_by_name(apply_of(page), "clicked");
  ASSERT_TRUE(pump_until([&] { return seam::changes_started() == runs + 1; }));
  EXPECT_EQ(entry_text(user), "");
  EXPECT_EQ(entry_text(owner), "");
  EXPECT_FALSE(sensitive(page));
  auto reloaded = run_task(document::reload_with(v, history::current_bytes(v->history), {}));
  ASSERT_TRUE(reloaded && *reloaded);
  seam::hold_change_results(false);
  ASSERT_TRUE(pump_until([&] { return idle(page) && !status_text(page).empty(); }));
  EXPECT_EQ(status_text(page), i18n::tr("doc.staleResult"));
  EXPECT_FALSE(v->password.has_value());

  type(user, "user-1");
  type(owner, "owner-1");
  EXPECT_EQ(press(v, page), "PDF password-protected.");
  EXPECT_EQ(entry_text(user), "");
  EXPECT_EQ(entry_text(owner), "");
  const std::string locked = write_temp(current(v));
  for (const auto& [password, kind] :
       {std::pair{"user-1", "user password"}, {"owner-1", "owner password"}}) {
    const std::string shown =
        run_command(std::string("qpdf --show-encryption --password=") + password + " " + locked)
            .output;
    EXPECT_NE(shown.find(std::string("Supplied password is ") + kind), std::string::npos) << shown;
  }

  page = show(v, "unlock");
  GtkWidget* entry = all_of(page, GTK_TYPE_PASSWORD_ENTRY)[0];
  struct Try {
    const char* password;
    std::string status;
    bool encrypted;
  };
  for (const Try& t : {Try{"wrong", std::string(i18n::tr("password.wrong")), true},
                       Try{"user-1", "PDF unlocked.", false}}) {
    type(entry, t.password);
    EXPECT_EQ(press(v, page), t.status);
    EXPECT_EQ(entry_text(entry), "");
    EXPECT_FALSE(sensitive(page));
    const std::string shown =
        run_command("qpdf --show-encryption " + write_temp(current(v)) + " --password=user-1")
            .output;
    EXPECT_EQ(shown.find("File is not encrypted") == std::string::npos, t.encrypted) << shown;
  }
  EXPECT_EQ(showing_dialog(), nullptr);
}

}  // namespace
}  // namespace zv::testing
