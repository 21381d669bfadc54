// Annotate mode on a real tab with real pointer and key events: selecting
// text across pages, marking it, notes, ink, selecting, moving and deleting
// annotations, the bar's Done button, runs that overlap or go stale, and
// the lists of replaced content. Results are read back with qpdf.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "doc_tab.h"
#include "seam_log.h"
#include "zvapp/document/pointer.h"
#include "zvapp/document/text.h"
#include "zvapp/document/view.h"
#include "zvlogic/i18n.h"

namespace zv::annot {
namespace {

using namespace zv::testing;

// Two 400 x 260 pages with a line of text each; a note on page 1 at
// (300, 200) to (320, 220) in page view coordinates.
Bytes annotated_pdf() {
  const testing::Box box{0, 0, 400, 260};
  auto raw = testing::raw_pages(
      {testing::RawPage("BT /F1 20 Tf 40 200 Td (Alpha bravo) Tj ET", "/Annots [14 0 R]", box),
       testing::RawPage("BT /F1 20 Tf 40 200 Td (Charlie delta) Tj ET", "", box)});
  raw.object(14,
             "<< /Type /Annot /Subtype /Text /Rect [300 40 320 60] /Contents (Old note) "
             "/C [1 1 0] >>");
  return raw.build();
}

class Annotate : public testing::DocTab {
 protected:
  void SetUp() override {
    DocTab::SetUp();
    ASSERT_NO_FATAL_FAILURE(open_laid_out(annotated_pdf(), 2));
    ASSERT_EQ(view_->annotation_mode.annotations.size(), 1u);
  }
  void annotate(bool on) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(view_->annotate_toggle), on);
    settle();
    // The bar slides in and out: its buttons are where a click finds them
    // only once the slide is over, which the machine's load can draw out.
    EXPECT_TRUE(pump_until([&] {
      return gtk_revealer_get_child_revealed(GTK_REVEALER(view_->annot_revealer)) == on;
    }));
  }
  // The bar's toggle whose tooltip is the translated key.
  GtkWidget* bar_toggle(const char* key) {
    std::vector<GtkWidget*> toggles;
    collect_widgets(view_->annot_revealer, GTK_TYPE_TOGGLE_BUTTON, toggles);
    for (GtkWidget* t : toggles) {
      if (text_of(gtk_widget_get_tooltip_text(t)) == i18n::tr(key)) return t;
    }
    ADD_FAILURE() << "no toggle " << key;
    return nullptr;
  }
  void choose_tool(const char* key) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(bar_toggle(key)), TRUE);
    settle();
  }
  // Answers the text dialog that is showing.
  std::string answer_dialog(const std::string& text) {
    AdwMessageDialog* d = wait_for_dialog();
    if (d == nullptr) return "<no dialog>";
    GtkEditable* entry = GTK_EDITABLE(adw_message_dialog_get_extra_child(d));
    std::string initial = text_of(gtk_editable_get_text(entry));
    gtk_editable_set_text(entry, text.c_str());
    adw_message_dialog_response(d, "ok");
    settle();
    return initial;
  }
  const annotate::AnnotationInfo& listed(std::size_t i) {
    return view_->annotation_mode.annotations.at(i);
  }
  std::size_t toasts_of(const char* key) {
    std::size_t n = 0;
    for (const auto& t : zv::testing::toasts_shown()) n += t == i18n::tr(key);
    return n;
  }
  bool note_selected() { return view_->annotation_mode.selected == SelectedRef{1, 0}; }
};

