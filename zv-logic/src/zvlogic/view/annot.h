// Pointer input, annotation editing and form filling on the page canvas,
// without widgets: the press, drag and release state machine, hit tests
// against the listed annotations and form widgets, the cursor rule, the edits
// a release or a key builds, and the values a form editor writes. Page points
// are page view coordinates; pages in edits and lists are 1-based, page
// indices 0-based.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zvcore/annotate.h"
#include "zvcore/forms.h"
#include "zvlogic/view/canvas.h"

namespace zv::annot {

inline constexpr double kDragThreshold = 4.0;  // widget pixels
inline constexpr float kHitMargin = 3.0f;      // points around an annotation
inline constexpr float kInkMinDistance = 0.5f;
inline constexpr float kInkWidth = 2.0f;
inline constexpr float kFreeTextFontSize = 15.0f;
inline constexpr float kMarkupMinSide = 1.0f;
inline constexpr std::int32_t kChoicePopoverMinWidth = 180;
inline constexpr std::int32_t kTextEditorMinWidth = 160;
// Widths past this are not taken from a document; the minimum is used.
inline constexpr double kMaxEditorWidth = 4096.0;
// GTK's own ceiling for an entry's maximum length.
inline constexpr std::uint32_t kEntryMaxLength = 65536;

struct PaletteColour {
  float r = 0, g = 0, b = 0;
  std::string_view name_key;
  std::string_view class_suffix;
};
inline constexpr std::array<PaletteColour, 5> kPalette = {{
    {1.0f, 0.85f, 0.2f, "Amarillo", "yellow"},
    {0.3f, 0.8f, 0.45f, "Verde", "green"},
    {0.25f, 0.55f, 0.98f, "Azul", "blue"},
    {0.96f, 0.42f, 0.7f, "Rosa", "pink"},
    {0.9f, 0.26f, 0.26f, "Rojo", "red"},
}};
// The colour of a palette index; an index past the palette gives the first.
annotate::Colour palette_colour(std::uint8_t index);

struct ToolInfo {
  std::string_view tooltip_key;
  std::string_view icon;
  std::string_view toast_key;
  std::string_view cursor;
};
inline constexpr std::array<ToolInfo, 6> kTools = {{
    {"Resaltar", "color-select-symbolic", "Resaltado aplicado.", "text"},
    {"Subrayar", "format-text-underline-symbolic", "Subrayado aplicado.", "text"},
    {"Tachar", "format-text-strikethrough-symbolic", "Tachado aplicado.", "text"},
    {"Nota", "chat-message-new-symbolic", "Nota añadida.", "crosshair"},
    {"Texto", "insert-text-symbolic", "Texto añadido.", "crosshair"},
    {"Dibujar", "document-edit-symbolic", "Dibujo añadido.", "crosshair"},
}};
// A tool byte past the table counts as the first tool.
const ToolInfo& tool_info(std::uint8_t tool);
bool is_markup_tool(std::uint8_t tool);

// ---- one primary-button press ---------------------------------------------------

struct WidgetPoint {
  double x = 0;
  double y = 0;
  bool operator==(const WidgetPoint&) const = default;
};

struct DragState {
  std::optional<WidgetPoint> start;
  bool moved = false;
};
void press(DragState& drag, WidgetPoint at);
// The current widget point for an update that counts; none before a press
// and while the pointer has stayed within 4 pixels of it.
std::optional<WidgetPoint> drag_update(DragState& drag, double dx, double dy);
struct Release {
  WidgetPoint start;
  bool click = true;  // never moved 4 pixels
};
// Ends the press; none when no press was recorded.
std::optional<Release> release(DragState& drag);

// ---- the annotation state of a view -----------------------------------------------

struct SelectedRef {
  std::uint32_t page = 1;  // 1-based
  std::uint64_t index = 0;
  bool operator==(const SelectedRef&) const = default;
};
struct Moving {
  std::uint32_t page = 0;  // 0-based
  float press_x = 0, press_y = 0;
  float dx = 0, dy = 0;
};
struct InkStroke {
  std::uint32_t page = 0;  // 0-based
  annotate::Stroke points;
};

// An annotation to select again once the lists of a load are in: the one a
// move has just moved, which stays selected as it was before the move.
struct Reselect {
  SelectedRef ref;
  std::uint64_t generation = 0;  // the load whose lists it waits for
};

struct AnnotationMode {
  std::optional<SelectedRef> selected;
  std::vector<annotate::AnnotationInfo> annotations;
  std::vector<forms::FormFieldInfo> fields;
  std::optional<InkStroke> stroke;
  std::optional<Moving> moving;
  std::uint64_t list_generation = 0;
  std::uint64_t lists_in = 0;  // the generation whose lists were taken
  std::optional<Reselect> reselect;
  bool active = false;
  bool tools_before_reading = true;
  std::uint8_t colour = 0;
  std::uint8_t tool = 0;
};

// A load of new content: the generation moves on, nothing stays selected,
// and both lists are emptied, so no press acts on the old content's indices
// before the new lists arrive.
void begin_load(AnnotationMode& mode);
// Takes the lists read for `generation`; false (nothing changes) when a
// newer load has happened since.
bool accept_lists(AnnotationMode& mode, std::uint64_t generation,
                  std::vector<annotate::AnnotationInfo> annotations,
                  std::vector<forms::FormFieldInfo> fields);
// Annotate mode on or off: selection, move and stroke end.
void set_active(AnnotationMode& mode, bool active);
// Clears the selected annotation and its move; true when one was selected.
bool deselect(AnnotationMode& mode);
// The move of `ref` is in the content just loaded: the annotation is
// selected again (in annotate mode) as soon as the lists of that load are
// in. Gives its list index when they are in already.
std::optional<std::size_t> select_again(AnnotationMode& mode, SelectedRef ref);
// After lists were taken: selects the annotation waiting for them, if it is
// still there and editable, and gives its list index.
std::optional<std::size_t> take_reselect(AnnotationMode& mode);

// ---- hit tests ------------------------------------------------------------------

// The listed annotation under a page point of page `page_index` (0-based):
// editable, its rectangle grown by 3 points, edges included, scanned from the
// last entry so the one drawn on top wins. A non-finite rectangle is never hit.
std::optional<std::size_t> annotation_hit(std::span<const annotate::AnnotationInfo> annotations,
                                          std::uint32_t page_index, float x, float y);

struct WidgetHit {
  std::size_t field = 0;
  std::size_t widget = 0;
  bool operator==(const WidgetHit&) const = default;
};
// The first form widget under the point, fields from the last, edges
// included; a non-finite rectangle is never hit.
std::optional<WidgetHit> widget_hit(std::span<const forms::FormFieldInfo> fields,
                                    std::uint32_t page_index, float x, float y);

// Fields the canvas edits: not read-only; text, checkbox, radio, combo box
// or list box.
bool editable_field(const forms::FormFieldInfo& field);

// The cursor name for a pointer on (or off) a page; links are decided by the
// caller first.
std::string_view cursor_name(const AnnotationMode& mode,
                             const std::optional<canvas::PagePoint>& on_page);

// ---- what presses, drags and releases do ---------------------------------------

// A press in annotate mode on a page: selects the annotation under it (and
// starts its move) or, off annotations, clears the selection and with the
// ink tool starts a stroke.
struct PressOutcome {
  std::optional<std::size_t> hit;  // index into the annotation list
  bool deselected = false;
  bool stroke_started = false;
};
PressOutcome annotate_press(AnnotationMode& mode, const canvas::PagePoint& on_page);

// A drag update while moving: the offset follows the pointer on the
// annotation's own page only. True when it changed.
bool update_move(AnnotationMode& mode, const std::optional<canvas::PagePoint>& at);
// A drag update while drawing: appends points on the stroke's own page.
bool extend_stroke(AnnotationMode& mode, const std::optional<canvas::PagePoint>& at);

enum class FieldEditor : std::uint8_t { None, Text, Choice, Toggle };
// The editor a click on an editable field's widget opens.
FieldEditor field_editor(const forms::FormFieldInfo& field);

struct ReleaseAction {
  enum class Kind : std::uint8_t {
    Nothing,
    SubmitEdit,       // `edit` with the toast key
    MarkupSelection,  // mark the text selection with `tool`
    FollowLink,       // link handling at the press point
    NewText,          // ask for a note or free text at `point`
    EditField,        // open `editor` for `widget`
  };
  Kind kind = Kind::Nothing;
  std::optional<annotate::AnnotEdit> edit;
  std::string_view toast_key;
  // The annotation to keep selected once the edit is in (a move).
  std::optional<SelectedRef> keep_selected;
  std::uint8_t tool = 0;
  canvas::PagePoint point;
  WidgetHit widget;
  FieldEditor editor = FieldEditor::None;
  bool hide_ink = false;  // the stroke's preview is to be removed
};
// Decides a release. `on_page` is the press point on its page (none off
// every page). Takes the move and the stroke out of the state.
ReleaseAction decide_release(AnnotationMode& mode, const Release& release,
                             const std::optional<canvas::PagePoint>& on_page);

// A double press in annotate mode on a note or free text: what to retext.
struct Retext {
  std::uint64_t index = 0;
  std::uint32_t page = 1;  // 1-based
  std::uint8_t kind = 0;
  std::optional<std::string> contents;
};
std::optional<Retext> double_press(const AnnotationMode& mode,
                                   const std::optional<canvas::PagePoint>& on_page);

// Keys on the canvas.
struct KeyOutcome {
  bool handled = false;
  bool leave_reading = false;
  bool deselected = false;
  std::optional<annotate::AnnotEdit> edit;  // the Delete to submit
};
KeyOutcome canvas_key(AnnotationMode& mode, std::uint32_t keyval, bool reading_mode);

// ---- edits ----------------------------------------------------------------------

// One AddMarkup per page from the selection's highlights, keeping rectangles
// wider and higher than 1 point; pages with none left are skipped.
std::vector<annotate::AnnotEdit> markup_edits(
    const std::map<std::uint32_t, std::vector<canvas::Rect>>& highlights, std::uint8_t kind,
    std::uint8_t colour);

// The stroke's edit: thinned, one stroke of width 2 on its page; none when
// one point is left.
std::optional<annotate::AnnotEdit> ink_edit(const InkStroke& stroke, std::uint8_t colour);

// The note (any text, even empty) or free text (not blank) a dialog answer
// creates at a page point.
std::optional<annotate::AnnotEdit> new_text_edit(std::uint8_t tool, const canvas::PagePoint& at,
                                                 std::string text, std::uint8_t colour);
// A new text for a note or free text; none when unchanged or a blank free text.
std::optional<annotate::AnnotEdit> retext_edit(const Retext& target, std::string text);

struct DialogTexts {
  std::string_view heading_key;
  std::string_view placeholder_key;
};
DialogTexts new_text_dialog_texts(std::uint8_t tool);
DialogTexts edit_text_dialog_texts(std::uint8_t kind);

// ---- form fields ------------------------------------------------------------------

// The part after the last "." (the whole name without one).
std::string_view short_field_name(std::string_view name);
// max(widget width, minimum) in whole pixels; NaN, infinite, negative or huge
// widths give the minimum.
std::int32_t editor_width(float widget_width, std::int32_t minimum);
// Where a field editor points: the widget's rectangle (canvas widget
// pixels) cut to the canvas's own area, at least 1 x 1 and inside it, so a
// widget larger than the screen or partly scrolled away still gets its
// popover beside the part that shows.
canvas::IntRect popover_anchor(const canvas::IntRect& widget, std::int32_t canvas_width,
                               std::int32_t canvas_height);
// The entry's maximum length, held to GTK's 65536.
std::optional<std::int32_t> entry_max_length(const std::optional<std::uint32_t>& max_len);
// The value a click on a checkbox or radio widget writes; none when nothing
// changes.
std::optional<std::string> toggle_fill(const forms::FormFieldInfo& field, std::size_t widget);
// The export value of the chosen row when it differs from the value at opening.
std::optional<std::string> choice_fill(std::span<const forms::FieldOption> options, std::size_t row,
                                       std::string_view value_at_open);
// The typed text when it differs from the value at opening.
std::optional<std::string> text_fill(std::string text, std::string_view value_at_open);
// The canvas's field areas: every widget of an editable field under its
// page index.
std::map<std::uint32_t, std::vector<canvas::Rect>> field_outlines(
    std::span<const forms::FormFieldInfo> fields);

}  // namespace zv::annot
