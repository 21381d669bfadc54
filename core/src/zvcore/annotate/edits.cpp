// The annotation edit batch: every change of one request of the document
// view, applied to one incremental edit and written as one update, or none
// at all when any change fails.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "zvcore/annotate.h"
#include "zvcore/fonts.h"
#include "zvcore/utf8.h"

namespace zv::annotate {
namespace {

constexpr std::size_t kMaxEdits = 10000;
constexpr std::size_t kMaxTextBytes = 100000;
constexpr float kDefaultFontSize = 12;
// Nested arrays deeper than this are not shifted (/InkList needs two).
constexpr int kMaxShiftDepth = 16;

CoreError invalid(std::string message) {
  return CoreError::invalid_argument(std::move(message));
}

CoreError not_a_dictionary(QPDFObjectHandle obj) {
  return CoreError::parse("la anotación no es un diccionario: se esperaba un diccionario y es " +
                          std::string(obj.getTypeName()));
}

// The annotation at (page, index) taken into the update for change: the
// object an item refers to, or a dictionary held directly in the page's own
// /Annots array.
Result<QPDFObjectHandle> annotation_for_change(incremental::IncrementalEdit& edit, ObjectRef page,
                                               std::uint64_t index) {
  auto item = annotation_entry(edit, page, index);
  if (!item) return fail(item.error());
  // The unresolved item decides the route. A referenced annotation is changed as an object of its
  // own, while a direct one can be changed only through the array that holds it.
  if (item->isIndirect()) {
    auto obj = incremental::get_object(edit, ObjectRef::of(*item));
    if (!obj) return fail(obj.error());
    if (!obj->isDictionary()) return fail(not_a_dictionary(*obj));
    return *obj;
  }
  auto annots = incremental::own_page_annots(edit, page);
  if (!annots) return fail(annots.error());
  // The index was checked against the list from annotation_entry. This array is obtained
  // separately, so its length and the entry's type are checked again before use.
  if (index >= static_cast<std::uint64_t>(annots->getArrayNItems())) {
    return fail(CoreError::parse("la anotación no es un diccionario"));
  }
  auto entry = annots->getArrayItem(static_cast<int>(index));
  if (entry.isIndirect() || !entry.isDictionary()) {
    return fail(CoreError::parse("la anotación no es un diccionario"));
  }
  return entry;
}

// A whole token read as a decimal number ("inf" and "nan" included).
std::optional<float> da_number(std::string_view token) {
  // std::from_chars accepts no leading plus, so it is dropped here. A second sign is refused,
  // otherwise "+-5" would pass as -5.
  if (token.starts_with('+')) {
    token.remove_prefix(1);
    if (token.starts_with('+') || token.starts_with('-')) return std::nullopt;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
  // Trailing characters make the token invalid, so "12pt" yields nothing instead of 12. This comes
  // before the range check because an out-of-range number such as "1e999" also has to be consumed
  // whole.
  if (token.empty() || end != token.data() + token.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Beyond a double: strtod gives the infinity or zero it stands for.
    return static_cast<float>(std::strtod(std::string(token).c_str(), nullptr));
  }
  if (ec != std::errc()) return std::nullopt;
  return static_cast<float>(v);
}

struct TextStyle {
  float size = kDefaultFontSize;
  Colour colour;
};

// Font size and colour of a free text, read from its /DA and /C.
TextStyle free_text_style(QPDFObjectHandle dict) {
  std::string da;
  if (auto value = dict.getKey("/DA"); value.isString()) {
    da = utf8::encode(utf8::decode(value.getStringValue()));
  }
  const auto tokens = doc::split_tokens(da);
  std::optional<float> size;
  std::optional<Colour> colour;
  // Operands stand before their operator, so the scan starts at 1 and looks back. The tokens 0 0 1
  // rg /Helv 9 Tf give blue from positions 0 to 2 and size 9 from position 5. Later operators
  // override earlier ones.
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (tokens[i] == "Tf") {
      // An unreadable operand clears the size found earlier, and the default of 12 then applies.
      size = da_number(tokens[i - 1]);
    } else if (tokens[i] == "g") {
      if (auto v = da_number(tokens[i - 1])) {
        colour = Colour{*v, *v, *v};
      } else {
        colour.reset();
      }
    } else if (tokens[i] == "rg" && i >= 3) {
      auto r = da_number(tokens[i - 3]), g = da_number(tokens[i - 2]), b = da_number(tokens[i - 1]);
      if (r && g && b) colour = Colour{*r, *g, *b};
    }
  }
  TextStyle style;
  // Zero, negative and NaN sizes all fail this comparison and leave the default in place.
  if (size && *size > 0) style.size = *size;
  if (colour) {
    // A colour from /DA wins over /C. An array without exactly three values is ignored, which
    // leaves the text black.
    style.colour = *colour;
  } else if (auto c = dict.getKey("/C"); c.isArray()) {
    const auto values = doc::array_f32s(c.getArrayAsVector());
    if (values.size() == 3) style.colour = {values[0], values[1], values[2]};
  }
  return style;
}

Status apply_move(incremental::IncrementalEdit& edit, const Move& move) {
  if (!std::isfinite(move.dx) || !std::isfinite(move.dy)) {
    return fail(invalid("desplazamiento no válido"));
  }
  auto page = page_ref(edit, move.page);
  if (!page) return fail(page.error());
  // The gate runs before annotation_for_change, so a locked or unsupported annotation is refused
  // before it is taken into the update.
  if (auto gate = editable_annotation(edit, *page, move.index); !gate) return fail(gate.error());
  // An offset has to be turned with the page but not moved by its origin. The view offset (10, 5)
  // becomes (10, -5) on an unrotated page and (5, 10) on one rotated by 90.
  const Point d = pdf_delta(move.dx, move.dy, doc::page_geometry(edit.base, *page));
  auto dict = annotation_for_change(edit, *page, move.index);
  if (!dict) return fail(dict.error());
  return shift_annotation(*dict, d.x, d.y);
}

Status apply_set_text(incremental::IncrementalEdit& edit, const SetText& change,
                      FreeTextFontSlot& fonts) {
  if (change.text.size() > kMaxTextBytes) return fail(invalid("texto demasiado largo"));
  auto page = page_ref(edit, change.page);
  if (!page) return fail(page.error());
  auto gate = editable_annotation(edit, *page, change.index);
  if (!gate) return fail(gate.error());

  // A note needs only its text and date replaced. Free text shows its words in its appearance, so
  // the code further down lays it out again.
  if (gate->kind == AnnotKind::Note) {
    auto dict = annotation_for_change(edit, *page, change.index);
    if (!dict) return fail(dict.error());
    set_contents(*dict, change.text);
    return {};
  }
  if (gate->kind != AnnotKind::FreeText) {
    return fail(invalid("solo las notas y el texto libre tienen texto"));
  }
  // Rebuilt with the new text at the same top-left corner, size and colour.
  const TextStyle style = free_text_style(gate->dict);
  const auto rect = annotation_rect(edit, gate->dict);
  if (!rect) return fail(CoreError::parse("anotación sin /Rect"));
  const PageGeometry geometry = doc::page_geometry(edit.base, *page);
  // Only the corner of the old box is passed on. Its width and height are not, so the rebuilt text
  // brings its own rectangle.
  const ViewRect corner = view_rect(*rect, geometry);
  if (auto loaded = fill_font_slot(fonts); !loaded) return loaded;
  auto built = build_free_text(edit, *fonts, geometry, *page, corner.x, corner.y, style.size,
                               change.text, style.colour);
  if (!built) return fail(built.error());
  auto dict = annotation_for_change(edit, *page, change.index);
  if (!dict) return fail(dict.error());
  // The built dictionary serves just as a source of values. The existing one stays at its place in
  // /Annots and keeps its other entries, such as /NM.
  copy_regenerated_keys(built->dict, *dict);
  return {};
}

struct PendingDelete {
  std::uint32_t page = 0;
  std::uint64_t index = 0;
  // The default comparison follows member order, page first and then index, which the sort and the
  // removal of duplicates in apply_deletes rely on.
  auto operator<=>(const PendingDelete&) const = default;
};

// Deletions run last. Every target is fixed (its page array position and
// popup) before anything is removed, so that removing a popup that stands
// before its parent never shifts another pending deletion.
Status apply_deletes(incremental::IncrementalEdit& edit, std::vector<PendingDelete> pending) {
  std::sort(pending.begin(), pending.end());
  // Asking twice for the same deletion counts as one. std::unique drops only neighbouring equals,
  // so the sort must come first.
  pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
  struct Removal {
    std::set<std::uint64_t> positions;
    std::set<ObjectRef> popups;
  };
  // By page object: two page numbers for one page object name one array.
  std::map<ObjectRef, Removal> removals;
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    auto page = page_ref(edit, it->page);
    if (!page) return fail(page.error());
    auto gate = editable_annotation(edit, *page, it->index);
    if (!gate) return fail(gate.error());
    Removal& removal = removals[*page];
    removal.positions.insert(it->index);
    // Only a popup held by reference can be recognised among the items of /Annots. It is looked
    // for in the array of the same page as its parent.
    if (auto popup = gate->dict.getKey("/Popup"); popup.isIndirect()) {
      removal.popups.insert(ObjectRef::of(popup));
    }
  }
  // By now every target has passed the gate, so a refused deletion fails the batch before any
  // array has lost an item.
  for (auto it = removals.rbegin(); it != removals.rend(); ++it) {
    auto annots = incremental::own_page_annots(edit, it->first);
    if (!annots) return fail(annots.error());
    remove_annotation_entries(*annots, it->second.positions, it->second.popups);
  }
  return {};
}

Result<Bytes> run_batch(std::span<const std::uint8_t> pdf, std::span<const AnnotEdit> edits) {
  auto edit = incremental::open_unencrypted_for_edit(pdf);
  if (!edit) return fail(edit.error());
  FreeTextFontSlot fonts;
  std::vector<PendingDelete> pending;
  for (const AnnotEdit& change : edits) {
    Status done = std::visit(
        [&](const auto& e) -> Status {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, AddFreeText>) {
            return create_annotation(*edit, e, fonts);
          } else if constexpr (std::is_same_v<T, Delete>) {
            // Deletions are only queued here. Their page and index are checked in apply_deletes,
            // so a bad one is reported after the errors of all other edits.
            pending.push_back({e.page, e.index});
            return {};
          } else if constexpr (std::is_same_v<T, Move>) {
            return apply_move(*edit, e);
          } else if constexpr (std::is_same_v<T, SetText>) {
            return apply_set_text(*edit, e, fonts);
          } else {
            return create_annotation(*edit, e);
          }
        },
        change);
    if (!done) return fail(done.error());
  }
  if (auto done = apply_deletes(*edit, std::move(pending)); !done) return fail(done.error());
  // The slot is filled only when some edit laid out free text. Embedding has to follow the last
  // use of the set, which is moved away here, and precede write_increment, which takes over the
  // edit.
  if (fonts) {
    if (auto done = fonts::embed_fonts(std::move(*fonts), edit->base); !done) {
      return fail(done.error());
    }
  }
  return incremental::write_increment(std::move(*edit));
}

}  // namespace

