// Filling a form on a real tab with annotate mode off, by real clicks and
// typing: checkboxes and radio buttons, choice lists whose option texts are
// never markup, text and password editors (Escape discards), and fields that
// are never edited here passing the click on to links. Values are read back
// with qpdf, appearances with pdftoppm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc_tab.h"
#include "zvapp/document/form_edit.h"
#include "zvapp/document/view.h"
#include "zvtest/form_fixtures.h"

namespace zv::annot {
namespace {

using namespace zv::testing;

constexpr float kPageHeight = 400;

// A rectangle given in page view coordinates (top-left, y down) as PDF
// source.
std::string rect(float x, float top, float w, float h) {
  auto n = [](float v) { return std::to_string(static_cast<int>(v)); };
  return "/Rect [" + n(x) + " " + n(kPageHeight - top - h) + " " + n(x + w) + " " +
         n(kPageHeight - top) + "]";
}

struct Spot {
  float x, y, w, h;
  float cx() const { return x + w / 2; }
  float cy() const { return y + h / 2; }
};
constexpr Spot kName{20, 20, 180, 20};
constexpr Spot kNotes{20, 50, 180, 50};
constexpr Spot kPin{220, 20, 160, 20};
constexpr Spot kAgree{20, 120, 20, 20};
constexpr Spot kRed{60, 120, 20, 20};
constexpr Spot kBlue{100, 120, 20, 20};
constexpr Spot kFruit{20, 160, 180, 20};
constexpr Spot kSize{220, 160, 160, 50};
constexpr Spot kId{20, 230, 180, 20};
constexpr Spot kGo{220, 230, 160, 20};

std::string rect_of(const Spot& s) {
  return rect(s.x, s.y, s.w, s.h);
}

// Every kind of field on page 1 of two 400 x 400 pages; links to page 2
// lie under the read-only field and the push button.
Bytes form_pdf() {
  testing::FormPdf form(2, testing::Box{0, 0, 400, kPageHeight});
  form.stream(90, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 1 rg 2 2 16 16 re f");
  form.stream(91, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
  form.field(100, "/T (name) /FT /Tx /V (old) " + rect_of(kName));
  form.field(101, "/T (notes) /FT /Tx /Ff 4096 " + rect_of(kNotes));
  form.field(102, "/T (pin) /FT /Tx /Ff 8192 /MaxLen 4 " + rect_of(kPin));
  form.field(103, "/T (agree) /FT /Btn /V /Off /AS /Off " + rect_of(kAgree) + " " +
                      testing::button_appearance("Yes", 90, 91));
  form.object(104, "<< /T (colour) /FT /Btn /Ff 49152 /V /red /Kids [105 0 R 106 0 R] >>", true);
  form.widget(105, "/Parent 104 0 R /AS /red " + rect_of(kRed) + " " +
                       testing::button_appearance("red", 90, 91));
  form.widget(106, "/Parent 104 0 R /AS /Off " + rect_of(kBlue) + " " +
                       testing::button_appearance("blue", 90, 91));
  form.field(107, "/T (fruit) /FT /Ch /Ff 131072 /V (R&D) /Opt [(R&D) (<b>x</b>) (a<b)] " +
                      rect_of(kFruit));
  form.field(108, "/T (size) /FT /Ch /V (s) /Opt [[(s) (Small)] [(l) (Large)]] " + rect_of(kSize));
  form.field(109, "/T (id) /FT /Tx /Ff 1 /V (42) " + rect_of(kId));
  form.field(110, "/T (go) /FT /Btn /Ff 65536 " + rect_of(kGo));
  for (auto [n, s] : {std::pair{111u, kId}, std::pair{112u, kGo}}) {
    form.object(n, "<< /Type /Annot /Subtype /Link /Border [0 0 0] " + rect_of(s) +
                       " /A << /S /GoTo /D [12 0 R /Fit] >> >>");
    form.annot(1, n);
  }
  return form.build();
}

class Forms : public testing::DocTab {
 protected:
  void SetUp() override {
    DocTab::SetUp();
    ASSERT_NO_FATAL_FAILURE(open_laid_out(form_pdf(), 2));
    ASSERT_EQ(view_->annotation_mode.fields.size(), 9u);
  }
  void click_at(const Spot& s) { click(0, s.cx(), s.cy()); }
  // The field editors on the canvas (its context menu is no editor).
  std::vector<GtkWidget*> editors() {
    std::vector<GtkWidget*> out;
    for (GtkWidget* c = gtk_widget_get_first_child(view_->canvas); c;
         c = gtk_widget_get_next_sibling(c)) {
      if (GTK_IS_POPOVER(c) && !GTK_IS_POPOVER_MENU(c)) out.push_back(c);
    }
    return out;
  }
  // The editor the canvas shows, if any.
  GtkWidget* popover() {
    for (GtkWidget* c : editors()) {
      if (gtk_widget_get_visible(c)) return c;
    }
    return nullptr;
  }
  // Shown, with the keyboard focus moved into it, so keys typed next reach
  // it.
  GtkWidget* wait_popover() {
    GtkWidget* p = nullptr;
    EXPECT_TRUE(pump_until([&] {
      if ((p = popover()) == nullptr || !gtk_widget_get_mapped(p)) return false;
      GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(p));
      return focus != nullptr && gtk_widget_is_ancestor(focus, p);
    }));
    wait_input_handled(false);
    return p;
  }
  // Closed editors leave the canvas.
  bool popover_gone() {
    return pump_until([&] { return editors().empty(); });
  }
  std::string value(const char* name) { return text_value(QpdfJson(bytes()).field_value(name)); }
  static std::vector<GtkWidget*> rows(GtkWidget* popover) {
    std::vector<GtkWidget*> out;
    collect_widgets(popover, ADW_TYPE_ACTION_ROW, out);
    return out;
  }
};

TEST_F(Forms, CheckboxOnAndOffRadioOnlyWhenItChanges) {
  const auto off = testing::render_gray(bytes(), 1);
  auto before = mark();
  click_at(kAgree);
  ASSERT_TRUE(wait_change(before));
  EXPECT_EQ(value("agree"), "/Yes");
  // The regenerated state shows where the layout puts the box.
  const auto on = testing::render_gray(bytes(), 1);
  EXPECT_EQ(off.dark_pixels(22, 122, 38, 138), 0);
  EXPECT_GT(on.dark_pixels(22, 122, 38, 138), 100);
  before = mark();
  click_at(kAgree);
  ASSERT_TRUE(wait_change(before));
  EXPECT_EQ(value("agree"), "/Off");

  // The radio button that is already on writes nothing; the other one does.
  before = mark();
  click_at(kRed);
  EXPECT_TRUE(no_change(before));
  click_at(kBlue);
  ASSERT_TRUE(wait_change(before));
  EXPECT_EQ(value("colour"), "/blue");

  // With annotate mode on a click never edits a field.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(view_->annotate_toggle), TRUE);
  settle();
  before = mark();
  click_at(kAgree);
  click_at(kName);
  EXPECT_TRUE(no_change(before));
  EXPECT_EQ(popover(), nullptr);
}

TEST_F(Forms, ChoiceTextsAreShownAsWrittenAndAChoiceIsWritten) {
  click_at(kFruit);
  GtkWidget* pop = wait_popover();
  ASSERT_NE(pop, nullptr);
  auto list = rows(pop);
  ASSERT_EQ(list.size(), 3u);
  const char* expected[] = {"R&D", "<b>x</b>", "a<b"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_FALSE(adw_preferences_row_get_use_markup(ADW_PREFERENCES_ROW(list[i])));
    EXPECT_EQ(text_of(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(list[i]))), expected[i]);
    // What the row's title label shows.
    std::vector<GtkWidget*> labels;
    collect_widgets(list[i], GTK_TYPE_LABEL, labels);
    bool shown = false;
    for (GtkWidget* l : labels) {
      shown = shown || (text_of(gtk_label_get_text(GTK_LABEL(l))) == expected[i] &&
                        !gtk_label_get_use_markup(GTK_LABEL(l)));
    }
    EXPECT_TRUE(shown);
    // The check marks the current value.
    std::vector<GtkWidget*> images;
    collect_widgets(list[i], GTK_TYPE_IMAGE, images);
    bool checked = false;
    for (GtkWidget* im : images) {
      checked =
          checked || text_of(gtk_image_get_icon_name(GTK_IMAGE(im))) == "object-select-symbolic";
    }
    EXPECT_EQ(checked, i == 0);
  }
  // The current value again: nothing written.
  auto before = mark();
  click_widget(list[0]);
  EXPECT_TRUE(popover_gone());
  EXPECT_TRUE(no_change(before));

  click_at(kFruit);
  pop = wait_popover();
  ASSERT_NE(pop, nullptr);
  list = rows(pop);
  ASSERT_EQ(list.size(), 3u);
  click_widget(list[2]);
  ASSERT_TRUE(wait_change(before));
  EXPECT_EQ(value("fruit"), "a<b");

  // A list box: display texts, export values written.
  before = mark();
  click_at(kSize);
  pop = wait_popover();
  ASSERT_NE(pop, nullptr);
  list = rows(pop);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(text_of(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(list[1]))), "Large");
  click_widget(list[1]);
  ASSERT_TRUE(wait_change(before));
  EXPECT_EQ(value("size"), "l");
}

TEST_F(Forms, TextEditorsWriteOnEnterAndEscapeDiscards) {
  const auto blank = testing::render_gray(bytes(), 1);
  auto before = mark();
  click_at(kName);
  GtkWidget* pop = wait_popover();
  ASSERT_NE(pop, nullptr);
  GtkWidget* entry = gtk_popover_get_child(GTK_POPOVER(pop));
  ASSERT_TRUE(GTK_IS_ENTRY(entry));
  EXPECT_EQ(text_of(gtk_editable_get_text(GTK_EDITABLE(entry))), "old");
  EXPECT_TRUE(gtk_entry_get_visibility(GTK_ENTRY(entry)));
  key("ctrl+a");
  ASSERT_TRUE(testing::xdotool("type Ana"));
  key("Return");
  ASSERT_TRUE(wait_change(before));
  EXPECT_EQ(value("name"), "Ana");
  const auto filled = testing::render_gray(bytes(), 1);
  EXPECT_GT(filled.dark_pixels(20, 20, 200, 40), blank.dark_pixels(20, 20, 200, 40) + 20);
  EXPECT_TRUE(popover_gone());

  // The password field hides what is typed and holds its maximum length;
  // Escape throws it away.
  before = mark();
  click_at(kPin);
  pop = wait_popover();
  ASSERT_NE(pop, nullptr);
  entry = gtk_popover_get_child(GTK_POPOVER(pop));
  ASSERT_TRUE(GTK_IS_ENTRY(entry));
  EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(entry)));
  EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(entry)), 4);
  ASSERT_TRUE(testing::xdotool("type 123456"));
  EXPECT_EQ(text_of(gtk_editable_get_text(GTK_EDITABLE(entry))), "1234");
  key("Escape");
  EXPECT_TRUE(popover_gone());
  EXPECT_TRUE(no_change(before));

  // The multi-line editor writes on its button.
  click_at(kNotes);
  pop = wait_popover();
  ASSERT_NE(pop, nullptr);
  std::vector<GtkWidget*> views;
  collect_widgets(pop, GTK_TYPE_TEXT_VIEW, views);
  ASSERT_EQ(views.size(), 1u);
  ASSERT_TRUE(testing::xdotool("type 'one'"));
  key("Return");
  ASSERT_TRUE(testing::xdotool("type 'two'"));
  std::vector<GtkWidget*> buttons;
  collect_widgets(pop, GTK_TYPE_BUTTON, buttons);
  ASSERT_EQ(buttons.size(), 1u);
  click_widget(buttons[0]);
  ASSERT_TRUE(wait_change(before));
  EXPECT_EQ(value("notes"), "one\ntwo");
}

