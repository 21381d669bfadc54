/*
 * Checks the pointer, key and form decisions of an annotation view by calling them on plain state
 * and comparing what they return, with no widgets or document involved. A press hit-tests the
 * lists in a shared AnnotationMode and records a selection, a move or an ink stroke there; later
 * updates extend it, and the release turns it into one action and clears the gesture. Edits come
 * back as values and leave the lists as they were, so new content arrives through a load: begin
 * the load, accept lists of the same generation, then reselect. Points count pages from 0, while
 * annotations, widgets and edits count them from 1.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "zvlogic/view/annot.h"

namespace zv::annot {
namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();
using canvas::PagePoint;
using Kind = ReleaseAction::Kind;

// The page here counts from 1, so annotation(1, ...) is the one a point on page 0 can hit. The
// index is the annotation's own number on its page, which need not match its position in the list
// a test builds.
annotate::AnnotationInfo annotation(std::uint32_t page, std::uint64_t index, float x, float y,
                                    float w, float h, std::uint8_t kind = 0, bool editable = true) {
  annotate::AnnotationInfo a;
  a.page = page;
  a.index = index;
  a.x = x;
  a.y = y;
  a.width = w;
  a.height = h;
  a.kind = kind;
  a.editable = editable;
  return a;
}

// Gives the field one widget, 50 by 20, on page 1 counted from 1. With x and y at 10 it spans 10
// to 60 across and 10 to 30 down, which is what the points in the tests below are measured
// against.
forms::FormFieldInfo field(std::string name, forms::FieldKind kind, float x, float y,
                           bool read_only = false) {
  forms::FormFieldInfo f;
  f.name = std::move(name);
  f.kind = kind;
  f.read_only = read_only;
  f.widgets.push_back({x, y, 50, 20, 1, std::nullopt});
  return f;
}

TEST(PointerDrag, ClickUntilFourPixels) {
  DragState d;
  EXPECT_EQ(drag_update(d, 10, 10), std::nullopt);  // no press
  EXPECT_EQ(release(d), std::nullopt);
  press(d, {100, 100});
  EXPECT_EQ(drag_update(d, 2, 3), std::nullopt);  // hypot 3.6
  // A NaN offset must not start the drag, so the release below still counts as a click.
  EXPECT_EQ(drag_update(d, std::numeric_limits<double>::quiet_NaN(), 0), std::nullopt);
  auto r = release(d);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->click);
  EXPECT_EQ(r->start, (WidgetPoint{100, 100}));

  press(d, {100, 100});
  EXPECT_EQ(drag_update(d, 0, 4), (WidgetPoint{100, 104}));  // exactly 4 starts the drag
  // This offset is only 1 long, below the threshold, yet it yields a point because the drag has
  // already begun. Offsets are taken from the press, so x is 100 + 1 and y returns to 100.
  EXPECT_EQ(drag_update(d, 1, 0), (WidgetPoint{101, 100}));  // later updates always count
  r = release(d);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->click);
  // The release before this one used up the press, so a second release finds nothing to end.
  EXPECT_EQ(release(d), std::nullopt);
}

TEST(PointerHits, AnnotationsFromTheTopWithMargin) {
  const std::vector<annotate::AnnotationInfo> list = {
      annotation(1, 0, 10, 10, 20, 20),
      annotation(1, 1, 20, 20, 20, 20),              // overlaps, listed later
      annotation(1, 2, 100, 100, 10, 10, 0, false),  // locked
      annotation(2, 0, 10, 10, 20, 20),              // another page
      annotation(1, 3, kNaNf, 200, 10, 10),          // hostile rectangles
      annotation(1, 4, 300, 300, kInff, 10),
      annotation(1, 5, 400, 400, -20, -20),
  };
  struct Case {
    std::uint32_t page;
    float x, y;
    std::optional<std::size_t> want;
  };
  // The wanted value is the position in the list, not the annotation's index: page 1 at 15, 15
  // gives 3, the entry for page 2. At 25, 25 both the first (10 to 30) and second (20 to 40)
  // annotations match and the later one wins. The margin reaches from 10 down to 7, so 6.9 misses.
  // A width of -20 from 400 is not flipped into 380 to 400, hence no hit at 395.
  const Case cases[] = {
      {0, 25, 25, 1},  // the one drawn on top
      {0, 12, 12, 0},
      {0, 7, 7, 0},  // 3 points outside, edge included
      {0, 6.9f, 10, std::nullopt},
      {0, 105, 105, std::nullopt},  // not editable
      {1, 15, 15, 3},
      {0, 205, 205, std::nullopt},
      {0, 305, 305, std::nullopt},
      {0, 1e30f, 305, std::nullopt},
      {0, 395, 395, std::nullopt},
      {0, kNaNf, 12, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(annotation_hit(list, c.page, c.x, c.y), c.want) << c.page << " " << c.x;
  }
}

TEST(PointerHits, WidgetsAndCursor) {
  AnnotationMode mode;
  mode.fields.push_back(field("form.name", forms::FieldKind::Text, 10, 10));
  mode.fields.push_back(field("form.fixed", forms::FieldKind::Text, 100, 10, true));
  mode.fields.push_back(field("go", forms::FieldKind::PushButton, 200, 10));
  mode.fields.push_back(field("nan", forms::FieldKind::Text, kNaNf, 10));
  // The widget spans 10 to 60 and 10 to 30, so this is its far corner. Unlike annotations, widgets
  // get no margin: 61 on the next line already misses. The result pairs the field's position with
  // the widget's position inside that field.
  EXPECT_EQ(widget_hit(mode.fields, 0, 60, 30), (WidgetHit{0, 0}));  // edges included
  EXPECT_EQ(widget_hit(mode.fields, 0, 61, 30), std::nullopt);
  EXPECT_EQ(widget_hit(mode.fields, 1, 20, 20), std::nullopt);
  EXPECT_EQ(widget_hit(mode.fields, 0, kNaNf, 20), std::nullopt);

  // Outside annotate mode the cursor depends on whether the field can be filled in, so the
  // read-only field and the push button below keep the text cursor although a widget lies under
  // the point.
  EXPECT_EQ(cursor_name(mode, PagePoint{0, 20, 20}), "pointer");
  EXPECT_EQ(cursor_name(mode, PagePoint{0, 110, 20}), "text");  // read-only
  EXPECT_EQ(cursor_name(mode, PagePoint{0, 210, 20}), "text");  // push button
  EXPECT_EQ(cursor_name(mode, std::nullopt), "text");

  // The form.name widget still lies under 20, 20, but in annotate mode the annotation there
  // decides the cursor.
  mode.active = true;
  mode.annotations.push_back(annotation(1, 0, 10, 10, 20, 20));
  EXPECT_EQ(cursor_name(mode, PagePoint{0, 20, 20}), "move");
  EXPECT_EQ(cursor_name(mode, PagePoint{0, 500, 500}), "text");
  mode.tool = 3;
  // With tool 3 the crosshair appears wherever no annotation is hit, even off all pages.
  EXPECT_EQ(cursor_name(mode, PagePoint{0, 500, 500}), "crosshair");
  EXPECT_EQ(cursor_name(mode, std::nullopt), "crosshair");
  mode.tool = 200;  // an unknown tool byte behaves as the first
  EXPECT_EQ(cursor_name(mode, std::nullopt), "text");
}

TEST(AnnotationModeState, LoadsEmptyTheListsAndDropStaleReads) {
  AnnotationMode mode;
  mode.active = true;
  mode.annotations.push_back(annotation(1, 0, 10, 10, 20, 20));
  mode.fields.push_back(field("a", forms::FieldKind::Checkbox, 0, 0));
  mode.selected = SelectedRef{1, 0};
  mode.moving = Moving{};
  // Starting a load empties both lists, drops the selection and the move, and raises the
  // generation by one, so answers to earlier reads can be told apart.
  begin_load(mode);
  EXPECT_EQ(mode.list_generation, 1u);
  EXPECT_FALSE(mode.selected);
  EXPECT_FALSE(mode.moving);
  // Until the new lists arrive, nothing is hit, so a Delete edits nothing.
  EXPECT_EQ(annotation_hit(mode.annotations, 0, 15, 15), std::nullopt);
  const PressOutcome p = annotate_press(mode, {0, 15, 15});
  EXPECT_FALSE(p.hit);
  EXPECT_FALSE(canvas_key(mode, 0xffff, false).edit);

  // The generation is now 2. Lists read for generation 1 are refused and leave the mode untouched,
  // while those marked 2 are taken.
  begin_load(mode);
  EXPECT_FALSE(accept_lists(mode, 1, {annotation(1, 0, 0, 0, 5, 5)}, {}));  // an older read
  EXPECT_TRUE(mode.annotations.empty());
  EXPECT_TRUE(accept_lists(mode, 2, {annotation(1, 0, 0, 0, 5, 5)}, {}));
  EXPECT_EQ(mode.annotations.size(), 1u);

  mode.stroke = InkStroke{};
  mode.selected = SelectedRef{};
  // Leaving annotate mode drops the unfinished stroke as well as the selection, so neither can
  // take effect later.
  set_active(mode, false);
  EXPECT_FALSE(mode.stroke);
  EXPECT_FALSE(mode.selected);
}

// A moved annotation stays selected: once the lists of the load its move
// made are in, the same annotation (page and index) is selected again.
TEST(AnnotationModeState, AMovedAnnotationIsSelectedAgain) {
  // The same page and index as the annotation the loop presses, 30 further along both axes: the
  // move goes from 15 to 45, and 10 + 30 is 40. Reselection goes by page and index, since the
  // position in the list may change.
  const auto moved = annotation(2, 3, 40, 40, 20, 20, 3);
  struct Case {
    const char* name;
    bool lists_first;  // the new lists arrive before the move is reported
    std::function<void(AnnotationMode&)> meanwhile;  // between report and lists
    std::vector<annotate::AnnotationInfo> lists;
    std::optional<std::size_t> selected;  // list index
  };
  // In the first case the moved annotation comes second in the new lists, so the wanted position
  // is 1 although it was 0 before the move. The cases with a meanwhile step show what cancels a
  // waiting reselection: another press, leaving the mode, or a further load.
  const Case cases[] = {
      {"lists after the report", false, {}, {annotation(1, 0, 0, 0, 5, 5), moved}, 1},
      {"lists before the report", true, {}, {moved}, 0},
      {"a press elsewhere meanwhile",
       false,
       [](AnnotationMode& m) {
         annotate_press(m, {1, 300, 300});
       },
       {moved},
       std::nullopt},
      {"annotate mode left meanwhile",
       false,
       [](AnnotationMode& m) { set_active(m, false); },
       {moved},
       std::nullopt},
      {"another load meanwhile",
       false,
       [](AnnotationMode& m) { begin_load(m); },
       {moved},
       std::nullopt},
      {"gone from the lists", false, {}, {annotation(2, 4, 40, 40, 20, 20)}, std::nullopt},
      {"no longer editable", false, {}, {annotation(2, 3, 40, 40, 20, 20, 3, false)}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnnotationMode mode;
    mode.active = true;
    // Each case starts from a fresh mode, so a reselection left waiting by one case cannot leak
    // into the next.
    mode.annotations = {annotation(2, 3, 10, 10, 20, 20, 3)};
    ASSERT_TRUE(annotate_press(mode, {1, 15, 15}).hit);
    ASSERT_TRUE(update_move(mode, PagePoint{1, 45, 45}));
    const ReleaseAction release = decide_release(mode, {{0, 0}, false}, PagePoint{1, 15, 15});
    ASSERT_EQ(release.keep_selected, (SelectedRef{2, 3}));
    // The move's content is loaded: nothing is selected until its lists.
    begin_load(mode);
    // Read after begin_load, because that call raises the generation and accept_lists refuses an
    // older one.
    const std::uint64_t generation = mode.list_generation;
    std::optional<std::size_t> now;
    std::optional<std::size_t> later;
    // With the new lists already in, select_again finds the annotation at once and returns its
    // position.
    if (c.lists_first) {
      ASSERT_TRUE(accept_lists(mode, generation, c.lists, {}));
      now = select_again(mode, *release.keep_selected);
    } else {
      // The lists are still empty here, so select_again returns nothing and leaves the reference
      // waiting. take_reselect picks it up once accept_lists has succeeded.
      now = select_again(mode, *release.keep_selected);
      EXPECT_FALSE(now);
      EXPECT_FALSE(mode.selected);
      if (c.meanwhile) c.meanwhile(mode);
      // Uses the mode's current generation rather than the saved one, so that in the case with
      // another load the lists are accepted and it is the waiting reselection itself that must
      // have lapsed.
      if (accept_lists(mode, mode.list_generation, c.lists, {})) later = take_reselect(mode);
    }
    const std::optional<std::size_t> got = c.lists_first ? now : later;
    EXPECT_EQ(got, c.selected);
    if (c.selected) {
      EXPECT_EQ(mode.selected, (SelectedRef{2, 3}));
      EXPECT_FALSE(mode.moving);
    } else if (!c.meanwhile) {
      // Checked only where no meanwhile step ran; for the others the returned position alone is
      // compared.
      EXPECT_FALSE(mode.selected);
    }
    // Taken once: a later read of the lists selects nothing again.
    mode.selected.reset();
    EXPECT_FALSE(take_reselect(mode));
  }
  // Other edits keep nothing selected.
  AnnotationMode mode;
  mode.active = true;
  mode.tool = 5;
  annotate_press(mode, {0, 10, 10});
  extend_stroke(mode, PagePoint{0, 40, 40});
  // An ink stroke adds something new, so its release names no annotation to select after the load.
  EXPECT_FALSE(decide_release(mode, {{0, 0}, false}, PagePoint{0, 10, 10}).keep_selected);
}

TEST(AnnotationPress, SelectMoveAndRelease) {
  AnnotationMode mode;
  mode.active = true;
  mode.annotations.push_back(annotation(1, 7, 10, 10, 20, 20));
  PressOutcome p = annotate_press(mode, {0, 15, 15});
  // The hit is the position in the list, 0, whereas the selection stores page 1 and index 7, which
  // still identify the annotation after the list is replaced.
  ASSERT_EQ(p.hit, 0u);
  EXPECT_EQ(mode.selected, (SelectedRef{1, 7}));

  // The offset follows on the annotation's page only.
  EXPECT_TRUE(update_move(mode, PagePoint{0, 25, 18}));
  // A point on another page is ignored and the last offset stays: 25 - 15 = 10 and 18 - 15 = 3, as
  // checked next.
  EXPECT_FALSE(update_move(mode, PagePoint{1, 90, 90}));
  EXPECT_FLOAT_EQ(mode.moving->dx, 10);
  EXPECT_FLOAT_EQ(mode.moving->dy, 3);
  ReleaseAction a = decide_release(mode, {{0, 0}, false}, PagePoint{0, 15, 15});
  ASSERT_EQ(a.kind, Kind::SubmitEdit);
  const auto* move = std::get_if<annotate::Move>(&*a.edit);
  ASSERT_NE(move, nullptr);
  // The edit carries the annotation's own index, 7, and its page counted from 1, not its place in
  // the list.
  EXPECT_EQ(move->index, 7u);
  EXPECT_EQ(move->page, 1u);
  EXPECT_FLOAT_EQ(move->dx, 10);
  EXPECT_EQ(a.toast_key, "Anotación movida.");
  EXPECT_FALSE(mode.moving);
  EXPECT_TRUE(mode.selected);  // stays selected

  // Brought back to the start: no edit.
  annotate_press(mode, {0, 15, 15});
  // Offsets are measured from the press and not added up, so going to 40 and back to 15 ends at
  // exactly zero.
  update_move(mode, PagePoint{0, 40, 40});
  update_move(mode, PagePoint{0, 15, 15});
  a = decide_release(mode, {{0, 0}, false}, std::nullopt);
  EXPECT_EQ(a.kind, Kind::Nothing);

  // A NaN offset is not zero and is submitted.
  annotate_press(mode, {0, 15, 15});
  mode.moving->dx = kNaNf;
  a = decide_release(mode, {{0, 0}, false}, std::nullopt);
  EXPECT_EQ(a.kind, Kind::SubmitEdit);

  // A press elsewhere clears the selection; the ink tool starts a stroke.
  mode.tool = 5;
  // The annotation is still selected from the earlier presses, so this press reports two things at
  // once: the old selection is dropped and a stroke begins.
  p = annotate_press(mode, {0, 300, 300});
  EXPECT_TRUE(p.deselected);
  EXPECT_TRUE(p.stroke_started);
  EXPECT_FALSE(mode.selected);
}

TEST(AnnotationRelease, InkStrokes) {
  AnnotationMode mode;
  mode.active = true;
  mode.tool = 5;
  mode.colour = 2;
  annotate_press(mode, {1, 10, 10});
  // Accepted while drawing although it lies only 0.2 from the start; points this close are thinned
  // out at the release, not here.
  EXPECT_TRUE(extend_stroke(mode, PagePoint{1, 10.2f, 10}));
  EXPECT_FALSE(extend_stroke(mode, PagePoint{0, 50, 50}));  // another page
  EXPECT_TRUE(extend_stroke(mode, PagePoint{1, 20, 10}));
  ReleaseAction a = decide_release(mode, {{0, 0}, false}, std::nullopt);
  EXPECT_TRUE(a.hide_ink);
  ASSERT_EQ(a.kind, Kind::SubmitEdit);
  const auto* ink = std::get_if<annotate::AddInk>(&*a.edit);
  ASSERT_NE(ink, nullptr);
  // The stroke was drawn on page 1 counted from 0, so the edit names page 2.
  EXPECT_EQ(ink->page, 2u);
  EXPECT_FLOAT_EQ(ink->width, 2.0f);
  ASSERT_EQ(ink->strokes.size(), 1u);
  EXPECT_EQ(ink->strokes[0].size(), 2u);  // 10.2 was within 0.5 of the start
  // Colour 2 is the palette entry whose class suffix is blue, so a high blue part shows that the
  // index was looked up.
  EXPECT_FLOAT_EQ(ink->colour.b, 0.98f);
  EXPECT_EQ(a.toast_key, "Dibujo añadido.");

  // A click thins to one point: nothing, but the preview goes.
  annotate_press(mode, {1, 10, 10});
  // The stroke is settled at release even though the pointer never counted as dragged. One point
  // is too few for an edit, but the stroke and its preview must still go.
  a = decide_release(mode, {{0, 0}, true}, PagePoint{1, 10, 10});
  EXPECT_EQ(a.kind, Kind::Nothing);
  EXPECT_TRUE(a.hide_ink);
  EXPECT_FALSE(mode.stroke);
}

TEST(AnnotationRelease, ToolsAndFormsByMode) {
  AnnotationMode mode;
  mode.fields.push_back(field("f.check", forms::FieldKind::Checkbox, 10, 10));
  mode.fields.push_back(field("f.list", forms::FieldKind::ListBox, 100, 10));
  mode.fields.push_back(field("f.text", forms::FieldKind::Text, 200, 10));
  mode.fields.push_back(field("f.sig", forms::FieldKind::Signature, 300, 10));
  mode.fields.push_back(field("f.ro", forms::FieldKind::Checkbox, 400, 10, true));
  const Release click{{0, 0}, true};
  const Release drag{{0, 0}, false};
  struct Case {
    float x;
    Kind kind;
    FieldEditor editor;
  };
  // The widgets start 100 apart, so each x falls inside one of them: 20 in the checkbox, 110 in
  // the list, 210 in the text field. A signature field, a read-only field and empty page all fall
  // through to following a link.
  const Case off[] = {
      {20, Kind::EditField, FieldEditor::Toggle}, {110, Kind::EditField, FieldEditor::Choice},
      {210, Kind::EditField, FieldEditor::Text},  {310, Kind::FollowLink, FieldEditor::None},
      {410, Kind::FollowLink, FieldEditor::None}, {600, Kind::FollowLink, FieldEditor::None},
  };
  for (const Case& c : off) {
    const ReleaseAction a = decide_release(mode, click, PagePoint{0, c.x, 15});
    EXPECT_EQ(a.kind, c.kind) << c.x;
    EXPECT_EQ(a.editor, c.editor) << c.x;
  }
  EXPECT_EQ(decide_release(mode, click, std::nullopt).kind, Kind::FollowLink);
  // Outside annotate mode a drag over a checkbox does not toggle it; only a click opens a field.
  EXPECT_EQ(decide_release(mode, drag, PagePoint{0, 20, 15}).kind, Kind::Nothing);

  // Annotate mode: fields are never opened.
  mode.active = true;
  EXPECT_EQ(decide_release(mode, click, PagePoint{0, 20, 15}).kind, Kind::FollowLink);
  // With a markup tool the drag asks for the selected text to be marked, and the action carries
  // the tool so the caller knows which markup to make.
  ReleaseAction a = decide_release(mode, drag, PagePoint{0, 20, 15});
  EXPECT_EQ(a.kind, Kind::MarkupSelection);
  EXPECT_EQ(a.tool, 0);
  mode.tool = 3;
  // Tool 3 needs a click and a page point. Without the point, or after a drag, nothing is placed,
  // as the two checks after this show.
  a = decide_release(mode, click, PagePoint{2, 30, 40});
  ASSERT_EQ(a.kind, Kind::NewText);
  EXPECT_EQ(a.point, (PagePoint{2, 30, 40}));
  EXPECT_EQ(decide_release(mode, click, std::nullopt).kind, Kind::Nothing);
  EXPECT_EQ(decide_release(mode, drag, PagePoint{2, 30, 40}).kind, Kind::Nothing);
}

TEST(AnnotationKeys, DeleteEscapeAndDoublePress) {
  AnnotationMode mode;
  mode.active = true;
  mode.annotations.push_back(annotation(3, 4, 10, 10, 20, 20, 3));
  mode.annotations.back().contents = "old";
  mode.annotations.push_back(annotation(3, 5, 100, 10, 20, 20, 0));
  annotate_press(mode, {2, 15, 15});

  // Leaving reading mode comes before deselecting: this Escape keeps the selection, and a later
  // one outside reading mode clears it.
  KeyOutcome k = canvas_key(mode, 0xff1b, true);  // Escape in reading mode
  EXPECT_TRUE(k.handled);
  EXPECT_TRUE(k.leave_reading);
  EXPECT_TRUE(mode.selected);
  // Produces the edit and clears the selection, but leaves the annotation in the list until new
  // lists arrive. That is why the press further down can select it again.
  k = canvas_key(mode, 0xff9f, false);  // KP_Delete
  ASSERT_TRUE(k.edit);
  const auto* del = std::get_if<annotate::Delete>(&*k.edit);
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->index, 4u);
  EXPECT_EQ(del->page, 3u);
  EXPECT_FALSE(mode.selected);
  // With nothing selected, Delete and Escape are reported as not handled, which leaves the caller
  // free to pass them on.
  EXPECT_FALSE(canvas_key(mode, 0xffff, false).handled);  // nothing selected
  EXPECT_FALSE(canvas_key(mode, 0xff1b, false).handled);
  annotate_press(mode, {2, 15, 15});
  EXPECT_TRUE(canvas_key(mode, 0xff1b, false).deselected);
  EXPECT_FALSE(canvas_key(mode, 'a', false).handled);

  // The selection was cleared just above, so a double press finds its annotation by the point
  // alone. It returns the current text for the dialog to start from.
  const auto re = double_press(mode, PagePoint{2, 15, 15});
  ASSERT_TRUE(re);
  EXPECT_EQ(re->contents, "old");
  EXPECT_EQ(re->kind, 3);
  EXPECT_FALSE(double_press(mode, PagePoint{2, 105, 15}));  // a highlight
  mode.active = false;
  EXPECT_FALSE(double_press(mode, PagePoint{2, 15, 15}));
  EXPECT_FALSE(canvas_key(mode, 0xffff, false).handled);
}

TEST(AnnotationEdits, MarkupAboveOnePoint) {
  std::map<std::uint32_t, std::vector<canvas::Rect>> h;
  // A rectangle stays only if both width and height exceed 1: the one exactly 1 wide is dropped
  // and the one 1.01 high is kept, leaving two. A NaN width fails the comparison and is dropped
  // too.
  h[0] = {{0, 0, 50, 12}, {0, 20, 1, 12}, {0, 40, 30, 1.01f}};
  h[2] = {{0, 0, 0.5f, 12}, {kNaNf, 0, kNaNf, 12}};  // nothing left: skipped
  h[4] = {{5, 5, 20, 10}};
  // The tool, 2, becomes the kind of the edits, and the colour, 4, is looked up in the palette.
  // One edit comes out per page that has rectangles left, with pages counted from 1: keys 0 and 4
  // become pages 1 and 5.
  const auto edits = markup_edits(h, 2, 4);
  ASSERT_EQ(edits.size(), 2u);
  const auto& first = std::get<annotate::AddMarkup>(edits[0]);
  EXPECT_EQ(first.page, 1u);
  EXPECT_EQ(first.rects.size(), 2u);
  EXPECT_EQ(first.kind, 2);
  EXPECT_FLOAT_EQ(first.colour.r, 0.9f);
  EXPECT_EQ(std::get<annotate::AddMarkup>(edits[1]).page, 5u);
  EXPECT_TRUE(markup_edits({{0, {{0, 0, 1, 1}}}}, 0, 0).empty());
}

TEST(AnnotationEdits, TextDialogs) {
  const PagePoint at{1, 30, 40};
  // A note may be empty, but free text must hold something besides blanks. The check does not trim
  // what is kept: " hi " stays as typed.
  auto note = new_text_edit(3, at, "", 0);
  ASSERT_TRUE(note);
  EXPECT_EQ(std::get<annotate::AddNote>(*note).page, 2u);
  EXPECT_EQ(new_text_edit(4, at, " \t ", 0), std::nullopt);
  auto free = new_text_edit(4, at, " hi ", 1);
  ASSERT_TRUE(free);
  EXPECT_EQ(std::get<annotate::AddFreeText>(*free).text, " hi ");
  EXPECT_FLOAT_EQ(std::get<annotate::AddFreeText>(*free).font_size, 15.0f);

  const Retext target{4, 3, 3, "old"};
  // Unchanged text gives no edit. A note may be emptied, missing contents count as an empty
  // string, and for kind 4, free text, blanks are refused just as when it is created.
  EXPECT_EQ(retext_edit(target, "old"), std::nullopt);
  EXPECT_TRUE(retext_edit(target, ""));
  EXPECT_EQ(retext_edit(Retext{4, 3, 3, std::nullopt}, ""), std::nullopt);
  EXPECT_EQ(retext_edit(Retext{4, 3, 4, "a"}, "  "), std::nullopt);
  EXPECT_EQ(new_text_dialog_texts(3).heading_key, "Nueva nota");
  EXPECT_EQ(new_text_dialog_texts(4).heading_key, "Texto libre");
  EXPECT_EQ(edit_text_dialog_texts(3).heading_key, "Editar nota");
  EXPECT_EQ(edit_text_dialog_texts(4).placeholder_key, "Escribe el texto…");
}

TEST(FormFields, NamesWidthsLengths) {
  EXPECT_EQ(short_field_name("form.person.name"), "name");
  EXPECT_EQ(short_field_name("plain"), "plain");
  // What follows the last dot is taken as it is, so a trailing dot gives an empty name.
  EXPECT_EQ(short_field_name("trailing."), "");
  EXPECT_EQ(short_field_name(""), "");

  struct Case {
    float width;
    std::int32_t want;
  };
  // A usable width is cut to a whole number, 250.7 to 250, and raised to the minimum if smaller.
  // Infinite, NaN and huge widths fall back to the minimum instead of being clamped to a large
  // value.
  const Case cases[] = {{250.7f, 250}, {100, 180},   {0, 180},     {-50, 180},
                        {kNaNf, 180},  {kInff, 180}, {1e38f, 180}, {4096, 4096}};
  for (const Case& c : cases) {
    EXPECT_EQ(editor_width(c.width, kChoicePopoverMinWidth), c.want) << c.width;
  }
  EXPECT_EQ(editor_width(kNaNf, kTextEditorMinWidth), 160);

  EXPECT_EQ(entry_max_length(std::nullopt), std::nullopt);
  EXPECT_EQ(entry_max_length(8u), 8);
  EXPECT_EQ(entry_max_length(65536u), 65536);
  // Limited before it becomes signed: converting 4294967295 straight to a signed 32-bit number
  // would give -1.
  EXPECT_EQ(entry_max_length(4294967295u), 65536);
}

TEST(FormFields, PopoverAnchorsStayOnTheCanvas) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    canvas::IntRect widget;
    canvas::IntRect want;
  };
  // On a canvas of 800 by 600, the second widget would end at 900, so its width is cut to 100. In
  // the fourth, 20 plus the largest 32-bit value does not fit in 32 bits, so the far edge needs
  // wider arithmetic before it is cut to 800 - 20 = 780. The result is at least 1 by 1 and starts
  // on the canvas.
  const Case cases[] = {
      {{10, 20, 100, 30}, {10, 20, 100, 30}},      // inside: as it is
      {{700, 20, 200, 30}, {700, 20, 100, 30}},    // cut at the right edge
      {{-50, -10, 100, 30}, {0, 0, 50, 20}},       // partly scrolled away
      {{20, 30, kMax, kMax}, {20, 30, 780, 570}},  // far edge past 32 bits
      {{kMax, kMax, kMax, 1}, {799, 599, 1, 1}},   // all beyond: the corner
      {{kMin, kMin, 1, 1}, {0, 0, 1, 1}},          // all before: the origin
      {{10, 10, 0, -5}, {10, 10, 1, 1}},           // degenerate: 1 x 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(popover_anchor(c.widget, 800, 600), c.want)
        << c.widget.x << "," << c.widget.y << " " << c.widget.width << "x" << c.widget.height;
  }
  // A canvas not yet sized still gives a point on it.
  EXPECT_EQ(popover_anchor({5, 5, 10, 10}, 0, 0), (canvas::IntRect{0, 0, 1, 1}));
}

TEST(FormFields, ValuesWrittenOnlyWhenChanged) {
  forms::FormFieldInfo box = field("b", forms::FieldKind::Checkbox, 0, 0);
  box.widgets[0].on_state = "Yes";
  box.value = "Off";
  // The value to write is the widget's own on state, or Off when that state is already set. An
  // empty result means there is nothing to write.
  EXPECT_EQ(toggle_fill(box, 0), "Yes");
  box.value = "Yes";
  EXPECT_EQ(toggle_fill(box, 0), "Off");
  forms::FormFieldInfo radio = field("r", forms::FieldKind::Radio, 0, 0);
  radio.widgets[0].on_state = "A";
  radio.widgets.push_back({0, 30, 10, 10, 1, "B"});
  radio.value = "A";
  EXPECT_EQ(toggle_fill(radio, 0), std::nullopt);  // already on
  // Each radio widget has its own on state, so pressing the second one writes B. Pressing the one
  // already on does not switch it off, and a widget position out of range writes nothing.
  EXPECT_EQ(toggle_fill(radio, 1), "B");
  EXPECT_EQ(toggle_fill(radio, 9), std::nullopt);

  const std::vector<forms::FieldOption> options = {{"r", "R&D"}, {"x", "<b>x</b>"}};
  // Returns the first member of the option, the value stored in the field, not the label shown. It
  // is compared with the current value, so choosing "r" again, or a position past the end, writes
  // nothing.
  EXPECT_EQ(choice_fill(options, 1, "r"), "x");
  EXPECT_EQ(choice_fill(options, 0, "r"), std::nullopt);
  EXPECT_EQ(choice_fill(options, 2, "r"), std::nullopt);
  EXPECT_EQ(text_fill("same", "same"), std::nullopt);
  // Clearing a field is a change: the result holds an empty string, which differs from having no
  // result.
  EXPECT_EQ(text_fill("", "old"), "");
}

TEST(FormFields, OutlinesOfEditableWidgets) {
  std::vector<forms::FormFieldInfo> fields = {
      field("t", forms::FieldKind::Text, 1, 2),
      field("ro", forms::FieldKind::Text, 3, 4, true),
      field("btn", forms::FieldKind::PushButton, 5, 6),
      field("nan", forms::FieldKind::ComboBox, kNaNf, 6),
      field("p0", forms::FieldKind::ListBox, 7, 8),
  };
  // A field can have widgets on several pages. This one is on page 3, so its outline is filed
  // under key 2, apart from the field's first widget under key 0.
  fields[0].widgets.push_back({9, 9, 5, 5, 3, std::nullopt});
  fields[4].widgets[0].page = 0;  // no page: not drawn, no underflow
  const auto outlines = field_outlines(fields);
  ASSERT_EQ(outlines.size(), 2u);
  // Only the text field's own widget remains on the first page; the read-only, push button and NaN
  // ones there are left out.
  EXPECT_EQ(outlines.at(0).size(), 1u);
  EXPECT_FLOAT_EQ(outlines.at(0)[0].x, 1);
  EXPECT_EQ(outlines.at(2).size(), 1u);
}

TEST(Palette, ColoursAndTools) {
  EXPECT_FLOAT_EQ(palette_colour(0).g, 0.85f);
  EXPECT_FLOAT_EQ(palette_colour(4).r, 0.9f);
  // An index past the palette's end gives the first colour instead of reading beyond the table.
  EXPECT_FLOAT_EQ(palette_colour(99).g, 0.85f);
  EXPECT_EQ(tool_info(3).toast_key, "Nota añadida.");
  EXPECT_EQ(kPalette[2].class_suffix, "blue");
  EXPECT_TRUE(is_markup_tool(2));
  EXPECT_FALSE(is_markup_tool(3));
}

}  // namespace
}  // namespace zv::annot
