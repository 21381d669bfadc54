// Interactive forms: the field tree and its listing, the widget appearances
// drawn for a new value, and filling fields as an incremental update.
//
//   auto fields = forms::list_fields(pdf);                  // for the view
//   auto out = forms::fill_fields(pdf, {{"name", "Ana"}});  // input + update
//
// The walk and the small object readers below also serve other modules
// (the signing code reads fields with as_dict_opt and as_array_opt).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zvcore/doc.h"
#include "zvcore/doc/incremental.h"

namespace zv::fonts {
struct FontSet;
}

namespace zv::forms {

// The kind of a form field; the values are part of the interface.
enum class FieldKind : std::uint8_t {
  Text = 0,
  Checkbox = 1,
  Radio = 2,
  ComboBox = 3,
  ListBox = 4,
  PushButton = 5,
  Signature = 6,
};

// Field flags (/Ff) the form code reads.
inline constexpr std::int64_t kReadOnly = 0x1;
inline constexpr std::int64_t kRequired = 0x2;
inline constexpr std::int64_t kMultiline = 0x1000;
inline constexpr std::int64_t kPassword = 0x2000;
inline constexpr std::int64_t kRadio = 0x8000;
inline constexpr std::int64_t kPushButton = 0x10000;
inline constexpr std::int64_t kCombo = 0x20000;
inline constexpr std::int64_t kEdit = 0x40000;

// One choice option. ("export" is a C++ keyword.)
struct FieldOption {
  std::string export_value;  // what choosing the option stores in /V
  std::string display;       // what is shown; the export value when the option has one text

  bool operator==(const FieldOption&) const = default;
};

// One visible widget of a listed field, in page view coordinates.
struct FieldWidget {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  std::uint32_t page = 0;  // 1-based
  // Checkboxes and radio buttons: the name of the "on" appearance state.
  std::optional<std::string> on_state;
};

// One terminal field as the document view lists it.
struct FormFieldInfo {
  std::string name;  // fully qualified, partial names joined with "."
  FieldKind kind = FieldKind::Text;
  std::string value;
  std::vector<FieldOption> options;
  std::vector<FieldWidget> widgets;
  bool read_only = false;
  bool required = false;
  bool multiline = false;
  bool password = false;
  bool editable = false;
  std::optional<std::uint32_t> max_len;
};

// What a field takes over from its ancestors, references already followed.
struct InheritedAttributes {
  std::optional<std::string> ft;  // name bytes, without the slash
  std::optional<std::int64_t> ff;
  std::optional<QPDFObjectHandle> v;
  std::optional<std::string> da;  // string bytes
  std::optional<std::int64_t> q;
  std::optional<QPDFObjectHandle> opt;
  std::optional<std::int64_t> max_len;
};

// One terminal field found by the walk.
struct CollectedField {
  InheritedAttributes attributes;
  std::string name;
  ObjectRef field_ref;
  std::vector<ObjectRef> widget_refs;
};

// One value to write: a text or choice value, or a button's state name
// ("Off" clears it).
struct FieldFill {
  std::string name;
  std::string value;
};

// The walk stops below this depth and after this many collected fields.
inline constexpr std::uint32_t kMaxFieldDepth = 32;
inline constexpr std::size_t kMaxCollectedFields = 20000;
// A longer fill value is refused.
inline constexpr std::size_t kMaxValueBytes = 100000;
// The resource-name prefix of the fonts of a fill.
inline constexpr std::string_view kFontPrefix = "ZvForm";

// ---- field model and listing ------------------------------------------------

// The terminal fields with a kind, in walk order. Only opening can fail.
Result<std::vector<FormFieldInfo>> list_fields(std::span<const std::uint8_t> pdf);

// Every terminal field of the AcroForm, depth first. Never fails.
std::vector<CollectedField> collect_fields(incremental::IncrementalEdit& edit);
void walk_field(incremental::IncrementalEdit& edit, QPDFObjectHandle item,
                std::string_view parent_name, const InheritedAttributes& parent,
                std::uint32_t depth, std::set<ObjectRef>& visited,
                std::vector<CollectedField>& out);
// Whether any kid is a dictionary with /T, that is a field rather than a widget.
bool kids_are_fields(std::span<const QPDFObjectHandle> kids, incremental::IncrementalEdit& edit);
std::vector<FieldOption> read_options(incremental::IncrementalEdit& edit,
                                      const std::optional<QPDFObjectHandle>& opt);
// The first key of /AP /N other than "Off".
std::optional<std::string> widget_on_state(incremental::IncrementalEdit& edit,
                                           QPDFObjectHandle widget);
// The kind for a field type and flags; none for an unknown type.
std::optional<FieldKind> field_kind(const std::optional<std::string>& ft, std::int64_t flags);

// Tolerant readers: a type mismatch answers none.
std::optional<QPDFObjectHandle> get_resolved(incremental::IncrementalEdit& edit,
                                             QPDFObjectHandle dict, std::string_view key);
std::optional<QPDFObjectHandle> as_dict_opt(QPDFObjectHandle obj);
std::optional<std::vector<QPDFObjectHandle>> as_array_opt(QPDFObjectHandle obj);
std::optional<std::string> as_name_bytes(QPDFObjectHandle obj);
std::optional<std::string> as_string_bytes(QPDFObjectHandle obj);
std::optional<std::int64_t> as_integer_opt(QPDFObjectHandle obj);

// ---- widget appearances ---------------------------------------------------------

// Text colour, alignment and box shared by the lines of one appearance.
struct TextStyle {
  std::int64_t q = 0;
  float width = 0;
  std::array<float, 3> colour{0, 0, 0};
};

// Draws `text` into a new normal appearance of the widget and points its /AP
// at it. A missing widget or one without a usable /Rect is left alone.
Status build_appearance(incremental::IncrementalEdit& edit, fonts::FontSet& fonts, ObjectRef widget,
                        const CollectedField& field, FieldKind kind, std::string_view text,
                        std::span<const FieldOption> options, std::string_view value);
// g/rg/k (stroke: G/RG/K) for 1, 3 or 4 numbers; none otherwise.
std::optional<doc::Operation> colour_operator(std::span<const float> numbers, bool stroke);
// Lays out one line and appends its operations, entering its fonts into the
// /Font resource dictionary.
void draw_text_line(std::vector<doc::Operation>& ops, incremental::IncrementalEdit& edit,
                    fonts::FontSet& fonts, QPDFObjectHandle font_resources, std::string_view line,
                    float size, float y, const TextStyle& style);
std::optional<QPDFObjectHandle> border_width_entry(QPDFObjectHandle dict);

// ---- filling ----------------------------------------------------------------------

// Applies the fills in order and returns the input followed by one update.
Result<Bytes> fill_fields(std::span<const std::uint8_t> pdf, std::span<const FieldFill> fills);
// The object taken for change; Parse when it is no dictionary.
Result<QPDFObjectHandle> dict_to_edit(incremental::IncrementalEdit& edit, ObjectRef ref);

}  // namespace zv::forms
