// Free-text annotations: a box of typed text drawn with the built-in faces,
// one line per line of the text, no wrapping. On a rotated page the text
// turns with the page so that it reads upright in the view.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>

#include "zvcore/annotate.h"
#include "zvcore/fonts.h"

namespace zv::annotate {
namespace {

using doc::Operand;
using doc::Operation;

// Counted in bytes of UTF-8, so accented text reaches the limit with fewer characters.
constexpr std::size_t kMaxTextBytes = 100000;
constexpr float kMinSize = 4;
constexpr float kMaxSize = 144;
// A multiple of the font size: the distance from one baseline to the next.
constexpr float kLineHeight = 1.25f;
constexpr float kPadding = 2;

CoreError invalid(std::string message) {
  return CoreError::invalid_argument(std::move(message));
}

// Nothing but Unicode white space (invalid UTF-8 counts as text).
bool is_blank(std::string_view text) {
  // U8_NEXT moves i forward and sets c below zero for an ill-formed sequence. Empty text never
  // enters the loop and counts as blank, so build_free_text refuses it too.
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  // U8_NEXT is used here with 32-bit indices, and this check runs before the one against
  // kMaxTextBytes, so the length is capped first.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
  }
  return true;
}

}  // namespace

// Each call cuts one line off the front of rest_ and lays it out; done_ makes the following call
// return nothing. "a\r\n\nb\n" gives "a", an empty line and "b".
std::optional<fonts::TextLayout> FreeTextLines::next() {
  if (done_) return std::nullopt;
  std::string_view line = rest_;
  const auto end = rest_.find('\n');
  if (end == std::string_view::npos) {
    done_ = true;
  } else {
    line = rest_.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    rest_ = rest_.substr(end + 1);
    // A final line feed ends the last line without starting another.
    done_ = rest_.empty();
  }
  return fonts::layout_text(set_, line);
}