TEST_F(Annotate, SelectingAcrossPagesThenHighlightingThem) {
  // Reading: a drag from page 1's text into page 2's selects both pieces.
  drag(0, 42, 52, 1, 160, 52);
  const auto& highlights = canvas::state(view_->canvas).overlays.selection_highlights;
  EXPECT_TRUE(highlights.contains(0));
  EXPECT_TRUE(highlights.contains(1));
  // Copy puts both pieces on the clipboard.
  g_action_group_activate_action(G_ACTION_GROUP(view_->actions), "copy", nullptr);
  std::optional<std::string> copied;
  gdk_clipboard_read_text_async(
      gtk_widget_get_clipboard(view_->root), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer out) {
        char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
        *static_cast<std::optional<std::string>*>(out) = text_of(text);
        g_free(text);
      },
      &copied);
  ASSERT_TRUE(pump_until([&] { return copied.has_value(); }));
  EXPECT_NE(copied->find("Alpha bravo"), std::string::npos) << *copied;
  EXPECT_NE(copied->find("Charlie delt"), std::string::npos) << *copied;
  // A plain click on the page ends it.
  click(0, 200, 120);
  EXPECT_FALSE(view_->text_selection.has_value());
  EXPECT_TRUE(canvas::state(view_->canvas).overlays.selection_highlights.empty());

  // Annotating with the highlight tool: the same drag marks both pages in
  // one batch: one undo step, one toast.
  annotate(true);
  const auto before = mark();
  drag(0, 42, 52, 1, 160, 52);
  ASSERT_TRUE(wait_change(before));
  EXPECT_FALSE(view_->text_selection.has_value());
  EXPECT_EQ(toasts_of("Resaltado aplicado."), 1u);
  const QpdfJson json(bytes());
  ASSERT_TRUE(json.valid());
  EXPECT_EQ(json.of_subtype(0, "/Highlight").size(), 1u);
  EXPECT_EQ(json.of_subtype(1, "/Highlight").size(), 1u);
  EXPECT_EQ(json.of_subtype(0, "/Text").size(), 1u);
}

TEST_F(Annotate, ChoosingAMarkupToolMarksTheSelectionAtOnce) {
  drag(0, 42, 52, 0, 120, 52);
  ASSERT_TRUE(view_->text_selection.has_value());
  annotate(true);
  const auto before = mark();
  choose_tool("Subrayar");
  ASSERT_TRUE(wait_change(before));
  EXPECT_EQ(QpdfJson(bytes()).of_subtype(0, "/Underline").size(), 1u);
  EXPECT_EQ(toasts_of("Subrayado aplicado."), 1u);
}

TEST_F(Annotate, NotePlacedByAClickAndRetextedByADoublePress) {
  annotate(true);
  choose_tool("Nota");
  EXPECT_EQ(view_->annotation_mode.tool, 3);
  auto before = mark();
  // A click on an existing note selects it and places nothing.
  click(0, 310, 210);
  EXPECT_TRUE(note_selected());
  EXPECT_EQ(testing::showing_dialog(), nullptr);
  EXPECT_TRUE(no_change(before));
  click(0, 150, 120);
  EXPECT_EQ(answer_dialog("Fresh note"), "");
  ASSERT_TRUE(wait_change(before));
  EXPECT_EQ(toasts_of("Nota añadida."), 1u);
  auto notes = QpdfJson(bytes()).of_subtype(0, "/Text");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(text_value(notes[1]["/Contents"]), "Fresh note");

  // The new note is listed last; a double press on it asks for its text.
  ASSERT_EQ(view_->annotation_mode.annotations.size(), 2u);
  const annotate::AnnotationInfo fresh = listed(1);
  before = mark();
  click(0, fresh.x + fresh.width / 2, fresh.y + fresh.height / 2, 2);
  EXPECT_EQ(answer_dialog("Changed"), "Fresh note");
  ASSERT_TRUE(wait_change(before));
  EXPECT_EQ(toasts_of("Anotación editada."), 1u);
  notes = QpdfJson(bytes()).of_subtype(0, "/Text");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(text_value(notes[1]["/Contents"]), "Changed");

  // Confirming the unchanged text writes nothing.
  before = mark();
  click(0, 310, 210, 2);
  EXPECT_EQ(answer_dialog("Old note"), "Old note");
  EXPECT_TRUE(no_change(before));
}