TEST_F(Forms, ReadOnlyFieldsAndPushButtonsFollowTheLinkUnderThem) {
  for (const Spot& s : {kId, kGo}) {
    canvas::scroll_to_page(view_->canvas, 0);
    settle();
    ASSERT_EQ(canvas::page_in_view(view_->canvas), 0u);
    const auto before = mark();
    click_at(s);
    EXPECT_EQ(popover(), nullptr);
    EXPECT_TRUE(no_change(before));
    EXPECT_TRUE(pump_until([&] { return canvas::page_in_view(view_->canvas) == 1; }));
  }
}

// A hostile form: a combo box of 10000 options on a widget far wider than
// the canvas (and than any editor is made), a text field whose maximum length is past GTK's, names
// without a dot.
class HostileForms : public Forms {
 protected:
  void SetUp() override {
    DocTab::SetUp();
    testing::FormPdf form(1, testing::Box{0, 0, 400, kPageHeight});
    std::string options;
    for (int i = 0; i < 10000; ++i) options += "(o" + std::to_string(i) + ") ";
    form.field(100, "/T (many) /FT /Ch /Ff 131072 /Opt [" + options + "] /Rect [20 360 9000 380]");
    form.field(101, "/T (long) /FT /Tx /MaxLen 4294967295 " + rect_of(kFruit));
    ASSERT_NO_FATAL_FAILURE(open_laid_out(form.build(), 1));
    ASSERT_EQ(view_->annotation_mode.fields.size(), 2u);
  }
};

