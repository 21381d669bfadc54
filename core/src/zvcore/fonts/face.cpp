// The built-in font table, opening faces, and the per-face readers.
#include <string>

#include "zvcore/fonts.h"
#include "zvcore/fonts/sfnt.h"

// Framed by the generated assembly of core/cmake/fonts.cmake.
extern "C" {
// Declared as arrays so that each name is itself an address; the end symbol marks the place just
// past the last byte, and its contents are not font data.
extern const std::uint8_t zv_font_0_begin[], zv_font_0_end[];
extern const std::uint8_t zv_font_1_begin[], zv_font_1_end[];
extern const std::uint8_t zv_font_2_begin[], zv_font_2_end[];
extern const std::uint8_t zv_font_3_begin[], zv_font_3_end[];
extern const std::uint8_t zv_font_4_begin[], zv_font_4_end[];
extern const std::uint8_t zv_font_5_begin[], zv_font_5_end[];
}

namespace zv::fonts {
namespace {

std::span<const std::uint8_t> framed(const std::uint8_t* begin, const std::uint8_t* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}

// The position in this table is the face index used by PlacedGlyph::face and in the resource
// names, so reordering the rows also changes the order in which coverage is tested.
const std::array<EmbeddedFont, kFaceCount> kTable = {{
    {"LiberationSans", framed(zv_font_0_begin, zv_font_0_end)},
    {"NotoSansArabic", framed(zv_font_1_begin, zv_font_1_end)},
    {"NotoSansHebrew", framed(zv_font_2_begin, zv_font_2_end)},
    {"NotoSansSC", framed(zv_font_3_begin, zv_font_3_end)},
    {"NotoSansJP", framed(zv_font_4_begin, zv_font_4_end)},
    {"NotoSansKR", framed(zv_font_5_begin, zv_font_5_end)},
}};

CoreError unreadable(std::string_view name, std::string_view why) {
  return CoreError::parse("fuente OFL embebida ilegible (" + std::string(name) +
                          "): " + std::string(why));
}

// The shaper-side check: a single sfnt with TrueType or CFF outlines.
std::optional<std::string> shaper_refuses(std::span<const std::uint8_t> data) {
  // An sfnt header takes 12 bytes, of which the version tag is the first four.
  if (data.size() < 12) return "file too short for an sfnt header";
  const std::uint32_t version = sfnt::u32(data, 0);
  if (version == 0x00010000u || version == 0x4F54544Fu /* OTTO */ ||
      version == 0x74727565u /* true */) {
    return std::nullopt;
  }
  if (version == 0x74746366u /* ttcf */) return "font collections are not accepted";
  return "unknown sfnt version";
}

}  // namespace

std::span<const EmbeddedFont, kFaceCount> embedded_font_table() {
  return std::span<const EmbeddedFont, kFaceCount>(kTable);
}

// Repeated glyphs get their first id back: after the constructor's add(0), adding 36, 40 and 36
// returns 1, 2 and 1. glyphs[id] is always the glyph that owns id, so the two containers must
// change together.
std::uint16_t GlyphRemapper::add(std::uint16_t glyph) {
  auto it = subset_ids.find(glyph);
  if (it != subset_ids.end()) return it->second;
  // Glyph ids are 16-bit, so at most 65,536 distinct glyphs can arrive.
  const auto id = static_cast<std::uint16_t>(next++);
  subset_ids.emplace(glyph, id);
  glyphs.push_back(glyph);
  return id;
}

// Only looks up, so asking about an unused glyph does not pull it into the subset.
std::optional<std::uint16_t> GlyphRemapper::subset_id(std::uint16_t glyph) const {
  auto it = subset_ids.find(glyph);
  if (it == subset_ids.end()) return std::nullopt;
  return it->second;
}

// The tables are checked before HarfBuzz sees the data. The state returned keeps views into
// row.data, not copies, so those bytes must outlive it.
Result<FaceState> parse_embedded_face(const EmbeddedFont& row) {
  auto tables = sfnt::read_tables(row.data);
  if (!tables) return fail(unreadable(row.name, tables.error()));
  if (auto why = shaper_refuses(row.data)) return fail(unreadable(row.name, *why));

  FaceState state;
  ParsedFace& p = state.parsed;
  const auto& t = *tables;
  p.units_per_em = sfnt::u16(t.head, 18);
  // Widths and metrics are divided by this value later, so 0 has to be refused here.
  if (p.units_per_em == 0) return fail(unreadable(row.name, "unitsPerEm is 0"));
  // Reads the four signed values at head offsets 36, 38, 40 and 42.
  for (std::size_t i = 0; i < 4; ++i) p.bbox[i] = sfnt::i16(t.head, 36 + 2 * i);
  p.hhea_ascender = sfnt::i16(t.hhea, 4);
  p.hhea_descender = sfnt::i16(t.hhea, 6);
  p.hmetric_count = sfnt::u16(t.hhea, 34);
  p.glyph_count = sfnt::u16(t.maxp, 4);
  p.hmtx = t.hmtx;
  p.os2 = t.os2;

  // HarfBuzz reads the bytes in place (read-only mode: it never writes to
  // or copies them).
  p.blob.reset(hb_blob_create(reinterpret_cast<const char*>(row.data.data()),
                              static_cast<unsigned>(row.data.size()), HB_MEMORY_MODE_READONLY,
                              nullptr, nullptr));
  p.face.reset(hb_face_create(p.blob.get(), 0));
  // hb_face_create does not return null for bad data but an empty face, so the glyph count is what
  // reveals a failure.
  if (hb_face_get_glyph_count(p.face.get()) == 0) {
    return fail(unreadable(row.name, "the shaper found no glyphs"));
  }
  p.font.reset(hb_font_create(p.face.get()));
  // Kept besides the parsed view because subset_face opens the full font again from these bytes.
  state.data = row.data;
  state.name = row.name;
  return state;
}

// All or nothing: one unreadable face fails the whole set. Faces are appended in table order,
// which makes the vector index the face index.
Result<FontSet> load_font_set(std::string_view prefix) {
  FontSet set;
  set.faces.reserve(kFaceCount);
  for (const EmbeddedFont& row : embedded_font_table()) {
    auto face = parse_embedded_face(row);
    if (!face) return fail(face.error());
    set.faces.push_back(std::move(*face));
  }
  set.prefix = std::string(prefix);
  return set;
}

bool has_glyph(const FaceState& face, char32_t c) {
  hb_codepoint_t glyph = 0;
  // HarfBuzz reports a character mapped to glyph 0 as not covered.
  return hb_font_get_nominal_glyph(face.parsed.font.get(), c, &glyph) != 0;
}

float glyph_advance(const FaceState& face, std::uint16_t glyph) {
  const ParsedFace& p = face.parsed;
  // A metric count of 0 must stop here, or the subtraction below would wrap around to a huge
  // record number.
  if (p.hmtx.empty() || p.hmetric_count == 0 || glyph >= p.glyph_count) return 0.0f;
  // Glyphs past the last full record repeat its advance.
  const std::size_t record = std::min<std::size_t>(glyph, p.hmetric_count - 1u);
  // Each record is four bytes, the advance and then the side bearing, and only the two advance
  // bytes have to lie inside the table.
  if (4 * record + 2 > p.hmtx.size()) return 0.0f;
  const float advance = sfnt::u16(p.hmtx, 4 * record);
  // At 2048 units per em, an advance of 1139 gives about 556.15.
  return advance * 1000.0f / static_cast<float>(p.units_per_em);
}

DescriptorMetrics descriptor_metrics(const ParsedFace& face) {
  const auto& os2 = face.os2;
  const bool has_os2 = !os2.empty();
  const std::uint16_t version = sfnt::u16(os2, 0);
  // Bit 7 of fsSelection (offset 62) is USE_TYPO_METRICS, defined from OS/2 version 4 on; the size
  // check makes sure the field is there.
  const bool use_typo =
      has_os2 && version >= 4 && os2.size() >= 64 && (sfnt::u16(os2, 62) & (1u << 7)) != 0;
  // The order of preference is the typographic value if the font asks for it, then a non-zero hhea
  // value, then a non-zero typographic one, and last the Windows metric. Ascender and descender
  // choose separately, so they can come from different sources.
  auto pick = [&](std::size_t typo_offset, std::int16_t hhea_value, bool ascending) {
    const std::int16_t typo = sfnt::i16(os2, typo_offset);
    if (use_typo) return typo;
    if (hhea_value != 0) return hhea_value;
    if (typo != 0) return typo;
    // usWinAscent / usWinDescent; 0 when the table is too short for them.
    const int win = sfnt::u16(os2, ascending ? 74 : 76);
    // usWinDescent is a positive distance below the baseline, while the descriptor wants a
    // negative number: 434 becomes -434.
    return static_cast<std::int16_t>(ascending ? win : -win);
  };
  DescriptorMetrics m;
  m.ascender = pick(68, face.hhea_ascender, true);
  m.descender = pick(70, face.hhea_descender, false);
  // sCapHeight exists from OS/2 version 2 on and ends at byte 90; without it the ascender chosen
  // above stands in, so that must be set first.
  m.cap_height = (has_os2 && version >= 2 && os2.size() >= 90) ? sfnt::i16(os2, 88) : m.ascender;
  return m;
}

}  // namespace zv::fonts
