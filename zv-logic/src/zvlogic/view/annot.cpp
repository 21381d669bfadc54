/*
 * Decides what pointer, key and dialog input on a page means, both for annotating and for reading
 * and filling in forms, and returns it as data for the caller to carry out. In annotation mode
 * annotate_press begins a move or a stroke, update_move and extend_stroke feed it, and
 * decide_release turns it into at most one edit; AnnotationMode carries the state between these
 * steps. The lists of annotations and fields come in after they are asked for and are matched by a
 * generation number. Canvas pages count from 0, those of annotations, widgets and edits from 1.
 */
#include "zvlogic/view/annot.h"

#include <algorithm>
#include <cmath>

#include "zvlogic/edit.h"
#include "zvlogic/view/search.h"

namespace zv::annot {
namespace {

constexpr std::uint32_t kKeyBackSpace = 0xff08;
constexpr std::uint32_t kKeyEscape = 0xff1b;
constexpr std::uint32_t kKeyKpDelete = 0xff9f;
constexpr std::uint32_t kKeyDelete = 0xffff;

constexpr std::uint8_t kNote = static_cast<std::uint8_t>(annotate::AnnotKind::Note);
constexpr std::uint8_t kFreeText = static_cast<std::uint8_t>(annotate::AnnotKind::FreeText);
constexpr std::uint8_t kInk = static_cast<std::uint8_t>(annotate::AnnotKind::Ink);

bool finite_rect(float x, float y, float w, float h) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h);
}

}  // namespace

annotate::Colour palette_colour(std::uint8_t index) {
  // An index past the end takes the first entry, so the lookup stays inside the table; tool_info
  // does the same for tools.
  const PaletteColour& c = kPalette[index < kPalette.size() ? index : 0];
  return {c.r, c.g, c.b};
}

const ToolInfo& tool_info(std::uint8_t tool) {
  return kTools[tool < kTools.size() ? tool : 0];
}

// Tools 0 to 2 work on selected text: decide_release answers a drag with MarkupSelection instead
// of asking for a point on the page.
bool is_markup_tool(std::uint8_t tool) {
  return tool <= 2;
}

void press(DragState& drag, WidgetPoint at) {
  drag.start = at;
  drag.moved = false;
}

// Gives the pointer's position once the offset has reached kDragThreshold, and nothing before
// that. moved then stays set, so going back to the starting point is still a drag and release does
// not report a click.
std::optional<WidgetPoint> drag_update(DragState& drag, double dx, double dy) {
  if (!drag.start) return std::nullopt;
  if (!drag.moved) {
    // NaN offsets never start a drag.
    if (!(std::hypot(dx, dy) >= kDragThreshold)) return std::nullopt;
    drag.moved = true;
  }
  return WidgetPoint{drag.start->x + dx, drag.start->y + dy};
}

std::optional<Release> release(DragState& drag) {
  if (!drag.start) return std::nullopt;
  Release r{*drag.start, !drag.moved};
  // With the start gone, a second release or a late update of the same press gives nothing.
  drag.start.reset();
  return r;
}

// The new generation makes accept_lists refuse lists still under way for an earlier load. The
// selection goes with the old lists, since its page and index refer to their content. A waiting
// reselect stays, as it carries its own generation and take_reselect settles it.
void begin_load(AnnotationMode& mode) {
  ++mode.list_generation;
  mode.selected.reset();
  mode.moving.reset();
  mode.annotations.clear();
  mode.fields.clear();
}

bool accept_lists(AnnotationMode& mode, std::uint64_t generation,
                  std::vector<annotate::AnnotationInfo> annotations,
                  std::vector<forms::FormFieldInfo> fields) {
  if (generation != mode.list_generation) return false;
  mode.annotations = std::move(annotations);
  mode.fields = std::move(fields);
  // While lists_in equals list_generation no load is pending, which is how select_again knows that
  // it can search at once.
  mode.lists_in = generation;
  return true;
}

// Switching in either direction drops the selection and any unfinished move or stroke, so that
// decide_release cannot complete in a later session what was begun in this one.
void set_active(AnnotationMode& mode, bool active) {
  mode.active = active;
  mode.selected.reset();
  mode.moving.reset();
  mode.stroke.reset();
  mode.reselect.reset();
}

bool deselect(AnnotationMode& mode) {
  const bool had = mode.selected.has_value();
  mode.selected.reset();
  mode.moving.reset();
  // A waiting request would otherwise bring the selection back as soon as the lists come in.
  mode.reselect.reset();
  return had;
}

