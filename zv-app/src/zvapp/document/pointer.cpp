/*
 * Turns pointer events on the canvas into text selection, link following, annotation edits and
 * form editing. Press, drag update and release share one drag state kept in the view: each of
 * these handlers loads it, runs one step of the state machine and stores it back. The press may
 * select an annotation or start an ink stroke, updates feed a move, the stroke or a text
 * selection, and the release is decided into a single action. Feedback is written to the canvas
 * overlays and shown by a redraw. Double presses and plain motion leave the drag state alone.
 */
#include "zvapp/document/pointer.h"

#include <utility>

#include "zvapp/document/annotations.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/form_edit.h"
#include "zvapp/document/text.h"
#include "zvlogic/i18n.h"

namespace zv::annot {
namespace {

using document::DocumentView;
using document::ViewPtr;

// The view keeps the press as two fields; the state machine works on one.
DragState drag_of(const DocumentView& v) {
  // A copy: changes to it reach the view only through store_drag.
  DragState d;
  if (v.drag_start) d.start = WidgetPoint{v.drag_start->first, v.drag_start->second};
  d.moved = v.drag_moved;
  return d;
}

void store_drag(DocumentView& v, const DragState& d) {
  if (d.start) {
    v.drag_start = std::pair{d.start->x, d.start->y};
  } else {
    v.drag_start.reset();
  }
  v.drag_moved = d.moved;
}

// The view only points at its canvas, so even a const view gives overlays that can be changed. The
// drag handlers return on a null canvas before coming here.
canvas::CanvasOverlays& overlays(const DocumentView& v) {
  return canvas::state(v.canvas).overlays;
}

canvas::InkPreview ink_preview(const InkStroke& stroke, std::uint8_t colour) {
  const annotate::Colour c = palette_colour(colour);
  return {stroke.points, stroke.page, c.r, c.g, c.b};
}

// The selection from the press point to the current point, recomputed from
// the press every time.
void update_text_selection(const ViewPtr& view, WidgetPoint s, WidgetPoint c) {
  DocumentView& v = *view;
  const auto a = canvas::page_point_under(v.canvas, s.x, s.y);
  const auto b = canvas::page_point_under(v.canvas, c.x, c.y);
  // With either end off the pages, the previous selection and its highlights stay.
  if (!a || !b) return;
  // Both end pages are asked for before selection_between reads page_texts.
  document::ensure_page_text(view, a->page);
  document::ensure_page_text(view, b->page);
  // No result keeps the earlier selection, whose highlights are then rebuilt from the present page
  // texts.
  if (auto sel = document::selection_between(*a, *b, v.page_texts)) v.text_selection = sel;
  if (!v.text_selection) return;
  overlays(v).selection_highlights =
      document::selection_highlights(*v.text_selection, v.page_texts);
  redraw(v);
}

void follow_link_at(const ViewPtr& view, WidgetPoint s) {
  DocumentView& v = *view;
  if (const auto target = document::link_at_widget_point(v, s.x, s.y)) {
    document::follow_link(view, *target);
    return;
  }
  // A plain click on the page ends the text selection.
  v.text_selection.reset();
  overlays(v).selection_highlights.clear();
  redraw(v);
}

// The field index must still fit annotation_mode.fields, so this runs within the release that
// picked it.
void open_field_editor(const ViewPtr& view, const ReleaseAction& action) {
  // The editors get copies: a reload while one is open changes nothing they
  // compare against.
  const forms::FormFieldInfo field = view->annotation_mode.fields[action.widget.field];
  switch (action.editor) {
    case FieldEditor::Text:
      text_field_popover(view, field, action.widget.widget);
      break;
    case FieldEditor::Choice:
      choice_popover(view, field, action.widget.widget);
      break;
    case FieldEditor::Toggle:
      toggle_field(view, field, action.widget.widget);
      break;
    case FieldEditor::None:
      break;
  }
}

}  // namespace

// The null check also covers on_canvas_pressed, which has none of its own.
std::optional<canvas::PagePoint> page_under(const DocumentView& v, double x, double y) {
  if (v.canvas == nullptr) return std::nullopt;
  const canvas::CanvasState& s = canvas::state(v.canvas);
  return canvas::page_point_on_page(s.layout.rects, s.zoom, canvas::viewport(v.canvas), x, y);
}

void on_drag_begin(const ViewPtr& view, double x, double y) {
  DocumentView& v = *view;
  if (v.canvas == nullptr) return;
  gtk_widget_grab_focus(v.canvas);
  DragState drag = drag_of(v);
  press(drag, {x, y});
  // Stored before the mode and page checks, so a press outside annotation mode or off the page
  // still has a start for the later updates and the release.
  store_drag(v, drag);
  AnnotationMode& mode = v.annotation_mode;
  if (!mode.active) return;
  const auto p = page_under(v, x, y);
  if (!p) return;
  const PressOutcome out = annotate_press(mode, *p);
  if (out.hit) {
    const annotate::AnnotationInfo& a = mode.annotations[*out.hit];
    overlays(v).selected_annotation =
        canvas::SelectedAnnotation{{a.x, a.y, a.width, a.height}, p->page, 0, 0};
    redraw(v);
    document::show_toast(v, i18n::tr("annotate.selected.hint"));
    return;
  }
  // No return here: the press that deselects may also start a stroke.
  if (out.deselected) clear_selection_frame(v);
  if (out.stroke_started) {
    overlays(v).ink_preview = ink_preview(*mode.stroke, mode.colour);
    redraw(v);
  }
}

void on_drag_update(const ViewPtr& view, double dx, double dy) {
  DocumentView& v = *view;
  if (v.canvas == nullptr) return;
  DragState drag = drag_of(v);
  const auto at = drag_update(drag, dx, dy);
  store_drag(v, drag);
  if (!at) return;
  AnnotationMode& mode = v.annotation_mode;
  // Relies on drag_update giving a point only while a press is recorded.
  const WidgetPoint start = *drag.start;
  if (!mode.active) {
    update_text_selection(view, start, *at);
    return;
  }
  // The order decides who gets the drag: a move first, then a stroke, then a markup selection.
  // Other tools show nothing until the release.
  if (mode.moving) {
    if (update_move(mode, canvas::page_point_under(v.canvas, at->x, at->y))) {
      auto& frame = overlays(v).selected_annotation;
      if (frame) {
        // The offset is copied, not added: updates of 5 and then 12 leave the frame at 12, not 17.
        frame->dx = mode.moving->dx;
        frame->dy = mode.moving->dy;
      }
      redraw(v);
    }
    return;
  }
  if (mode.stroke) {
    extend_stroke(mode, canvas::page_point_under(v.canvas, at->x, at->y));
    overlays(v).ink_preview = ink_preview(*mode.stroke, mode.colour);
    redraw(v);
    return;
  }
  if (is_markup_tool(mode.tool)) update_text_selection(view, start, *at);
}

void on_drag_end(const ViewPtr& view, double, double) {
  DocumentView& v = *view;
  if (v.canvas == nullptr) return;
  DragState drag = drag_of(v);
  const auto done = release(drag);
  store_drag(v, drag);
  if (!done) return;
  // Looked up where the press began, so a drag from a page into the margin still counts for that
  // page.
  const auto on_page = page_under(v, done->start.x, done->start.y);
  ReleaseAction action = decide_release(v.annotation_mode, *done, on_page);
  if (action.hide_ink) {
    overlays(v).ink_preview.reset();
    redraw(v);
  }
  using Kind = ReleaseAction::Kind;
  switch (action.kind) {
    case Kind::Nothing:
      break;
    case Kind::SubmitEdit: {
      // SubmitEdit must come with an edit, which is moved out of the action here.
      std::vector<annotate::AnnotEdit> edits{std::move(*action.edit)};
      submit_edits(view, std::move(edits), std::string(i18n::tr(action.toast_key)),
                   action.keep_selected);
      break;
    }
    case Kind::MarkupSelection:
      markup_selection(view, action.tool);
      break;
    case Kind::FollowLink:
      follow_link_at(view, done->start);
      break;
    case Kind::NewText:
      task::spawn(new_text_dialog(view, action.tool, action.point));
      break;
    case Kind::EditField:
      open_field_editor(view, action);
      break;
  }
}

void on_canvas_pressed(const ViewPtr& view, int n_press, double x, double y) {
  // Exactly two, so the third press of a triple click opens no second dialog.
  if (n_press != 2) return;
  const DocumentView& v = *view;
  if (auto target = double_press(v.annotation_mode, page_under(v, x, y))) {
    task::spawn(edit_text_dialog(view, std::move(*target)));
  }
}

void on_pointer_motion(const ViewPtr& view, double x, double y) {
  DocumentView& v = *view;
  if (v.canvas == nullptr) return;
  const bool hovering = document::link_at_widget_point(v, x, y).has_value();
  // A reference into the canvas state: it remembers the last hover between motions, so the pointer
  // cursor is set once on entering a link and left alone while over it. Off links, each motion
  // goes on to update_cursor.
  bool& shown = canvas::state(v.canvas).hovering_link;
  if (hovering != shown) {
    shown = hovering;
    if (hovering) {
      gtk_widget_set_cursor_from_name(v.canvas, "pointer");
      return;
    }
    gtk_widget_set_cursor_from_name(v.canvas, "text");
  } else if (hovering) {
    return;
  }
  update_cursor(view, WidgetPoint{x, y});
}

// Without a position, the cursor is chosen from the annotation mode with no page point.
void update_cursor(const ViewPtr& view, std::optional<WidgetPoint> at) {
  const DocumentView& v = *view;
  if (v.canvas == nullptr) return;
  std::optional<canvas::PagePoint> on_page;
  if (at) on_page = page_under(v, at->x, at->y);
  const std::string name(cursor_name(v.annotation_mode, on_page));
  gtk_widget_set_cursor_from_name(v.canvas, name.c_str());
}

}  // namespace zv::annot
