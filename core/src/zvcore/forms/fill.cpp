// Form filling: new values written into the fields, with fresh appearances
// for text and choice fields, appended as one incremental update.
#include <algorithm>

#include "zvcore/annotate.h"
#include "zvcore/fonts.h"
#include "zvcore/forms.h"
#include "zvcore/utf8.h"

namespace zv::forms {
namespace {

using incremental::IncrementalEdit;

std::string quoted(std::string_view text) {
  return "«" + std::string(text) + "»";
}

// Takes the text by value and moves it into the error, so a message built at the call is not
// copied.
CoreError invalid(std::string message) {
  return CoreError::invalid_argument(std::move(message));
}

// Returns std::unexpected rather than Status, so the Status functions and fill_fields, whose
// result carries Bytes, can all return it directly.
std::unexpected<CoreError> read_only(std::string_view name) {
  return fail(invalid("el campo " + quoted(name) + " es de solo lectura"));
}

QPDFObjectHandle name_object(std::string_view bytes) {
  return QPDFObjectHandle::newName("/" + std::string(bytes));
}

// The first max_len characters (Unicode scalar values).
std::string cut_to(std::string_view text, std::int64_t max_len) {
  // Cutting happens on decoded characters, so a multi-byte sequence is never split: "añb" cut to 2
  // gives "añ", which is 3 bytes.
  std::u32string chars = utf8::decode(text);
  // max_len must not be negative. The cast would turn -1 into a huge number and nothing would be
  // cut; the caller tests for this.
  if (static_cast<std::uint64_t>(max_len) < chars.size())
    chars.resize(static_cast<std::size_t>(max_len));
  return utf8::encode(chars);
}

// Checks the value against the states the widgets offer, then writes it as /V on the field and as
// /AS on the widgets. A refused value returns before the first write.
Status fill_button(IncrementalEdit& edit, const CollectedField& field, std::int64_t flags,
                   const FieldFill& fill) {
  if (flags & kReadOnly) return read_only(fill.name);
  std::vector<std::optional<std::string>> states;
  // One entry is pushed per widget, even for one that cannot be read, so states[i] still belongs
  // to widget_refs[i] in the writing loop below.
  for (ObjectRef ref : field.widget_refs) {
    auto widget = doc::lookup(edit.base, ref);
    states.push_back(widget && widget->isDictionary() ? widget_on_state(edit, *widget)
                                                      : std::nullopt);
  }
  // "Off" is accepted without a match because widget_on_state never reports it; any other value
  // must be the on state of at least one widget.
  if (fill.value != "Off" &&
      std::find(states.begin(), states.end(), std::optional(fill.value)) == states.end()) {
    return fail(invalid(quoted(fill.value) + " no es un estado de " + quoted(fill.name)));
  }
  auto own = dict_to_edit(edit, field.field_ref);
  if (!own) return fail(own.error());
  own->replaceKey("/V", name_object(fill.value));
  for (std::size_t i = 0; i < field.widget_refs.size(); ++i) {
    auto widget = dict_to_edit(edit, field.widget_refs[i]);
    if (!widget) return fail(widget.error());
    // With states "A" and "B" and the value "B", the first widget gets /Off and the second /B. For
    // the value "Off" no state matches, so all of them are switched off.
    widget->replaceKey("/AS", name_object(states[i] == fill.value ? fill.value : "Off"));
  }
  return {};
}

// Stores the value in the field, then draws it in each of its widgets. The font set belongs to
// fill_fields, is loaded by the first call that needs it and is reused by later ones.
Status fill_text_or_choice(IncrementalEdit& edit, const CollectedField& field, FieldKind kind,
                           std::int64_t flags, const FieldFill& fill,
                           std::optional<fonts::FontSet>& font_set) {
  if (flags & kReadOnly) return read_only(fill.name);
  const auto options = read_options(edit, field.attributes.opt);
  // An editable combo box takes free text, so only list boxes and fixed combo boxes are held to
  // their options. An empty value skips the check and clears the choice.
  const bool checked =
      kind == FieldKind::ListBox || (kind == FieldKind::ComboBox && !(flags & kEdit));
  if (checked && !fill.value.empty() &&
      std::none_of(options.begin(), options.end(),
                   [&](const FieldOption& o) { return o.export_value == fill.value; })) {
    return fail(invalid(quoted(fill.value) + " no es una opción de " + quoted(fill.name)));
  }
  std::string value = fill.value;
  const auto& max_len = field.attributes.max_len;
  // The cut comes before both the storing and the drawing, so /V and the appearance show the same
  // text. A missing or negative limit cuts nothing.
  if (kind == FieldKind::Text && max_len && *max_len >= 0) value = cut_to(value, *max_len);
  // A password typed into a form is kept nowhere: the field is stored and
  // shown empty, so the saved file never carries it.
  if (kind == FieldKind::Text && (flags & kPassword)) value.clear();

  auto own = dict_to_edit(edit, field.field_ref);
  if (!own) return fail(own.error());
  own->replaceKey("/V", annotate::text_string_object(value));

  // Options are stored by export value but shown by display text: with the option ("1", "One"),
  // filling "1" writes "1" to /V and draws "One". A value that matches no option is drawn as it
  // is.
  std::string drawn = value;
  for (const FieldOption& o : options) {
    if (o.export_value == value) {
      drawn = o.display;
      break;
    }
  }
  if (!font_set) {
    auto loaded = fonts::load_font_set(kFontPrefix);
    if (!loaded) return fail(loaded.error());
    font_set = std::move(*loaded);
  }
  // A field can have several widgets, and each needs its own appearance; the first failure ends
  // the fill.
  for (ObjectRef widget : field.widget_refs) {
    if (auto built = build_appearance(edit, *font_set, widget, field, kind, drawn, options, value);
        !built) {
      return built;
    }
  }
  return {};
}

}  // namespace

Result<QPDFObjectHandle> dict_to_edit(IncrementalEdit& edit, ObjectRef ref) {
  auto obj = incremental::get_object(edit, ref);
  if (!obj) return fail(obj.error());
  if (!obj->isDictionary()) {
    return fail(
        CoreError::parse("el campo no es un diccionario: operation for dictionary "
                         "attempted on object of type " +
                         std::string(obj->getTypeName())));
  }
  return obj;
}

Result<Bytes> fill_fields(std::span<const std::uint8_t> pdf, std::span<const FieldFill> fills) {
  if (fills.empty()) return fail(invalid("no hay valores que escribir"));
  auto edit = incremental::open_unencrypted_for_edit(pdf);
  if (!edit) return fail(edit.error());
  try {
    // The fields are collected once, before any write. Two fills for the same name are both
    // applied in order, so the later value is the one left in /V.
    const auto fields = collect_fields(*edit);
    std::optional<fonts::FontSet> font_set;
    for (const FieldFill& fill : fills) {
      // This limit counts bytes, not characters, and is tested before the field is looked up.
      if (fill.value.size() > kMaxValueBytes) {
        return fail(invalid("el valor de " + quoted(fill.name) + " es demasiado largo"));
      }
      // When two fields share a full name, the first in tree order is filled.
      auto field = std::find_if(fields.begin(), fields.end(),
                                [&](const CollectedField& f) { return f.name == fill.name; });
      if (field == fields.end()) return fail(invalid("no hay ningún campo " + quoted(fill.name)));
      const std::int64_t flags = field->attributes.ff.value_or(0);
      const auto kind = field_kind(field->attributes.ft, flags);
      if (!kind) return fail(invalid("el campo " + quoted(fill.name) + " no tiene tipo"));
      Status done;
      if (*kind == FieldKind::Signature || *kind == FieldKind::PushButton) {
        // Read-only is reported ahead of the kind, as it is for the kinds that can be filled.
        if (flags & kReadOnly) return read_only(fill.name);
        return fail(invalid("el campo " + quoted(fill.name) + " no se rellena"));
      } else if (*kind == FieldKind::Checkbox || *kind == FieldKind::Radio) {
        done = fill_button(*edit, *field, flags, fill);
      } else {
        done = fill_text_or_choice(*edit, *field, *kind, flags, fill, font_set);
      }
      if (!done) return fail(done.error());
    }
    // The fonts are embedded once, after the last appearance has been built. Filling only buttons
    // never loads a set, so nothing is embedded then.
    if (font_set) {
      if (auto embedded = fonts::embed_fonts(std::move(*font_set), edit->base); !embedded) {
        return fail(embedded.error());
      }
    }
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
  // Reached only when every fill succeeded; an earlier return drops the edit and no increment is
  // written.
  return incremental::write_increment(std::move(*edit));
}

}  // namespace zv::forms