// Parity restarts in each nested array, as /InkList needs with its one array per stroke. With dx 5
// and dy -3, [10 20 30 40] becomes [15 17 35 37]. On failure the numbers already shifted stay
// shifted, so the caller must drop the edit.
Status shift_coordinates(QPDFObjectHandle array, float dx, float dy) {
  struct Shifter {
    float dx, dy;
    Status operator()(QPDFObjectHandle a, int depth) const {
      if (!a.isArray() || depth > kMaxShiftDepth) return {};
      const int n = a.getArrayNItems();
      for (int i = 0; i < n; ++i) {
        auto item = a.getArrayItem(i);
        // An array behind a reference is not entered, since other objects may share it.
        if (item.isArray() && !item.isIndirect()) {
          if (auto done = (*this)(item, depth + 1); !done) return done;
          continue;
        }
        auto v = doc::as_f32(item);
        // An item that is no number stays as it is but still takes up a position, so the parity of
        // those after it does not change.
        if (!v) continue;
        auto moved = doc::checked_real(*v + (i % 2 == 0 ? dx : dy));
        if (!moved) return fail(moved.error());
        a.setArrayItem(i, *moved);
      }
      return {};
    }
  };
  return Shifter{dx, dy}(array, 0);
}

Status shift_annotation(QPDFObjectHandle dict, float dx, float dy) {
  // The appearance needs no change: PDF viewers fit its box into /Rect, so it moves along with the
  // rectangle.
  for (const char* key : {"/Rect", "/QuadPoints", "/InkList"}) {
    auto value = dict.getKey(key);
    if (value.isIndirect() || !value.isArray()) continue;
    if (auto done = shift_coordinates(value, dx, dy); !done) return done;
  }
  dict.replaceKey("/M", pdf_date_now());
  return {};
}

