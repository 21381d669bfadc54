// The text engine: the six built-in faces, one-line text layout, and the
// drawing and embedding of laid-out text as subset Type0 fonts.
//
// One operation on one document:
//
//   auto set = fonts::load_font_set(doc::unique_resource_name(doc, "Base"));
//   auto line = fonts::layout_text(*set, "Hello");          // any number of times
//   fonts::register_page_fonts(*set, doc, page, line);      // or font_resources
//   auto ops = fonts::write_text_ops(set->prefix, line, fill, {}, 12, x, y, 0);
//   fonts::embed_fonts(std::move(*set), doc);               // once, before saving
//
// Every length of a TextLayout is in thousandths of an em: multiply by
// font size / 1000 to get text-space units.
#pragma once

#include <hb.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zvcore/doc.h"

namespace zv::fonts {

inline constexpr std::size_t kFaceCount = 6;

// One row of the built-in font table: the bytes live in the program's
// read-only data for the whole run and are never copied.
struct EmbeddedFont {
  std::string_view name;  // "LiberationSans", "NotoSansArabic", …
  std::span<const std::uint8_t> data;
};

// The six faces in face-index order (also the order coverage is tested in):
// 0 LiberationSans, 1 NotoSansArabic, 2 NotoSansHebrew, 3 NotoSansSC,
// 4 NotoSansJP, 5 NotoSansKR.
std::span<const EmbeddedFont, kFaceCount> embedded_font_table();

namespace detail {
struct HbDeleter {
  void operator()(hb_blob_t* p) const { hb_blob_destroy(p); }
  void operator()(hb_face_t* p) const { hb_face_destroy(p); }
  void operator()(hb_font_t* p) const { hb_font_destroy(p); }
};
template <class T>
using HbPtr = std::unique_ptr<T, HbDeleter>;
}  // namespace detail

// The OpenType parser's view over a face's bytes: character map, advances
// and the global metrics of the font descriptor. Refers to the bytes in
// place.
struct ParsedFace {
  detail::HbPtr<hb_blob_t> blob;
  detail::HbPtr<hb_face_t> face;
  detail::HbPtr<hb_font_t> font;  // answers the character map
  std::uint16_t units_per_em = 1000;
  std::uint16_t glyph_count = 0;
  std::uint16_t hmetric_count = 0;
  std::span<const std::uint8_t> hmtx;  // empty when the face has none
  std::span<const std::uint8_t> os2;   // empty when the face has none
  std::array<std::int16_t, 4> bbox{};  // head xMin, yMin, xMax, yMax
  std::int16_t hhea_ascender = 0;
  std::int16_t hhea_descender = 0;
};

// Subset glyph numbering: font glyph id -> subset glyph id, handed out
// 0, 1, 2, … in order of first use; glyph 0 (.notdef) is always subset id 0.
struct GlyphRemapper {
  std::unordered_map<std::uint16_t, std::uint16_t> subset_ids;
  std::vector<std::uint16_t> glyphs;  // font glyph ids in subset order
  std::uint32_t next = 0;

