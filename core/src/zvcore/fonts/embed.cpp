// Embedding the used faces as subset Type0 / CIDFontType2 fonts.
#include <hb-subset.h>
#include <zlib.h>

#include <cmath>

#include "zvcore/fonts.h"
#include "zvcore/utf8.h"

namespace zv::fonts {
namespace {

// One deleter serves both subsetter types through overloads, so every early return in subset_face
// releases what was created so far.
struct SubsetDeleter {
  void operator()(hb_subset_input_t* p) const { hb_subset_input_destroy(p); }
  void operator()(hb_subset_plan_t* p) const { hb_subset_plan_destroy(p); }
};

// The subset font program and, for every font glyph kept, its glyph id in
// the subset.
struct Subset {
  std::string program;
  // HarfBuzz's own numbering, which need not match GlyphRemapper::subset_ids. Only these ids are
  // valid inside program, so the CID map is built from them.
  std::unordered_map<std::uint16_t, std::uint16_t> new_ids;
};

CoreError subset_error(const FaceState& face, std::string_view why) {
  return CoreError::write("no se pudo recortar la fuente " + std::string(face.name) + ": " +
                          std::string(why));
}

// Keeps the listed glyphs and everything their outlines need: the subsetter
// closes over composite glyphs (accented letters, many CJK characters), so
// their components are kept too and get ids of their own. The subsetter
// numbers the kept glyphs itself; its old-to-new map feeds the CID map.
Result<Subset> subset_face(const FaceState& face) {
  // The blob refers to face.data without copying it, so those bytes must stay alive until the
  // subset has been made.
  detail::HbPtr<hb_blob_t> blob(hb_blob_create(reinterpret_cast<const char*>(face.data.data()),
                                               static_cast<unsigned>(face.data.size()),
                                               HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  detail::HbPtr<hb_face_t> source(hb_face_create(blob.get(), 0));
  std::unique_ptr<hb_subset_input_t, SubsetDeleter> input(hb_subset_input_create_or_fail());
  if (!input) return fail(subset_error(face, "hb_subset_input_create_or_fail failed"));
  // The set belongs to the input object and is released with it; it must not be destroyed here.
  hb_set_t* glyphs = hb_subset_input_glyph_set(input.get());
  for (std::uint16_t g : face.remapper.glyphs) hb_set_add(glyphs, g);
  // A PDF viewer does no shaping: the layout tables are dropped, which also
  // keeps the subsetter from adding every glyph they could substitute.
  hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  // The vertical metrics can go as well, since the Type0 font is encoded with Identity-H, which
  // writes horizontally.
  for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "vhea", "vmtx", "VORG"}) {
    hb_set_add(drop, hb_tag_from_string(tag, 4));
  }
  std::unique_ptr<hb_subset_plan_t, SubsetDeleter> plan(
      hb_subset_plan_create_or_fail(source.get(), input.get()));
  if (!plan) return fail(subset_error(face, "hb_subset_plan_create_or_fail failed"));
  detail::HbPtr<hb_face_t> result(hb_subset_plan_execute_or_fail(plan.get()));
  if (!result) return fail(subset_error(face, "hb_subset_plan_execute_or_fail failed"));
  detail::HbPtr<hb_blob_t> program(hb_face_reference_blob(result.get()));
  unsigned length = 0;
  const char* bytes = hb_blob_get_data(program.get(), &length);
  if (!bytes || length == 0) return fail(subset_error(face, "empty subset font"));

  Subset out;
  // Copies the program, because the blob that owns these bytes is released on return.
  out.program.assign(bytes, length);
  // The map belongs to the plan, so it is read here while the plan is still alive.
  const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan.get());
  // Only glyphs that were asked for are recorded. Components added by the closure are in the
  // program too, but no CID points to them directly.
  for (std::uint16_t g : face.remapper.glyphs) {
    const hb_codepoint_t id = hb_map_get(mapping, g);
    if (id != HB_MAP_VALUE_INVALID) out.new_ids.emplace(g, static_cast<std::uint16_t>(id));
  }
  return out;
}

// Converts font units to the thousandths of an em that PDF expects, rounding halves away from
// zero: 1854 units at 2048 per em give 905.27, so 905. upem must not be 0, which
// parse_embedded_face ensures.
long scaled(float units, std::uint16_t upem) {
  return std::lround(units * 1000.0f / static_cast<float>(upem));
}

QPDFObjectHandle integer(long long v) {
  return QPDFObjectHandle::newInteger(v);
}
QPDFObjectHandle name(const std::string& n) {
  return QPDFObjectHandle::newName("/" + n);
}

// Writes exactly four digits from the low 16 bits: 0x41 gives 0041. Larger values lose their upper
// bits, so to_unicode_cmap splits them into surrogates first.
void append_hex4(std::string& out, std::uint32_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(v >> shift) & 0xF]);
}

}  // namespace