void set_contents(QPDFObjectHandle dict, std::string_view text) {
  dict.replaceKey("/Contents", text_string_object(text));
  dict.replaceKey("/M", pdf_date_now());
}

void copy_regenerated_keys(QPDFObjectHandle from, QPDFObjectHandle into) {
  for (const char* key : {"/Rect", "/AP", "/Contents", "/M", "/DA"}) {
    // A key missing from the source leaves the old value standing; nothing is removed.
    if (from.hasKey(key)) into.replaceKey(key, from.getKey(key));
  }
}

void remove_annotation_entries(QPDFObjectHandle annots, const std::set<std::uint64_t>& positions,
                               const std::set<ObjectRef>& popups) {
  // Going from the end keeps the lower positions valid while items are erased. To remove 1 and 3
  // of five items, 3 goes first and 1 still names the same item.
  for (int i = annots.getArrayNItems() - 1; i >= 0; --i) {
    auto item = annots.getArrayItem(i);
    if (positions.contains(static_cast<std::uint64_t>(i)) ||
        (item.isIndirect() && popups.contains(ObjectRef::of(item)))) {
      annots.eraseItem(i);
    }
  }
}

Result<Bytes> apply_edits(std::span<const std::uint8_t> pdf, std::span<const AnnotEdit> edits) {
  if (edits.empty()) return fail(invalid("no hay cambios que aplicar"));
  if (edits.size() > kMaxEdits) {
    return fail(invalid("demasiados cambios (" + std::to_string(edits.size()) + ")"));
  }
  // QPDF reports errors by throwing. They are turned into a failed Result here, and since
  // run_batch writes only at its end, no partial output can come back.
  try {
    return run_batch(pdf, edits);
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
}

}  // namespace zv::annotate
