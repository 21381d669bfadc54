// Widget appearances: the value of a text field, combo box or list box drawn
// with the built-in fonts into a new Form XObject that becomes the widget's
// normal appearance.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <variant>

#include "zvcore/annotate.h"
#include "zvcore/fonts.h"
#include "zvcore/forms.h"
#include "zvcore/utf8.h"

namespace zv::forms {
namespace {

using doc::Operand;
using doc::Operation;
using incremental::IncrementalEdit;

// The selection bar of a list box row.
constexpr std::array<float, 3> kSelection{0.6f, 0.75f, 0.85f};

// A number of a /DA string. Values past the f32 range become infinite, as
// they would for any number read from the file; the content encoder refuses
// them later.
std::optional<float> parse_decimal(std::string_view token) {
  // from_chars accepts a leading minus but no plus, so the plus is removed first; a lone "+" then
  // counts as no number.
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  const char* end = token.data() + token.size();
  float f = 0;
  auto [p, ec] = std::from_chars(token.data(), end, f, std::chars_format::general);
  // The whole token has to be a number, so "12pt" gives none. An out-of-range number is also
  // consumed to its end and passes on to the range handling below.
  if (p != end) return std::nullopt;
  if (ec == std::errc()) return f;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  double d = 0;
  // from_chars reports overflow and underflow with the same code and leaves f untouched, so a
  // wider type tells them apart: 1e39 exceeds the float maximum and becomes infinity, while 1e-50
  // is narrowed to zero.
  auto [pd, ecd] = std::from_chars(token.data(), end, d, std::chars_format::general);
  const bool negative = token.front() == '-';
  if (ecd == std::errc() && pd == end) {
    if (std::fabs(d) > std::numeric_limits<float>::max()) {
      return negative ? -INFINITY : INFINITY;
    }
    return static_cast<float>(d);
  }
  // Out of range even for f64: a negative exponent, or no exponent and no
  // non-zero digit before the point, means too small; else too large.
  bool tiny = false;
  // For example, "1e-400" ends as 0 and "1e400" as infinity.
  if (const auto e = token.find_first_of("eE"); e != std::string_view::npos) {
    tiny = e + 1 < token.size() && token[e + 1] == '-';
  } else {
    const auto whole = token.substr(0, token.find('.'));
    tiny = whole.find_first_of("123456789") == std::string_view::npos;
  }
  if (tiny) return negative ? -0.0f : 0.0f;
  return negative ? -INFINITY : INFINITY;
}

// What the drawing takes from a /DA string. The font name is not kept, since the text is set in
// the fonts of the FontSet.
struct DefaultAppearance {
  float size = 0;  // 0: automatic
  std::array<float, 3> colour{0, 0, 0};
};

// Looks for operators and reads their operands from the tokens just before them, so a later
// operator overrides an earlier one. "/Helv 10 Tf 0 0 1 rg" gives size 10 and blue. A colour
// operator with a missing or non-numeric operand leaves the colour as it was.
DefaultAppearance read_default_appearance(std::string_view da) {
  DefaultAppearance out;
  const auto tokens = doc::split_tokens(utf8::encode(utf8::decode(da)));
  auto number = [&tokens](std::size_t i, std::size_t back) -> std::optional<float> {
    // The index is unsigned, so an operator too near the start of the string must be caught before
    // the subtraction wraps.
    if (i < back) return std::nullopt;
    return parse_decimal(tokens[i - back]);
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t == "Tf") {
      out.size = number(i, 1).value_or(0.0f);
    } else if (t == "g") {
      if (auto g = number(i, 1)) out.colour = {*g, *g, *g};
    } else if (t == "rg") {
      auto r = number(i, 3), g = number(i, 2), b = number(i, 1);
      if (r && g && b) out.colour = {*r, *g, *b};
    } else if (t == "k") {
      auto c = number(i, 4), m = number(i, 3), y = number(i, 2), k = number(i, 1);
      if (c && m && y && k) {
        // Each channel is the ink's complement scaled by the complement of black: 1 0 0 0.5 k
        // becomes 0, 0.5, 0.5.
        out.colour = {(1 - *c) * (1 - *k), (1 - *m) * (1 - *k), (1 - *y) * (1 - *k)};
      }
    }
  }
  return out;
}

// /MK /R as stored, reduced to 0, 90, 180 or 270.
std::int64_t widget_rotation(std::optional<QPDFObjectHandle> mk) {
  if (!mk) return 0;
  auto r = mk->getKey("/R");
  if (r.isIndirect() || !r.isInteger()) return 0;
  // The remainder of a negative number is negative in C++, hence the added turn: -90 becomes 270
  // and 450 becomes 90. Anything that is no quarter turn, such as 45, counts as unrotated.
  const std::int64_t v = ((r.getIntValue() % 360) + 360) % 360;
  return (v == 90 || v == 180 || v == 270) ? v : 0;
}

// A colour array as stored in /MK: numeric items only.
std::optional<Operation> mk_colour(std::optional<QPDFObjectHandle> mk, const char* key,
                                   bool stroke) {
  if (!mk) return std::nullopt;
  auto value = mk->getKey(key);
  if (value.isIndirect() || !value.isArray()) return std::nullopt;
  const auto items = value.getArrayAsVector();
  return colour_operator(doc::array_f32s(items), stroke);
}

Operation rect_op(Operand x, Operand y, float w, float h) {
  return {"re", {std::move(x), std::move(y), Operand::real(w), Operand::real(h)}};
}

Operation rgb_op(const std::array<float, 3>& c) {
  return {"rg", {Operand::real(c[0]), Operand::real(c[1]), Operand::real(c[2])}};
}

float text_width(fonts::FontSet& set, std::string_view text, float size) {
  // Layout widths are in thousandths of the font size: 5000 at size 12 is 60 units.
  return fonts::layout_text(set, text).width * size / 1000.0f;
}

// Greedy line filling within max_width; `emit` gets each finished line and
// answers whether more lines are wanted.
template <class Emit>
void break_lines(fonts::FontSet& set, std::string_view text, float size, float max_width,
                 Emit emit) {
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find('\n', start);
    const std::string_view paragraph =
        text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    std::string line;
    std::size_t word_start = 0;
    while (true) {
      const std::size_t sp = paragraph.find(' ', word_start);
      const std::string_view word = paragraph.substr(
          word_start, sp == std::string_view::npos ? std::string_view::npos : sp - word_start);
      // The first word of a line is taken unmeasured, so a word wider than max_width gets its own
      // overlong line instead of stalling the loop. It also drops leading spaces, because an empty
      // word leaves the line empty; double spaces inside a line survive.
      if (line.empty()) {
        line = word;
      } else {
        std::string candidate = line + " " + std::string(word);
        if (text_width(set, candidate, size) > max_width) {
          if (!emit(line)) return;
          line = word;
        } else {
          line = std::move(candidate);
        }
      }
      if (sp == std::string_view::npos) break;
      word_start = sp + 1;
    }
    // Each paragraph ends with a line even if it is empty, so "a\n\nb" gives three lines and blank
    // lines keep their height.
    if (!emit(line)) return;
    if (lf == std::string_view::npos) return;
    start = lf + 1;
  }
}