TEST_F(Annotate, InkStrokeDrawnByADrag) {
  annotate(true);
  choose_tool("Dibujar");
  // A click without movement draws nothing.
  auto before = mark();
  click(0, 60, 120);
  EXPECT_TRUE(no_change(before));
  drag(0, 60, 110, 0, 200, 180, 8);
  ASSERT_TRUE(wait_change(before));
  EXPECT_FALSE(canvas::state(view_->canvas).overlays.ink_preview.has_value());
  EXPECT_EQ(toasts_of("Dibujo añadido."), 1u);
  const auto inks = QpdfJson(bytes()).of_subtype(0, "/Ink");
  ASSERT_EQ(inks.size(), 1u);
  ASSERT_TRUE(inks[0].contains("/InkList"));
  EXPECT_EQ(inks[0]["/InkList"].size(), 1u);
  EXPECT_GE(inks[0]["/InkList"][0].size(), 4u);
}

TEST_F(Annotate, SelectMoveDeleteAndEscape) {
  annotate(true);
  // A press within 3 points of the note selects it.
  click(0, 322, 222);
  EXPECT_TRUE(note_selected());
  EXPECT_TRUE(canvas::state(view_->canvas).overlays.selected_annotation.has_value());
  EXPECT_EQ(toasts_of("annotate.selected.hint"), 1u);
  key("Escape");
  EXPECT_FALSE(view_->annotation_mode.selected.has_value());
  EXPECT_FALSE(canvas::state(view_->canvas).overlays.selected_annotation.has_value());

  // Away and back to the start: no edit, still selected.
  auto before = mark();
  {
    const auto a = screen(0, 310, 210);
    const auto b = screen(0, 350, 240);
    ASSERT_TRUE(wait_clicks_over());
    ASSERT_TRUE(testing::xdotool("mousemove " + at(a) + " mousedown 1 mousemove " + at(b) +
                                 " mousemove " + at(a) + " mouseup 1"));
  }
  EXPECT_TRUE(no_change(before));
  EXPECT_TRUE(note_selected());

  // A real move: the rectangle follows the offset (page view y down is PDF
  // y up).
  drag(0, 310, 210, 0, 250, 150);
  ASSERT_TRUE(wait_change(before));
  EXPECT_EQ(toasts_of("Anotación movida."), 1u);
  auto notes = QpdfJson(bytes()).of_subtype(0, "/Text");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NEAR(notes[0]["/Rect"][0].get<double>(), 240, 1.5);
  EXPECT_NEAR(notes[0]["/Rect"][1].get<double>(), 100, 1.5);
  // The moved note stays selected, framed at its new place, so the hint
  // shown when it was picked up still holds: Delete removes it.
  EXPECT_TRUE(note_selected());
  const auto& frame = canvas::state(view_->canvas).overlays.selected_annotation;
  ASSERT_TRUE(frame.has_value());
  EXPECT_NEAR(frame->rect.x, 240, 1.5);
  EXPECT_NEAR(frame->rect.y, 140, 1.5);
  EXPECT_EQ(frame->dx, 0.0f);
  before = mark();
  key("Delete");
  ASSERT_TRUE(pump_until([&] { return entries() == before.entries + 1 && !view_->tool_running; }));
  EXPECT_EQ(toasts_of("Anotación eliminada."), 1u);
  EXPECT_TRUE(QpdfJson(bytes()).of_subtype(0, "/Text").empty());
  // With nothing selected Delete is passed on.
  before = mark();
  key("Delete");
  EXPECT_TRUE(no_change(before));

  // Escape in reading mode only leaves reading mode; the sidebar slides out
  // and back without a warning.
  const ToolkitWarnings warnings;
  auto sidebar_at = [&](double progress) {
    return pump_until(
        [&] { return adw_flap_get_reveal_progress(ADW_FLAP(view_->split_view)) == progress; });
  };
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(view_->reading_toggle), TRUE);
  settle();
  EXPECT_FALSE(view_->annotation_mode.active);
  EXPECT_TRUE(sidebar_at(0.0));
  click(0, 200, 120);
  key("Escape");
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(view_->reading_toggle)));
  EXPECT_TRUE(sidebar_at(1.0));
  EXPECT_EQ(warnings.seen(), std::vector<std::string>{});
  // The second one is passed on: nothing is selected any more.
  EXPECT_FALSE(on_canvas_key_pressed(view_, GDK_KEY_Escape, GdkModifierType(0)));
}