TEST_F(HostileForms, HugeWidgetsManyOptionsAndLongMaximumsAreHeld) {
  click(0, 60, 30);
  GtkWidget* pop = wait_popover();
  ASSERT_NE(pop, nullptr);
  std::vector<GtkWidget*> lists;
  collect_widgets(pop, GTK_TYPE_LIST_BOX, lists);
  ASSERT_EQ(lists.size(), 1u);
  int width = 0;
  gtk_widget_get_size_request(lists[0], &width, nullptr);
  EXPECT_EQ(width, kChoicePopoverMinWidth);
  EXPECT_EQ(rows(pop).size(), 10000u);
  key("Escape");
  EXPECT_TRUE(popover_gone());

  click_at(kFruit);
  pop = wait_popover();
  ASSERT_NE(pop, nullptr);
  GtkWidget* entry = gtk_popover_get_child(GTK_POPOVER(pop));
  ASSERT_TRUE(GTK_IS_ENTRY(entry));
  // Held at the ceiling; GTK's buffer itself stops one short of it.
  EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(entry)), 65535);
  gtk_widget_get_size_request(entry, &width, nullptr);
  EXPECT_EQ(width, 180);
  key("Escape");
  EXPECT_TRUE(popover_gone());
}

}  // namespace
}  // namespace zv::annot