// Checks the request, lays out the lines, sizes the box from them, then builds the appearance and
// the dictionary. The appearance is already in the edit on return, but the dictionary is not: the
// caller has to add and place it.
Result<FreeTextBuild> build_free_text(incremental::IncrementalEdit& edit, fonts::FontSet& set,
                                      const PageGeometry& geometry, ObjectRef page, float x,
                                      float y, float font_size, std::string_view text,
                                      const Colour& colour) {
  if (!std::isfinite(colour.r) || !std::isfinite(colour.g) || !std::isfinite(colour.b)) {
    return fail(invalid("color no válido"));
  }
  if (is_blank(text)) return fail(invalid("el texto libre no puede estar vacío"));
  if (text.size() > kMaxTextBytes) return fail(invalid("texto demasiado largo"));
  if (!std::isfinite(font_size) || !std::isfinite(x) || !std::isfinite(y) || font_size < kMinSize ||
      font_size > kMaxSize) {
    return fail(invalid("tamaño o posición no válidos"));
  }

  std::vector<fonts::TextLayout> lines;
  FreeTextLines reader(set, text);
  while (auto line = reader.next()) lines.push_back(std::move(*line));
  float widest = 0;
  // Layout widths are in thousandths of the font size: a width of 5000 at size 12 gives 60.
  for (const auto& line : lines) widest = std::fmax(widest, line.width * font_size / 1000);
  // Lines with no width still get a box as wide as the font size.
  const float width = std::fmax(widest + 2 * kPadding, font_size);
  // Two lines at size 12 give 2 * 12 * 1.25 + 2 * 2 = 34.
  const float height =
      static_cast<float>(std::max<std::size_t>(lines.size(), 1)) * font_size * kLineHeight +
      2 * kPadding;
  const PdfRect rect = pdf_rect({x, y, width, height}, geometry);

  std::vector<Operation> ops;
  const Operation fill{"rg",
                       {Operand::real(colour.r), Operand::real(colour.g), Operand::real(colour.b)}};
  auto font_dict = QPDFObjectHandle::newDictionary();
  const auto angle = static_cast<float>(geometry.rotation);
  // QPDF reports failure by throwing, while callers of this function expect a Result.
  try {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      for (const auto& [name, font] : fonts::font_resources(set, edit.base, lines[i])) {
        // Lines that share a font name write the same key, so the name appears once in the
        // dictionary.
        font_dict.replaceKey("/" + name, edit.base.pdf().getObject(font.objgen()));
      }
      // View y grows downwards. The first baseline lies 0.95 font sizes below the padding: with y
      // = 100 and size 12 the baselines are at 113.4, 128.4 and so on.
      const float line_y = y + kPadding + (0.95f + kLineHeight * static_cast<float>(i)) * font_size;
      const Point origin = pdf_point(x + kPadding, line_y, geometry);
      auto line_ops = fonts::write_text_ops(set.prefix, lines[i], fill, std::nullopt, font_size,
                                            origin.x, origin.y, angle);
      ops.insert(ops.end(), std::make_move_iterator(line_ops.begin()),
                 std::make_move_iterator(line_ops.end()));
    }
  } catch (const std::exception& e) {
    return fail(error::from_io_error(e));
  }
  auto resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", font_dict);
  auto appearance = appearance_xobject(edit, rect, ops, resources);
  if (!appearance) return fail(appearance.error());

  auto dict = base_annotation_dict(edit.base, "FreeText", rect, colour, page, 4);
  if (!dict) return fail(dict.error());
  // For FreeText /C is the background colour, so the text colour set by base_annotation_dict is
  // replaced by an empty array, which means transparent.
  dict->replaceKey("/C", QPDFObjectHandle::newArray());
  dict->replaceKey("/Contents", text_string_object(text));
  // A viewer that rebuilds the appearance after an edit takes the font size and text colour from
  // here.
  dict->replaceKey("/DA", QPDFObjectHandle::newString("/Helv " + doc::format_real(font_size) +
                                                      " Tf " + doc::format_real(colour.r) + " " +
                                                      doc::format_real(colour.g) + " " +
                                                      doc::format_real(colour.b) + " rg"));
  dict->replaceKey("/Rotate", QPDFObjectHandle::newInteger(geometry.rotation));
  // Without a border style the default width is 1, and a viewer could draw a frame round the text.
  auto border = QPDFObjectHandle::newDictionary();
  border.replaceKey("/W", QPDFObjectHandle::newInteger(0));
  dict->replaceKey("/BS", border);
  auto ap = QPDFObjectHandle::newDictionary();
  ap.replaceKey("/N", edit.base.pdf().getObject(appearance->objgen()));
  dict->replaceKey("/AP", ap);
  // The box goes back in view coordinates, unlike /Rect, which is in user space.
  return FreeTextBuild{*dict, x, y, width, height};
}

// Loads the font set on first use and keeps it in the caller's slot for later calls. A failed load
// leaves the slot empty, so the next call tries again.
Status fill_font_slot(FreeTextFontSlot& fonts) {
  if (fonts) return {};
  auto set = fonts::load_font_set("ZvAnnot");
  if (!set) return fail(set.error());
  fonts = std::move(*set);
  return {};
}

// The page number is checked before the fonts are loaded, and the page's annotation list is
// touched last, so a refused request adds nothing to it.
Status create_annotation(incremental::IncrementalEdit& edit, const AddFreeText& request,
                         FreeTextFontSlot& fonts) {
  auto page = page_ref(edit, request.page);
  if (!page) return fail(page.error());
  const PageGeometry geometry = doc::page_geometry(edit.base, *page);
  if (auto loaded = fill_font_slot(fonts); !loaded) return loaded;
  auto built = build_free_text(edit, *fonts, geometry, *page, request.x, request.y,
                               request.font_size, request.text, request.colour);
  if (!built) return fail(built.error());
  const ObjectRef annot = doc::add_object(edit.base, built->dict);
  return place_annotation(edit, *page, annot);
}

}  // namespace zv::annotate
