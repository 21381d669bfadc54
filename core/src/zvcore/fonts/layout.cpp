// One-line text layout: cleaning, face choice, bidi order and shaping.
//
// ICU counts UTF-16 code units and HarfBuzz clusters count UTF-8 bytes, so
// the cleaned text is kept as code points with both offsets of each one.
#include <unicode/normalizer2.h>
#include <unicode/ubidi.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>

#include "zvcore/fonts.h"
#include "zvcore/utf8.h"

namespace zv::fonts {
namespace {

struct CleanText {
  std::u32string chars;
  std::string utf8;
  std::vector<std::size_t> byte_start;  // per char, plus one final entry
  std::vector<UChar> utf16;
  std::vector<std::size_t> char_of_unit;  // UTF-16 unit -> char index
};

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool any_face_covers(const FontSet& set, char32_t c) {
  for (const FaceState& face : set.faces) {
    if (has_glyph(face, c)) return true;
  }
  return false;
}

std::u32string nfc(std::string_view text) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(err);
  // fromUTF8 turns invalid bytes into U+FFFD, which no face covers.
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString normal;
  if (U_SUCCESS(err)) normal = normalizer->normalize(source, err);
  if (U_FAILURE(err)) normal = source;
  std::u32string out;
  out.reserve(static_cast<std::size_t>(normal.length()));
  for (int32_t i = 0; i < normal.length();) {
    const UChar32 c = normal.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return out;
}

CleanText clean(const FontSet& set, std::string_view text) {
  CleanText t;
  for (char32_t c : nfc(text)) {
    if (is_control(c)) continue;
    t.chars.push_back(any_face_covers(set, c) ? c : U'?');
  }
  for (char32_t c : t.chars) {
    t.byte_start.push_back(t.utf8.size());
    utf8::append(t.utf8, c);
    const std::size_t index = t.byte_start.size() - 1;
    // Code points from NFC are valid scalars, so the unsafe append is safe.
    UChar units[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(units, n, static_cast<UChar32>(c));
    for (int32_t k = 0; k < n; ++k) {
      t.utf16.push_back(units[k]);
      t.char_of_unit.push_back(index);
    }
  }
  t.byte_start.push_back(t.utf8.size());
  return t;
}

UScriptCode script_of(char32_t c) {
  UErrorCode err = U_ZERO_ERROR;
  const UScriptCode s = uscript_getScript(static_cast<UChar32>(c), &err);
  return U_SUCCESS(err) ? s : USCRIPT_COMMON;
}

std::size_t preferred_cjk_face(const std::u32string& chars) {
  bool hiragana = false, katakana = false, hangul = false;
  for (char32_t c : chars) {
    switch (script_of(c)) {
      case USCRIPT_HIRAGANA:
        hiragana = true;
        break;
      case USCRIPT_KATAKANA:
        katakana = true;
        break;
      case USCRIPT_HANGUL:
        hangul = true;
        break;
      default:
        break;
    }
  }
  if (hiragana || katakana) return 4;
  if (hangul) return 5;
  return 3;
}

std::vector<std::size_t> face_order(std::size_t preferred) {
  std::vector<std::size_t> order = {0, 1, 2, preferred};
  for (std::size_t f : {3u, 4u, 5u}) {
    if (f != preferred) order.push_back(f);
  }
  return order;
}

struct Segment {
  std::size_t face;
  std::size_t begin;  // byte range of the cleaned text
  std::size_t end;
};

struct BidiRun {
  std::size_t first_char;
  std::size_t end_char;
  bool rtl;
};

struct UBiDiCloser {
  void operator()(UBiDi* b) const { ubidi_close(b); }
};
using BidiPtr = std::unique_ptr<UBiDi, UBiDiCloser>;

// Runs of the first paragraph in visual order, and whether any character
// has an odd level.
std::vector<BidiRun> bidi_runs(const CleanText& t, bool& any_rtl) {
  const auto length = static_cast<int32_t>(t.utf16.size());
  std::vector<BidiRun> runs;
  any_rtl = false;
  UErrorCode err = U_ZERO_ERROR;
  BidiPtr para(ubidi_openSized(length, 0, &err));
  if (U_SUCCESS(err)) {
    ubidi_setPara(para.get(), t.utf16.data(), length, UBIDI_DEFAULT_LTR, nullptr, &err);
  }
  if (U_FAILURE(err)) {
    // Cannot happen for valid input; fall back to one left-to-right run.
    return {{0, t.chars.size(), false}};
  }
  const UBiDiLevel* levels = ubidi_getLevels(para.get(), &err);
  for (int32_t i = 0; U_SUCCESS(err) && i < length; ++i) any_rtl = any_rtl || (levels[i] & 1);

  int32_t para_start = 0, para_limit = length;
  UBiDiLevel para_level = 0;
  err = U_ZERO_ERROR;
  ubidi_getParagraphByIndex(para.get(), 0, &para_start, &para_limit, &para_level, &err);
  if (U_FAILURE(err)) para_limit = length;

  BidiPtr line_holder;
  UBiDi* line = para.get();
  if (para_start != 0 || para_limit != length) {
    err = U_ZERO_ERROR;
    line_holder.reset(ubidi_openSized(para_limit - para_start, 0, &err));
    if (U_SUCCESS(err)) ubidi_setLine(para.get(), para_start, para_limit, line_holder.get(), &err);
    if (U_FAILURE(err)) return {{0, t.chars.size(), false}};
    line = line_holder.get();
  }
  err = U_ZERO_ERROR;
  const int32_t count = ubidi_countRuns(line, &err);
  if (U_FAILURE(err)) return {{0, t.chars.size(), false}};
  for (int32_t i = 0; i < count; ++i) {
    int32_t start = 0, run_length = 0;
    ubidi_getVisualRun(line, i, &start, &run_length);
    const int32_t logical = para_start + start;
    const std::size_t first = t.char_of_unit[static_cast<std::size_t>(logical)];
    const auto last_unit = static_cast<std::size_t>(logical + run_length);
    const std::size_t end =
        last_unit >= t.char_of_unit.size() ? t.chars.size() : t.char_of_unit[last_unit];
    const bool rtl = (ubidi_getLevelAt(line, start) & 1) != 0;
    runs.push_back({first, end, rtl});
  }
  return runs;
}

std::vector<Segment> split_run(const FontSet& set, const CleanText& t, const BidiRun& run,
                               const std::vector<std::size_t>& order) {
  std::vector<Segment> segments;
  for (std::size_t i = run.first_char; i < run.end_char; ++i) {
    const char32_t c = t.chars[i];
    const std::size_t begin = t.byte_start[i], end = t.byte_start[i + 1];
    const UScriptCode script = script_of(c);
    if (!segments.empty() && (script == USCRIPT_COMMON || script == USCRIPT_INHERITED) &&
        has_glyph(set.faces[segments.back().face], c)) {
      segments.back().end = end;
      continue;
    }
    std::size_t face = 0;
    for (std::size_t f : order) {
      if (has_glyph(set.faces[f], c)) {
        face = f;
        break;
      }
    }
    if (!segments.empty() && segments.back().face == face) {
      segments.back().end = end;
    } else {
      segments.push_back({face, begin, end});
    }
  }
  return segments;
}

float em_units(hb_position_t v, std::uint16_t upem) {
  return static_cast<float>(v) * 1000.0f / static_cast<float>(upem);
}

std::uint16_t cid_for(FaceState& face, std::uint16_t glyph, const std::string& text) {
  auto key = std::make_pair(glyph, text);
  auto it = face.pair_cids.find(key);
  if (it != face.pair_cids.end()) return it->second;
  // CIDs are 16-bit. Past the last one a pair draws as CID 0 (.notdef,
  // nothing visible) instead of wrapping onto another pair's CID.
  if (face.cid_to_gid.size() > 0xFFFF) return 0;
  const auto cid = static_cast<std::uint16_t>(face.cid_to_gid.size());
  face.cid_to_gid.push_back(glyph);
  face.pair_cids.emplace(std::move(key), cid);
  if (!text.empty()) face.cid_text.emplace(cid, text);
  return cid;
}

struct BufferDeleter {
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

// A glyph without ink (the face's space), to carry one more character of a
// ligature; none when the face has no such glyph.
std::optional<std::uint16_t> empty_glyph(const FaceState& face) {
  hb_codepoint_t glyph = 0;
  if (hb_font_get_nominal_glyph(face.parsed.font.get(), U' ', &glyph) == 0 || glyph > 0xFFFF) {
    return std::nullopt;
  }
  hb_glyph_extents_t extents{};
  if (hb_font_get_glyph_extents(face.parsed.font.get(), glyph, &extents) != 0 &&
      (extents.width != 0 || extents.height != 0)) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(glyph);
}

// The glyphs' places in the cleaned text (byte offsets), one per glyph.
using TextPlaces = std::vector<std::size_t>;

void shape_segment(FontSet& set, const CleanText& t, const Segment& seg, bool rtl, TextLayout& out,
                   float& pen, TextPlaces& places) {
  FaceState& face = set.faces[seg.face];
  if (!face.shaper_data) face.shaper_data.reset(hb_font_create(face.parsed.face.get()));
  const std::string_view text(t.utf8.data() + seg.begin, seg.end - seg.begin);

  std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
  hb_buffer_set_direction(buffer.get(), rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_add_utf8(buffer.get(), text.data(), static_cast<int>(text.size()), 0,
                     static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buffer.get());
  // The guess also takes the process locale's language; no language is
  // given, so that layout does not depend on the locale.
  hb_buffer_set_language(buffer.get(), HB_LANGUAGE_INVALID);
  hb_shape(face.shaper_data.get(), buffer.get(), nullptr, 0);

  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer.get(), &count);

  // Distinct clusters, ascending, and the main glyph of each: the widest,
  // the first in output order on a tie.
  std::vector<std::uint32_t> clusters;
  std::map<std::uint32_t, unsigned> main_glyph;
  for (unsigned i = 0; i < count; ++i) {
    auto [it, fresh] = main_glyph.emplace(info[i].cluster, i);
    if (fresh) {
      clusters.push_back(info[i].cluster);
    } else if (pos[i].x_advance > pos[it->second].x_advance) {
      it->second = i;
    }
  }
  std::sort(clusters.begin(), clusters.end());

  const std::uint16_t upem = face.parsed.units_per_em;
  for (unsigned i = 0; i < count; ++i) {
    const auto glyph = static_cast<std::uint16_t>(info[i].codepoint);
    std::string glyph_text;
    if (main_glyph[info[i].cluster] == i) {
      auto next = std::upper_bound(clusters.begin(), clusters.end(), info[i].cluster);
      const std::size_t from = std::min<std::size_t>(info[i].cluster, text.size());
      const std::size_t to =
          next == clusters.end() ? text.size() : std::min<std::size_t>(*next, text.size());
      glyph_text = std::string(text.substr(from, to - from));
    }
    // A right-to-left ligature of several characters keeps the first on
    // its glyph and gives each further one an inkless glyph of its own at
    // the ligature's left edge: extractors that order by place and those
    // that keep the drawing order then both read its characters as written.
    std::vector<std::string> further;
    std::optional<std::uint16_t> carrier;
    if (rtl && glyph_text.size() > 1) carrier = empty_glyph(face);
    if (carrier) {
      std::u32string chars = utf8::decode(glyph_text);
      if (chars.size() > 1) {
        glyph_text = utf8::encode(chars.substr(0, 1));
        for (std::size_t k = 1; k < chars.size(); ++k) {
          further.push_back(utf8::encode(chars.substr(k, 1)));
        }
      }
    }
    const float x = pen + em_units(pos[i].x_offset, upem);
    const float y = em_units(pos[i].y_offset, upem);
    face.remapper.add(glyph);
    const std::uint16_t cid = cid_for(face, glyph, glyph_text);
    out.glyphs.push_back(
        {static_cast<std::uint8_t>(seg.face), x, y, glyph_advance(face, glyph), cid});
    std::size_t place = seg.begin + info[i].cluster;
    places.push_back(place);
    for (const std::string& c : further) {
      face.remapper.add(*carrier);
      place += glyph_text.size();
      glyph_text = c;
      // Just left of the ligature, so that it comes after it in reading
      // order by place as well.
      out.glyphs.push_back({static_cast<std::uint8_t>(seg.face), x - 0.5f, y,
                            glyph_advance(face, *carrier), cid_for(face, *carrier, c)});
      places.push_back(place);
    }
    pen += em_units(pos[i].x_advance, upem);
  }
}

}  // namespace

TextLayout layout_text(FontSet& set, std::string_view text) {
  TextLayout layout;
  if (set.faces.size() != kFaceCount) return layout;
  const CleanText t = clean(set, text);
  if (t.chars.empty()) return layout;

  const auto order = face_order(preferred_cjk_face(t.chars));
  bool any_rtl = false;
  const auto runs = bidi_runs(t, any_rtl);
  if (any_rtl) layout.actual_text = t.utf8;

  float pen = 0.0f;
  TextPlaces places;
  for (const BidiRun& run : runs) {
    auto segments = split_run(set, t, run, order);
    if (run.rtl) std::reverse(segments.begin(), segments.end());
    for (const Segment& seg : segments) shape_segment(set, t, seg, run.rtl, layout, pen, places);
  }
  layout.width = pen;
  if (any_rtl) {
    layout.reading_order.resize(layout.glyphs.size());
    for (std::uint32_t i = 0; i < layout.reading_order.size(); ++i) layout.reading_order[i] = i;
    // Glyphs of one cluster (a letter and its marks) keep their order.
    std::stable_sort(layout.reading_order.begin(), layout.reading_order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return places[a] < places[b]; });
  }
  return layout;
}

}  // namespace zv::fonts