  GlyphRemapper() { add(0); }
  // The subset id of the glyph, given one now when it has none.
  std::uint16_t add(std::uint16_t glyph);
  std::optional<std::uint16_t> subset_id(std::uint16_t glyph) const;
};

// One face within one FontSet: what text laid out during the operation has
// used of it. Only grows; nothing is renumbered.
struct FaceState {
  ParsedFace parsed;
  GlyphRemapper remapper;
  // Font glyph id of each CID; CID 0 is glyph 0 and stands for no text.
  std::vector<std::uint16_t> cid_to_gid{0};
  // The shaper's font for this face; made on the first shaped segment.
  detail::HbPtr<hb_font_t> shaper_data;
  std::span<const std::uint8_t> data;
  std::string_view name;
  // Every distinct (font glyph id, text) pair owns one CID.
  std::map<std::pair<std::uint16_t, std::string>, std::uint16_t> pair_cids;
  // CID -> text (UTF-8), only for non-empty texts: the ToUnicode map.
  std::map<std::uint16_t, std::string> cid_text;
  // The face's Type0 font dictionary in the output document, once needed.
  std::optional<ObjectRef> font_object;
};

// The font state of one document operation.
struct FontSet {
  std::vector<FaceState> faces;  // kFaceCount entries, by face index
  std::string prefix;            // resource names are prefix + face index
};

struct PlacedGlyph {
  std::uint8_t face = 0;
  float x = 0;      // pen position plus the shaper's offset
  float y = 0;      // the shaper's vertical offset
  float width = 0;  // the glyph's own advance (what /W says)
  std::uint16_t cid = 0;
};

// One laid-out line.
struct TextLayout {
  std::vector<PlacedGlyph> glyphs;  // visual order, left to right
  // The cleaned text in reading order, present when any of it runs right to
  // left.
  std::optional<std::string> actual_text;
  // With such text, the glyphs' indexes in the order of the text they stand
  // for; empty otherwise. Drawn in this order, each glyph at its own place,
  // a line reads in the order written both for text extractors that keep
  // the drawing order and for those that put right-to-left runs in reading
  // order by the glyphs' places.
  std::vector<std::uint32_t> reading_order;
  float width = 0;  // total shaped advance
};

// ---- faces and font sets --------------------------------------------------

// Opens one table row; Parse "fuente OFL embebida ilegible (name): …" when
// the bytes are not a usable TrueType/OpenType font.
Result<FaceState> parse_embedded_face(const EmbeddedFont& row);
// All six faces, nothing used yet.
Result<FontSet> load_font_set(std::string_view prefix);

bool has_glyph(const FaceState& face, char32_t c);
// Advance of a font glyph in thousandths of an em; 0 past the glyph count.
float glyph_advance(const FaceState& face, std::uint16_t glyph);

// ---- layout ------------------------------------------------------------------

// Lays out one line of UTF-8 text: NFC, control characters dropped,
// uncovered characters as "?", faces chosen per character (with a per-text
// CJK preference), bidi reordering, OpenType shaping. Never fails.
TextLayout layout_text(FontSet& set, std::string_view text);

// ---- drawing ---------------------------------------------------------------

std::string resource_name(std::string_view prefix, std::size_t face);

// (resource name, Type0 font) for each face the layout uses, ascending face
// index. Faces without a font object get a placeholder now.
std::vector<std::pair<std::string, ObjectRef>> font_resources(FontSet& set, PdfDocument& doc,
                                                              const TextLayout& layout);
// font_resources, each registered in the page's own /Resources /Font.
Status register_page_fonts(FontSet& set, PdfDocument& doc, ObjectRef page,
                           const TextLayout& layout);

// cos and sin of an angle in degrees (single precision), exact for the
// multiples of 90 that turn a stamp with its page.
std::pair<float, float> cos_sin(float degrees);

// The operations that draw the layout with the start of its baseline at
// (x, y), turned counter-clockwise by angle degrees. fill is a colour
// operation ("g", "rg", …) emitted inside the text object.
std::vector<doc::Operation> write_text_ops(std::string_view prefix, const TextLayout& layout,
                                           const doc::Operation& fill,
                                           std::optional<std::string_view> ext_gstate,
                                           float font_size, float x, float y, float angle);
std::vector<doc::Operation> write_gray_text_ops(const FontSet& set, const TextLayout& layout,
                                                std::optional<std::string_view> ext_gstate,
                                                float font_size, float x, float y, float angle,
                                                float gray);

// ---- embedding ---------------------------------------------------------------

// Turns every face that has a font object into an embedded subset font.
// Call once, after the last layout of the operation and before saving.
Status embed_fonts(FontSet&& set, PdfDocument& doc);
// Writes the font file, descriptor, CID map, CID font and ToUnicode objects
// of one face and replaces its Type0 placeholder.
Status build_type0_font(PdfDocument& doc, ObjectRef type0, const FaceState& face);

// The six-letter subset tag of a glyph list (FNV-1a over the ids).
std::string subset_tag(std::span<const std::uint16_t> glyphs);
// The ToUnicode CMap text of a face's CID texts.
std::string to_unicode_cmap(const std::map<std::uint16_t, std::string>& cid_text);

struct DescriptorMetrics {
  std::int16_t ascender = 0;
  std::int16_t descender = 0;
  std::int16_t cap_height = 0;
};
// Ascender, descender and capital height in font units, as the descriptor
// takes them.
DescriptorMetrics descriptor_metrics(const ParsedFace& face);

// A stream holding data, Flate-compressed at the highest level when that
// saves more than 19 bytes.
QPDFObjectHandle compressed_stream(PdfDocument& doc, std::string data);

}  // namespace zv::fonts