void draw_single_or_multi_line(std::vector<Operation>& ops, IncrementalEdit& edit,
                               fonts::FontSet& set, QPDFObjectHandle font_dict,
                               std::string_view text, FieldKind kind, std::int64_t flags, float s,
                               float h, const TextStyle& style) {
  std::string drawn(text);
  // One asterisk per decoded character, not per byte. Spaces and line feeds are masked too, so the
  // masked text never breaks into lines.
  if (flags & kPassword) drawn.assign(utf8::decode(text).size(), '*');
  const float w = style.width;
  if (kind == FieldKind::Text && (flags & kMultiline)) {
    const float size = s > 0 ? s : 12.0f;
    // The baseline starts 2 units plus 0.95 of the size below the top and moves down 1.15 sizes
    // per line. With h 50 and size 12 the baselines are 36.6, 22.8, 9 and -4.8; the next, -18.6,
    // is below -12 and ends the loop. The line at -4.8 is still drawn because its upper part can
    // reach into the box.
    float y = h - 2 - 0.95f * size;
    break_lines(set, drawn, size, w - 4, [&](const std::string& line) {
      draw_text_line(ops, edit, set, font_dict, line, size, y, style);
      y -= 1.15f * size;
      return !(y < -size);
    });
    return;
  }
  float size = s;
  // Written as a negation so that NaN is sized automatically along with zero and negative sizes.
  // An explicit size is kept even if the text overflows.
  if (!(s > 0)) {
    size = std::clamp((h - 4) / 1.15f, 4.0f, 12.0f);
    const float width = text_width(set, drawn, size);
    // Width grows in proportion to size, so one scaling fits the text: 120 units wide at size 12
    // in a box of 64 gives 12 * 60 / 120 = 6. The floor of 4 wins over fitting, and longer text is
    // then clipped.
    if (width > 0 && width > w - 4) size = std::max(size * (w - 4) / width, 4.0f);
  }
  // Centres a letter height of 0.72 of the size: h 20 and size 12 put the baseline at 5.68.
  draw_text_line(ops, edit, set, font_dict, drawn, size, (h - 0.72f * size) / 2, style);
}