TEST_F(Annotate, DoneReleasesTheToggle) {
  annotate(true);
  EXPECT_TRUE(gtk_revealer_get_reveal_child(GTK_REVEALER(view_->annot_revealer)));
  click(0, 310, 210);
  EXPECT_TRUE(note_selected());
  std::vector<GtkWidget*> buttons;
  collect_widgets(view_->annot_revealer, GTK_TYPE_BUTTON, buttons);
  GtkWidget* done = nullptr;
  for (GtkWidget* b : buttons) {
    if (!GTK_IS_TOGGLE_BUTTON(b) &&
        text_of(gtk_button_get_label(GTK_BUTTON(b))) == i18n::tr("Hecho")) {
      done = b;
    }
  }
  ASSERT_NE(done, nullptr);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(done); }));
  click_widget(done);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(view_->annotate_toggle)));
  EXPECT_FALSE(gtk_revealer_get_reveal_child(GTK_REVEALER(view_->annot_revealer)));
  EXPECT_FALSE(view_->annotation_mode.active);
  EXPECT_FALSE(view_->annotation_mode.selected.has_value());
  EXPECT_FALSE(canvas::state(view_->canvas).overlays.selected_annotation.has_value());
  // Reading mode off: a click on the note selects nothing.
  click(0, 310, 210);
  EXPECT_FALSE(view_->annotation_mode.selected.has_value());
}

TEST_F(Annotate, SecondEditDroppedAndAReloadMakesTheFirstStale) {
  annotate(true);
  zv::testing::seam::hold_change_results(true);
  const auto before = mark();
  click(0, 310, 210);
  key("Delete");
  ASSERT_TRUE(pump_until([&] { return view_->tool_running; }));
  EXPECT_EQ(zv::testing::seam::changes_started(), before.runs + 1);
  // While it runs a second edit is dropped without a word.
  click(0, 310, 210);
  ASSERT_TRUE(note_selected());
  key("Delete");
  EXPECT_EQ(zv::testing::seam::changes_started(), before.runs + 1);
  // The document loads again meanwhile: the first edit's result is stale.
  document::after_load(view_);
  zv::testing::seam::hold_change_results(false);
  ASSERT_TRUE(pump_until([&] { return !view_->tool_running; }));
  EXPECT_EQ(toasts_of("doc.staleResult"), 1u);
  EXPECT_EQ(toasts_of("Anotación eliminada."), 0u);
  EXPECT_EQ(entries(), before.entries);
  EXPECT_EQ(QpdfJson(bytes()).of_subtype(0, "/Text").size(), 1u);
}

TEST_F(Annotate, ListsOfReplacedContentAreNeverUsed) {
  annotate(true);
  auto before = mark();
  drag(0, 310, 210, 0, 250, 150);
  ASSERT_TRUE(wait_change(before));
  // Undo while the list read of the old content is held back: until it
  // arrives nothing is hit, so Delete has nothing to remove.
  zv::testing::seam::hold_list_reads(true);
  before = mark();
  const std::uint64_t generation = view_->annotation_mode.list_generation;
  g_action_group_activate_action(G_ACTION_GROUP(win()->window), "undo", nullptr);
  ASSERT_TRUE(pump_until([&] {
    return view_->history.current == 0 && view_->annotation_mode.list_generation > generation;
  }));
  settle();
  for (auto [x, y] : {std::pair{310.0f, 210.0f}, std::pair{250.0f, 150.0f}}) {
    click(0, x, y);
    EXPECT_FALSE(view_->annotation_mode.selected.has_value());
    key("Delete");
  }
  EXPECT_EQ(zv::testing::seam::changes_started(), before.runs);
  EXPECT_EQ(view_->history.current, 0u);
  zv::testing::seam::hold_list_reads(false);
  ASSERT_TRUE(pump_until([&] { return zv::testing::seam::lists_accepted() > before.lists; }));
  ASSERT_EQ(view_->annotation_mode.annotations.size(), 1u);
  click(0, 310, 210);
  EXPECT_TRUE(note_selected());
}

}  // namespace
}  // namespace zv::annot