// The result depends on the order of the glyphs as well as on which they are, so the same text
// laid out in the same order gives the same tag again.
std::string subset_tag(std::span<const std::uint16_t> glyphs) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  auto feed = [&](std::uint8_t byte) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  };
  for (std::uint16_t g : glyphs) {
    feed(static_cast<std::uint8_t>(g >> 8));
    feed(static_cast<std::uint8_t>(g & 0xFF));
  }
  std::string tag;
  std::uint64_t rest = hash;
  for (int i = 0; i < 6; ++i) {
    // Takes base-26 digits of the hash, lowest first: remainder 0 is A and 25 is Z.
    tag.push_back(static_cast<char>('A' + rest % 26));
    rest /= 26;
  }
  return tag;
}

std::string to_unicode_cmap(const std::map<std::uint16_t, std::string>& cid_text) {
  std::string out =
      "/CIDInit /ProcSet findresource begin\n"
      "12 dict begin\n"
      "begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n"
      "/CMapType 2 def\n"
      "1 begincodespacerange\n"
      "<0000> <FFFF>\n"
      "endcodespacerange\n";
  auto it = cid_text.begin();
  while (it != cid_text.end()) {
    // A bfchar block may hold at most 100 entries, and its count is written before it: 250 texts
    // give blocks of 100, 100 and 50. An empty map gives no block at all.
    const std::size_t n =
        std::min<std::size_t>(100, static_cast<std::size_t>(std::distance(it, cid_text.end())));
    out += std::to_string(n) + " beginbfchar\n";
    for (std::size_t i = 0; i < n; ++i, ++it) {
      out += '<';
      append_hex4(out, it->first);
      out += "> <";
      // One CID can stand for several characters, as with a ligature: "fi" is written as
      // <00660069>.
      for (char32_t c : utf8::decode(it->second)) {
        // The target text is UTF-16BE, so characters past U+FFFF become a surrogate pair. For
        // U+1F600, v is 0xF600; v >> 10 is 0x3D, giving D83D, and v & 0x3FF is 0x200, giving DE00.
        if (c > 0xFFFF) {
          const char32_t v = c - 0x10000;
          append_hex4(out, 0xD800 + (v >> 10));
          append_hex4(out, 0xDC00 + (v & 0x3FF));
        } else {
          append_hex4(out, c);
        }
      }
      out += ">\n";
    }
    out += "endbfchar\n";
  }
  out +=
      "endcmap\n"
      "CMapName currentdict /CMap defineresource pop\n"
      "end\n"
      "end\n";
  return out;
}

QPDFObjectHandle compressed_stream(PdfDocument& doc, std::string data) {
  // The stream starts out with the plain data and no filter, which is what the caller gets if
  // compression fails or gains too little.
  auto stream = QPDFObjectHandle::newStream(&doc.pdf(), data);
  // compressBound gives the worst-case size, so the buffer cannot be too small. compress2 then
  // overwrites size with the length really used.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string packed(size, '\0');
  // For 100 bytes of data, a packed size of 80 is used (80 + 19 < 100), while 81 leaves the stream
  // uncompressed.
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                Z_BEST_COMPRESSION) == Z_OK &&
      size + 19 < data.size()) {
    packed.resize(size);
    stream.replaceStreamData(packed, QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
  }
  return stream;
}