// Rows run from the first option downwards without scrolling, so a selected option beyond the
// bottom is not shown.
void draw_list(std::vector<Operation>& ops, IncrementalEdit& edit, fonts::FontSet& set,
               QPDFObjectHandle font_dict, std::span<const FieldOption> options,
               std::string_view value, float s, float h, const TextStyle& style) {
  if (options.empty()) return;
  const float size = s > 0 ? s : 12.0f;
  float y = h - 2 - 0.95f * size;
  for (const FieldOption& option : options) {
    // The stored value is matched against the export value while the display text is drawn;
    // options sharing an export value are all highlighted.
    if (option.export_value == value) {
      ops.push_back(rgb_op(kSelection));
      // The bar has to come before the text, which paints over it. It spans from 0.25 sizes below
      // the baseline to 0.9 above, exactly one row step high, so neighbouring bars would meet.
      ops.push_back(rect_op(Operand::integer(1), Operand::real(y - 0.25f * size), style.width - 2,
                            1.15f * size));
      ops.push_back({"f", {}});
    }
    draw_text_line(ops, edit, set, font_dict, option.display, size, y, style);
    y -= 1.15f * size;
    if (y < 0) break;
  }
}

QPDFObjectHandle real_array(std::initializer_list<std::variant<int, float>> items) {
  auto out = QPDFObjectHandle::newArray();
  for (const auto& item : items) {
    if (std::holds_alternative<int>(item)) {
      out.appendItem(QPDFObjectHandle::newInteger(std::get<int>(item)));
    } else {
      out.appendItem(doc::real(std::get<float>(item)));
    }
  }
  return out;
}

// Turns the upright w by h drawing counterclockwise and shifts it back to the origin. For 90 with
// w 100 and h 20, the corner (0, 0) goes to (20, 0) and (100, 0) to (20, 100), so the result is 20
// wide and 100 high.
QPDFObjectHandle form_matrix(std::int64_t rotation, float w, float h) {
  switch (rotation) {
    case 90:
      return real_array({0, 1, -1, 0, h, 0});
    case 180:
      return real_array({-1, 0, 0, -1, w, h});
    case 270:
      return real_array({0, -1, 1, 0, 0, w});
    default:
      return real_array({1, 0, 0, 1, 0, 0});
  }
}

}  // namespace

std::optional<Operation> colour_operator(std::span<const float> numbers, bool stroke) {
  const char* op = nullptr;
  switch (numbers.size()) {
    case 1:
      op = stroke ? "G" : "g";
      break;
    case 3:
      op = stroke ? "RG" : "rg";
      break;
    case 4:
      op = stroke ? "K" : "k";
      break;
    default:
      // Other counts match no device colour space; an empty /MK array ends here too, and its
      // background or border is then left out.
      return std::nullopt;
  }
  Operation out{op, {}};
  for (float n : numbers) out.operands.push_back(Operand::real(n));
  return out;
}

std::optional<QPDFObjectHandle> border_width_entry(QPDFObjectHandle dict) {
  if (!dict.isDictionary() || !dict.hasKey("/W")) return std::nullopt;
  return dict.getKey("/W");
}

void draw_text_line(std::vector<Operation>& ops, IncrementalEdit& edit, fonts::FontSet& set,
                    QPDFObjectHandle font_resources, std::string_view line, float size, float y,
                    const TextStyle& style) {
  const fonts::TextLayout layout = fonts::layout_text(set, line);
  const float width = layout.width * size / 1000.0f;
  // Any alignment other than 1 or 2 falls back to the left edge, 2 units in.
  float x = 2;
  if (style.q == 1) {
    // Text wider than the box gives a negative x, so it overflows equally on both sides.
    x = (style.width - width) / 2;
  } else if (style.q == 2) {
    x = style.width - 2 - width;
  }
  // Lines of one appearance share this dictionary; a font used again just replaces its own entry.
  for (const auto& [name, font] : fonts::font_resources(set, edit.base, layout)) {
    font_resources.replaceKey("/" + name, edit.base.pdf().getObject(font.objgen()));
  }
  auto text =
      fonts::write_text_ops(set.prefix, layout, rgb_op(style.colour), std::nullopt, size, x, y, 0);
  ops.insert(ops.end(), std::make_move_iterator(text.begin()), std::make_move_iterator(text.end()));
}