// Selects the annotation in the lists of the current load. If they are in, this happens at once
// and the result is its place in the list; otherwise the request waits, and the caller has to run
// take_reselect after accept_lists has taken them.
std::optional<std::size_t> select_again(AnnotationMode& mode, SelectedRef ref) {
  mode.reselect.reset();
  if (!mode.active) return std::nullopt;
  mode.reselect = Reselect{ref, mode.list_generation};
  if (mode.lists_in != mode.list_generation) return std::nullopt;
  return take_reselect(mode);
}

std::optional<std::size_t> take_reselect(AnnotationMode& mode) {
  // A request for a load whose lists are not in yet stays waiting.
  if (!mode.reselect || mode.reselect->generation != mode.lists_in) return std::nullopt;
  // Taken out before the checks below, so the request is used up whether or not the annotation is
  // found.
  const SelectedRef ref = std::exchange(mode.reselect, std::nullopt)->ref;
  // Another load came first: the lists are of other content.
  if (mode.lists_in != mode.list_generation || !mode.active) return std::nullopt;
  for (std::size_t i = 0; i < mode.annotations.size(); ++i) {
    const annotate::AnnotationInfo& a = mode.annotations[i];
    if (a.page == ref.page && a.index == ref.index && a.editable) {
      mode.selected = ref;
      mode.moving.reset();
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> annotation_hit(std::span<const annotate::AnnotationInfo> annotations,
                                          std::uint32_t page_index, float x, float y) {
  const std::uint64_t page = std::uint64_t{page_index} + 1;
  // Goes from the last entry to the first, so that of overlapping annotations the later one in the
  // list is hit. Those that are not editable are passed over and do not cover the ones beneath.
  for (std::size_t i = annotations.size(); i-- > 0;) {
    const annotate::AnnotationInfo& a = annotations[i];
    if (a.page != page || !a.editable) continue;
    if (!finite_rect(a.x, a.y, a.width, a.height)) continue;
    // The margin widens the box on all four sides, so even one without height can be hit; as a
    // double it also makes the sums run in double.
    const double m = kHitMargin;
    if (a.x - m <= x && x <= double(a.x) + a.width + m && a.y - m <= y &&
        y <= double(a.y) + a.height + m) {
      return i;
    }
  }
  return std::nullopt;
}

// Later fields come before earlier ones, but the widgets of one field are tried in list order, and
// there is no margin as in annotation_hit. Read-only fields are reported too, so callers test the
// field themselves.
std::optional<WidgetHit> widget_hit(std::span<const forms::FormFieldInfo> fields,
                                    std::uint32_t page_index, float x, float y) {
  // Widened first, so that adding one to the highest 32-bit index cannot wrap to 0, the number of
  // a widget without a page.
  const std::uint64_t page = std::uint64_t{page_index} + 1;
  for (std::size_t f = fields.size(); f-- > 0;) {
    const auto& widgets = fields[f].widgets;
    for (std::size_t w = 0; w < widgets.size(); ++w) {
      const forms::FieldWidget& r = widgets[w];
      if (r.page != page || !finite_rect(r.x, r.y, r.width, r.height)) continue;
      if (r.x <= x && x <= double(r.x) + r.width && r.y <= y && y <= double(r.y) + r.height) {
        return WidgetHit{f, w};
      }
    }
  }
  return std::nullopt;
}

bool editable_field(const forms::FormFieldInfo& field) {
  if (field.read_only) return false;
  switch (field.kind) {
    case forms::FieldKind::Text:
    case forms::FieldKind::Checkbox:
    case forms::FieldKind::Radio:
    case forms::FieldKind::ComboBox:
    case forms::FieldKind::ListBox:
      return true;
    default:
      return false;
  }
}

std::string_view cursor_name(const AnnotationMode& mode,
                             const std::optional<canvas::PagePoint>& on_page) {
  if (!mode.active) {
    if (on_page) {
      const auto hit = widget_hit(mode.fields, on_page->page, on_page->x, on_page->y);
      if (hit && editable_field(mode.fields[hit->field])) return "pointer";
    }
    return "text";
  }
  // An annotation under the pointer comes before the tool's own cursor, in the order
  // annotate_press follows.
  if (on_page && annotation_hit(mode.annotations, on_page->page, on_page->x, on_page->y)) {
    return "move";
  }
  return tool_info(mode.tool).cursor;
}

// An annotation under the pointer takes the press before the tool does: it is selected and a move
// with offset zero begins, so the ink tool starts no stroke on it. Elsewhere the selection is
// dropped, and only ink begins something now; the other tools act in decide_release.
PressOutcome annotate_press(AnnotationMode& mode, const canvas::PagePoint& on_page) {
  PressOutcome out;
  if (auto hit = annotation_hit(mode.annotations, on_page.page, on_page.x, on_page.y)) {
    const annotate::AnnotationInfo& a = mode.annotations[*hit];
    mode.selected = SelectedRef{a.page, a.index};
    mode.moving = Moving{on_page.page, on_page.x, on_page.y, 0, 0};
    mode.reselect.reset();
    out.hit = hit;
    return out;
  }
  out.deselected = deselect(mode);
  if (mode.tool == kInk) {
    mode.stroke = InkStroke{on_page.page, {{on_page.x, on_page.y}}};
    out.stroke_started = true;
  }
  return out;
}

bool update_move(AnnotationMode& mode, const std::optional<canvas::PagePoint>& at) {
  if (!mode.moving || !at || at->page != mode.moving->page) return false;
  // Measured from the press point and not added up step by step, so missed events leave no error.
  // While the pointer is off the page, the last offset on it stands.
  mode.moving->dx = at->x - mode.moving->press_x;
  mode.moving->dy = at->y - mode.moving->press_y;
  return true;
}

bool extend_stroke(AnnotationMode& mode, const std::optional<canvas::PagePoint>& at) {
  if (!mode.stroke || !at || at->page != mode.stroke->page) return false;
  // Points off the stroke's page are left out; when the pointer comes back, the stroke goes on
  // from its last point.
  mode.stroke->points.emplace_back(at->x, at->y);
  return true;
}

FieldEditor field_editor(const forms::FormFieldInfo& field) {
  if (!editable_field(field)) return FieldEditor::None;
  switch (field.kind) {
    case forms::FieldKind::Text:
      return FieldEditor::Text;
    case forms::FieldKind::ComboBox:
    case forms::FieldKind::ListBox:
      return FieldEditor::Choice;
    // Only Checkbox and Radio get here, as editable_field has turned away the kinds not named
    // above.
    default:
      return FieldEditor::Toggle;
  }
}

// Settles the gesture in a fixed order: a field or link when not annotating, then a move, then a
// stroke, then the tool. A move or stroke is taken out of the mode even if it gives no edit, so a
// later release cannot submit it again.
ReleaseAction decide_release(AnnotationMode& mode, const Release& release,
                             const std::optional<canvas::PagePoint>& on_page) {
  ReleaseAction out;
  using Kind = ReleaseAction::Kind;
  if (!mode.active) {
    if (!release.click) return out;
    if (on_page) {
      if (auto hit = widget_hit(mode.fields, on_page->page, on_page->x, on_page->y)) {
        const FieldEditor editor = field_editor(mode.fields[hit->field]);
        if (editor != FieldEditor::None) {
          out.kind = Kind::EditField;
          out.widget = *hit;
          out.editor = editor;
          return out;
        }
      }
    }
    // Also reached when the field under the click is read-only or has no editor, so a link there
    // is still tried.
    out.kind = Kind::FollowLink;
    return out;
  }
  if (mode.moving) {
    const Moving m = *std::exchange(mode.moving, std::nullopt);
    // A NaN offset counts as a move, as it is not zero.
    const bool offset = !(m.dx == 0 && m.dy == 0);
    // A click, or a drag that ended where it began, sends no edit; the annotation simply stays
    // selected from the press.
    if (!release.click && offset && mode.selected) {
      out.kind = Kind::SubmitEdit;
      out.edit = annotate::Move{mode.selected->index, mode.selected->page, m.dx, m.dy};
      out.toast_key = "Anotación movida.";
      out.keep_selected = *mode.selected;
    }
    return out;
  }
  if (mode.stroke) {
    const InkStroke stroke = std::move(*std::exchange(mode.stroke, std::nullopt));
    // Set even when ink_edit gives nothing, as when thinning leaves a single point.
    out.hide_ink = true;
    if (auto edit = ink_edit(stroke, mode.colour)) {
      out.kind = Kind::SubmitEdit;
      out.edit = std::move(edit);
      out.toast_key = tool_info(kInk).toast_key;
    }
    return out;
  }
  if (is_markup_tool(mode.tool)) {
    // A click marks no text, so with a markup tool it follows links as it does outside annotation
    // mode.
    out.kind = release.click ? Kind::FollowLink : Kind::MarkupSelection;
    out.tool = mode.tool;
    return out;
  }
  if (release.click && on_page) {
    out.kind = Kind::NewText;
    out.tool = mode.tool;
    out.point = *on_page;
  }
  return out;
}

// Only notes and free texts have text to edit here. Their present contents go along, so that
// retext_edit can tell whether anything was changed.
std::optional<Retext> double_press(const AnnotationMode& mode,
                                   const std::optional<canvas::PagePoint>& on_page) {
  if (!mode.active || !on_page) return std::nullopt;
  const auto hit = annotation_hit(mode.annotations, on_page->page, on_page->x, on_page->y);
  if (!hit) return std::nullopt;
  const annotate::AnnotationInfo& a = mode.annotations[*hit];
  if (a.kind != kNote && a.kind != kFreeText) return std::nullopt;
  return Retext{a.index, a.page, a.kind, a.contents};
}

KeyOutcome canvas_key(AnnotationMode& mode, std::uint32_t keyval, bool reading_mode) {
  KeyOutcome out;
  switch (keyval) {
    case kKeyBackSpace:
    case kKeyDelete:
    case kKeyKpDelete:
      if (mode.active && mode.selected) {
        // Copied first, since deselect empties mode.selected while the edit still needs its index
        // and page.
        const SelectedRef s = *mode.selected;
        deselect(mode);
        out.handled = out.deselected = true;
        out.edit = annotate::Delete{s.index, s.page};
      }
      return out;
    case kKeyEscape:
      // In reading mode Escape only leaves that mode and keeps the selection; a further Escape can
      // then clear it. With nothing to clear, handled stays false and the key remains free for
      // other uses.
      if (reading_mode) {
        out.handled = out.leave_reading = true;
      } else if (deselect(mode)) {
        out.handled = out.deselected = true;
      }
      return out;
    default:
      return out;
  }
}

// Makes one edit per page, in ascending order as the map is sorted. A page whose rectangles are
// all too small gets none.
std::vector<annotate::AnnotEdit> markup_edits(
    const std::map<std::uint32_t, std::vector<canvas::Rect>>& highlights, std::uint8_t kind,
    std::uint8_t colour) {
  std::vector<annotate::AnnotEdit> out;
  for (const auto& [page, rects] : highlights) {
    annotate::AddMarkup m;
    for (const canvas::Rect& r : rects) {
      // NaN sides fail both tests.
      if (r.width > kMarkupMinSide && r.height > kMarkupMinSide) {
        m.rects.push_back({r.x, r.y, r.width, r.height});
      }
    }
    if (m.rects.empty()) continue;
    m.page = page + 1;
    m.colour = palette_colour(colour);
    m.kind = kind;
    out.emplace_back(std::move(m));
  }
  return out;
}

std::optional<annotate::AnnotEdit> ink_edit(const InkStroke& stroke, std::uint8_t colour) {
  annotate::Stroke thin = edit::thin_ink_stroke(stroke.points, kInkMinDistance);
  // A line needs two points; whatever thins down to fewer gives no annotation.
  if (thin.size() <= 1) return std::nullopt;
  annotate::AddInk ink;
  ink.strokes.push_back(std::move(thin));
  ink.page = stroke.page + 1;
  ink.width = kInkWidth;
  ink.colour = palette_colour(colour);
  return ink;
}

// A note may be created with blank text, while a blank free text would show nothing on the page
// and gives no edit.
std::optional<annotate::AnnotEdit> new_text_edit(std::uint8_t tool, const canvas::PagePoint& at,
                                                 std::string text, std::uint8_t colour) {
  if (tool == kNote) {
    return annotate::AddNote{std::move(text), at.page + 1, at.x, at.y, palette_colour(colour)};
  }
  if (document::blank_query(text)) return std::nullopt;
  return annotate::AddFreeText{std::move(text),   at.page + 1,           at.x, at.y,
                               kFreeTextFontSize, palette_colour(colour)};
}

// Text left as it was gives no edit, with missing contents counting as empty. A note may be
// emptied, a free text may not.
std::optional<annotate::AnnotEdit> retext_edit(const Retext& target, std::string text) {
  if (text == target.contents.value_or("")) return std::nullopt;
  if (target.kind == kFreeText && document::blank_query(text)) return std::nullopt;
  return annotate::SetText{std::move(text), target.index, target.page};
}

DialogTexts new_text_dialog_texts(std::uint8_t tool) {
  if (tool == kNote) return {"Nueva nota", "Escribe la nota…"};
  return {"Texto libre", "Escribe el texto…"};
}

DialogTexts edit_text_dialog_texts(std::uint8_t kind) {
  if (kind == kFreeText) return {"Texto libre", "Escribe el texto…"};
  return {"Editar nota", "Escribe la nota…"};
}

// Full field names join the parents' names with dots: "form.address.city" becomes "city", and a
// name without a dot stays whole.
std::string_view short_field_name(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::int32_t editor_width(float widget_width, std::int32_t minimum) {
  const double w = widget_width;
  // Tested before the cast, since converting NaN or a float beyond the integer range is undefined.
  // Such widths, and those above kMaxEditorWidth, get the minimum.
  if (!(std::isfinite(w) && w <= kMaxEditorWidth)) return minimum;
  return std::max(static_cast<std::int32_t>(w < minimum ? minimum : w), minimum);
}

// Cuts the widget's box to the canvas but keeps at least one pixel of it, so the popover has a
// spot to point at even when the widget is scrolled out of view.
canvas::IntRect popover_anchor(const canvas::IntRect& widget, std::int32_t canvas_width,
                               std::int32_t canvas_height) {
  // 64-bit sums: a widget's far edge may lie past the 32-bit range.
  const std::int64_t w = std::max<std::int64_t>(canvas_width, 1);
  const std::int64_t h = std::max<std::int64_t>(canvas_height, 1);
  // With a limit of 100, a start of 90 and length 30 gives 90 and 10, a start of 150 gives 99 and
  // 1, and a start of -20 with length 10 gives 0 and 1. The limit must be at least 1, or the clamp
  // bounds would cross.
  auto cut = [](std::int64_t from, std::int64_t length, std::int64_t limit) {
    const std::int64_t lo = std::clamp<std::int64_t>(from, 0, limit - 1);
    const std::int64_t hi =
        std::clamp<std::int64_t>(from + std::max<std::int64_t>(length, 1), lo + 1, limit);
    return std::pair{static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi - lo)};
  };
  const auto [x, width] = cut(widget.x, widget.width, w);
  const auto [y, height] = cut(widget.y, widget.height, h);
  return {x, y, width, height};
}

std::optional<std::int32_t> entry_max_length(const std::optional<std::uint32_t>& max_len) {
  if (!max_len) return std::nullopt;
  // Capped while still unsigned, before the cast to a signed length.
  return static_cast<std::int32_t>(std::min(*max_len, kEntryMaxLength));
}

// Nothing comes back when there is no value to set or the field already holds it, so a click
// without effect causes no fill.
std::optional<std::string> toggle_fill(const forms::FormFieldInfo& field, std::size_t widget) {
  auto value = edit::toggle_choice_value(field, widget);
  if (!value || *value == field.value) return std::nullopt;
  return value;
}

// Compares export values, not the displayed labels, with the value the field had when the editor
// opened. A row past the end, such as one standing for no selection, gives nothing.
std::optional<std::string> choice_fill(std::span<const forms::FieldOption> options, std::size_t row,
                                       std::string_view value_at_open) {
  if (row >= options.size() || options[row].export_value == value_at_open) return std::nullopt;
  return options[row].export_value;
}

std::optional<std::string> text_fill(std::string text, std::string_view value_at_open) {
  if (text == value_at_open) return std::nullopt;
  return text;
}

std::map<std::uint32_t, std::vector<canvas::Rect>> field_outlines(
    std::span<const forms::FormFieldInfo> fields) {
  std::map<std::uint32_t, std::vector<canvas::Rect>> out;
  for (const forms::FormFieldInfo& f : fields) {
    if (!editable_field(f)) continue;
    for (const forms::FieldWidget& w : f.widgets) {
      // Pages count from 1; a widget without a page or a finite box is not drawn.
      if (w.page == 0 || !finite_rect(w.x, w.y, w.width, w.height)) continue;
      // The keys are 0-based as on the canvas, so a widget on page 1 goes under 0.
      out[w.page - 1].push_back({w.x, w.y, w.width, w.height});
    }
  }
  return out;
}

}  // namespace zv::annot