// Builds from the leaves upwards, since each dictionary needs a reference to the objects below it.
// The placeholder is replaced last, so a failure before that leaves it in the document as it was.
Status build_type0_font(PdfDocument& doc, ObjectRef type0, const FaceState& face) {
  auto subset = subset_face(face);
  if (!subset) return fail(subset.error());
  try {
    const std::uint16_t upem = face.parsed.units_per_em;
    const std::string font_name = subset_tag(face.remapper.glyphs) + "+" + std::string(face.name);

    // 1. Font file.
    const auto program_length = static_cast<long long>(subset->program.size());
    // The move gives up the program bytes, so their length had to be taken first; new_ids is
    // untouched and still needed for the CID map.
    auto file = compressed_stream(doc, std::move(subset->program));
    // Length1 is the size of the font program before compression, not that of the stored stream.
    file.getDict().replaceKey("/Length1", integer(program_length));
    auto file_ref = doc.pdf().makeIndirectObject(file);

    // 2. Descriptor.
    const DescriptorMetrics m = descriptor_metrics(face.parsed);
    auto bbox = QPDFObjectHandle::newArray();
    for (std::int16_t v : face.parsed.bbox) bbox.appendItem(integer(scaled(v, upem)));
    auto descriptor = QPDFObjectHandle::newDictionary();
    descriptor.replaceKey("/Type", name("FontDescriptor"));
    descriptor.replaceKey("/FontName", name(font_name));
    // 4 is the Symbolic flag: the glyphs are not limited to the standard Latin character set.
    descriptor.replaceKey("/Flags", integer(4));
    descriptor.replaceKey("/FontBBox", bbox);
    descriptor.replaceKey("/ItalicAngle", integer(0));
    descriptor.replaceKey("/Ascent", integer(scaled(m.ascender, upem)));
    descriptor.replaceKey("/Descent", integer(scaled(m.descender, upem)));
    descriptor.replaceKey("/CapHeight", integer(scaled(m.cap_height, upem)));
    // A fixed value for all faces; it is not measured from the font.
    descriptor.replaceKey("/StemV", integer(80));
    descriptor.replaceKey("/FontFile2", file_ref);
    auto descriptor_ref = doc.pdf().makeIndirectObject(descriptor);

    // 3. CID to glyph map, 4. widths.
    std::string map;
    map.reserve(2 * face.cid_to_gid.size());
    auto widths = QPDFObjectHandle::newArray();
    // The position in cid_to_gid is the CID, and each pass adds two bytes to the map and one
    // width, so both stay in step. CID 5 has its glyph id in bytes 10 and 11 of the map and its
    // width at index 5. Skipping an entry would shift every later CID.
    for (std::uint16_t glyph : face.cid_to_gid) {
      auto it = subset->new_ids.find(glyph);
      // A glyph the subsetter did not number falls back to glyph 0 (.notdef).
      const std::uint16_t id = it == subset->new_ids.end() ? 0 : it->second;
      map.push_back(static_cast<char>(id >> 8));
      map.push_back(static_cast<char>(id & 0xFF));
      // The advance is looked up by the original glyph id, since hmtx here is that of the full
      // face. write_text_ops counts on these widths when it lets glyphs share one Tj.
      widths.appendItem(integer(std::lround(glyph_advance(face, glyph))));
    }
    auto map_ref = doc.pdf().makeIndirectObject(compressed_stream(doc, std::move(map)));

    auto system_info = QPDFObjectHandle::newDictionary();
    system_info.replaceKey("/Registry", QPDFObjectHandle::newString("Adobe"));
    system_info.replaceKey("/Ordering", QPDFObjectHandle::newString("Identity"));
    system_info.replaceKey("/Supplement", integer(0));
    auto w = QPDFObjectHandle::newArray();
    // This form of /W is a first CID followed by the widths of consecutive CIDs: [0 [w0 w1 ...]].
    w.appendItem(integer(0));
    w.appendItem(widths);
    auto cid_font = QPDFObjectHandle::newDictionary();
    cid_font.replaceKey("/Type", name("Font"));
    cid_font.replaceKey("/Subtype", name("CIDFontType2"));
    cid_font.replaceKey("/BaseFont", name(font_name));
    cid_font.replaceKey("/CIDSystemInfo", system_info);
    cid_font.replaceKey("/FontDescriptor", descriptor_ref);
    cid_font.replaceKey("/W", w);
    cid_font.replaceKey("/CIDToGIDMap", map_ref);
    auto cid_font_ref = doc.pdf().makeIndirectObject(cid_font);

    // 5. ToUnicode.
    auto to_unicode_ref =
        doc.pdf().makeIndirectObject(compressed_stream(doc, to_unicode_cmap(face.cid_text)));

    // 6. The Type0 font, under the placeholder's number.
    auto descendants = QPDFObjectHandle::newArray();
    descendants.appendItem(cid_font_ref);
    auto font = QPDFObjectHandle::newDictionary();
    font.replaceKey("/Type", name("Font"));
    font.replaceKey("/Subtype", name("Type0"));
    font.replaceKey("/BaseFont", name(font_name));
    // With Identity-H the two-byte code in a Tj string is the CID itself, as cid_bytes writes it.
    // Such codes say nothing about the text, so copying and searching rely on the /ToUnicode map
    // below.
    font.replaceKey("/Encoding", name("Identity-H"));
    font.replaceKey("/DescendantFonts", descendants);
    font.replaceKey("/ToUnicode", to_unicode_ref);
    // Keeps the object number, so the page resources that already name the placeholder now reach
    // the finished font.
    doc.pdf().replaceObject(type0.objgen(), font);
    return {};
  } catch (const std::exception& e) {
    return fail(error::from_io_error(e));
  }
}

Status embed_fonts(FontSet&& set, PdfDocument& doc) {
  // Takes the set over, so the caller's set must not be used for further layouts.
  FontSet consumed = std::move(set);
  for (const FaceState& face : consumed.faces) {
    // A face gets a font object only through font_resources; without one no page refers to it, and
    // embedding it would only add size.
    if (!face.font_object) continue;
    // The first failure ends the loop; faces handled before it are already embedded.
    if (auto ok = build_type0_font(doc, *face.font_object, face); !ok) return ok;
  }
  return {};
}

}  // namespace zv::fonts