Status build_appearance(IncrementalEdit& edit, fonts::FontSet& set, ObjectRef widget_ref,
                        const CollectedField& field, FieldKind kind, std::string_view text,
                        std::span<const FieldOption> options, std::string_view value) {
  auto widget = doc::lookup(edit.base, widget_ref);
  if (!widget || !widget->isDictionary()) return {};
  auto rect = annotate::annotation_rect(edit, *widget);
  if (!rect) return {};
  try {
    auto mk = get_resolved(edit, *widget, "MK").and_then(as_dict_opt);
    const std::int64_t rotation = widget_rotation(mk);
    float w = rect->x1 - rect->x0;
    float h = rect->y1 - rect->y0;
    // The layout below works in the reading direction of the text, so a quarter turn exchanges the
    // sides; form_matrix turns the result back to the shape of /Rect.
    if (rotation == 90 || rotation == 270) std::swap(w, h);
    const std::int64_t flags = field.attributes.ff.value_or(0);

    TextStyle style;
    style.width = w;
    auto own_q = widget->getKey("/Q");
    // The widget's own alignment goes before the one inherited through the field, as /DA does
    // below.
    if (!own_q.isIndirect() && own_q.isInteger()) {
      style.q = own_q.getIntValue();
    } else {
      style.q = field.attributes.q.value_or(0);
    }
    float bw = 1;
    if (auto bs = get_resolved(edit, *widget, "BS").and_then(as_dict_opt)) {
      if (auto entry = border_width_entry(*bs)) bw = doc::as_f32(*entry).value_or(1.0f);
    }

    std::string da;
    if (auto own = get_resolved(edit, *widget, "DA").and_then(as_string_bytes)) {
      da = *own;
    } else if (field.attributes.da) {
      da = *field.attributes.da;
    }
    const DefaultAppearance appearance = read_default_appearance(da);
    style.colour = appearance.colour;

    std::vector<Operation> ops;
    if (auto bg = mk_colour(mk, "/BG", false)) {
      ops.push_back(std::move(*bg));
      ops.push_back(rect_op(Operand::integer(0), Operand::integer(0), w, h));
      ops.push_back({"f", {}});
    }
    if (auto bc = mk_colour(mk, "/BC", true); bc && bw > 0) {
      ops.push_back(std::move(*bc));
      ops.push_back({"w", {Operand::real(bw)}});
      // A stroke is centred on its path, so the rectangle is inset by half the width: with bw 2 it
      // starts at 1, 1 and its outer edge lies on the box.
      ops.push_back(rect_op(Operand::real(bw / 2), Operand::real(bw / 2), w - bw, h - bw));
      ops.push_back({"S", {}});
    }
    // The /Tx marked content encloses the variable text, apart from the background and border; the
    // inner q and Q keep the clip and text colour from outlasting it.
    ops.push_back({"BMC", {Operand::name("Tx")}});
    ops.push_back({"q", {}});
    // A box narrower or lower than 2 units gets an empty clip rather than a negative side.
    ops.push_back(rect_op(Operand::integer(1), Operand::integer(1), std::max(w - 2, 0.0f),
                          std::max(h - 2, 0.0f)));
    ops.push_back({"W", {}});
    ops.push_back({"n", {}});

    auto font_dict = QPDFObjectHandle::newDictionary();
    if (kind == FieldKind::ListBox) {
      draw_list(ops, edit, set, font_dict, options, value, appearance.size, h, style);
    } else {
      draw_single_or_multi_line(ops, edit, set, font_dict, text, kind, flags, appearance.size, h,
                                style);
    }
    ops.push_back({"Q", {}});
    ops.push_back({"EMC", {}});

    // Encoding comes before the widget is taken for change, so a number the encoder refuses leaves
    // the old appearance in place.
    auto content = doc::checked_encode_operations(ops);
    if (!content) return fail(content.error());
    // The box and matrix hold W and H, which the clip above has checked.

    auto stream =
        fonts::compressed_stream(edit.base, std::string(content->begin(), content->end()));
    auto dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // /BBox is in the upright coordinates of the drawing, before /Matrix applies, so it uses the
    // swapped w and h.
    dict.replaceKey("/BBox", real_array({0, 0, w, h}));
    dict.replaceKey("/Matrix", form_matrix(rotation, w, h));
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", font_dict);
    dict.replaceKey("/Resources", resources);
    // PDF allows streams only as indirect objects, so /N must hold a reference.
    if (!stream.isIndirect()) stream = edit.base.pdf().makeIndirectObject(stream);

    auto target = dict_to_edit(edit, widget_ref);
    if (!target) return fail(target.error());
    // The whole /AP is replaced, so any rollover or down appearance showing the old value goes
    // with it.
    auto ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", stream);
    target->replaceKey("/AP", ap);
  } catch (const std::exception& e) {
    return fail(error::from_io_error(e));
  }
  return {};
}

}  // namespace zv::forms
