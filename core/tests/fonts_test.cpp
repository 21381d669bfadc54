/*
 * These tests follow embedded fonts from loading to a finished PDF: faces are opened, text is laid
 * out into placed glyphs, the glyphs become content operators, and the used glyphs are embedded as
 * subsets. The shared state is the FontSet, because layout adds CIDs to its faces and later steps
 * read them back. CIDs can therefore be compared only between layouts made with the same set. The
 * full path runs in embed_texts: lay out, register the page's fonts, write the operators, then
 * embed, which consumes the set, and save. The drawing tests mostly skip the set and use
 * hand-built layouts, so their expected operators can be worked out on paper.
 */
#include "zvcore/fonts.h"
#include "zvcore/doc.h"

#include <gtest/gtest.h>
#include <hb.h>
#include <unicode/normalizer2.h>
#include <qpdf/Buffer.hh>

#include <algorithm>
#include <set>
#include <sstream>

#include "zvcore/utf8.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using fonts::FontSet;
using fonts::PlacedGlyph;
using fonts::TextLayout;

FontSet font_set(std::string_view prefix = "ZvTest") {
  auto set = fonts::load_font_set(prefix);
  EXPECT_TRUE(set) << (set ? "" : error::fmt(set.error()));
  return std::move(*set);
}

// A face that has drawn nothing counts 1, since CID 0 is there from the start. Comparing the
// counts before and after a layout shows whether it allocated any CID.
std::vector<std::size_t> cid_counts(const FontSet& set) {
  std::vector<std::size_t> out;
  for (const auto& f : set.faces) out.push_back(f.cid_to_gid.size());
  return out;
}

// The text each placed glyph stands for, in visual order.
std::vector<std::string> glyph_texts(const FontSet& set, const TextLayout& layout) {
  std::vector<std::string> out;
  for (const auto& g : layout.glyphs) {
    const auto& texts = set.faces[g.face].cid_text;
    auto it = texts.find(g.cid);
    // A glyph without text yields an empty string instead of being skipped, so the result stays
    // index for index with layout.glyphs. Callers index it with reading_order and with positions
    // found by search.
    out.push_back(it == texts.end() ? "" : it->second);
  }
  return out;
}

std::uint16_t nominal_glyph(const fonts::FaceState& face, char32_t c) {
  // Stays 0, the missing glyph, when the face has no mapping for the character, because the
  // lookup's return value is not checked.
  hb_codepoint_t g = 0;
  hb_font_get_nominal_glyph(face.parsed.font.get(), c, &g);
  return static_cast<std::uint16_t>(g);
}

// Two characters, both unchanged by NFC, that the face draws with one glyph.
std::optional<std::pair<char32_t, char32_t>> shared_glyph_pair(const fonts::FaceState& face) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
  std::map<std::uint16_t, char32_t> first_user;
  for (char32_t c = 0x20; c < 0x3000; ++c) {
    // Layout drops control characters, so one of these could never produce the placed glyph that
    // the callers look for.
    if (c >= 0x7F && c <= 0x9F) continue;
    const std::uint16_t g = nominal_glyph(face, c);
    // Without this, any two characters the face lacks would count as sharing glyph 0.
    if (g == 0) continue;
    // Layout normalises to NFC first, so a character that NFC replaces would never reach the font
    // as itself. U+2126 (ohm sign), for example, becomes U+03A9 and the two texts would be one.
    if (!nfc->isNormalized(icu::UnicodeString(static_cast<UChar32>(c)), err)) continue;
    // emplace leaves an existing entry alone, so on a repeat it->second is the earlier, lower
    // character and c the later one.
    auto [it, fresh] = first_user.emplace(g, c);
    if (!fresh) return std::make_pair(it->second, c);
  }
  return std::nullopt;
}

std::string encode(const std::vector<doc::Operation>& ops) {
  const Bytes b = doc::encode_operations(ops);
  return std::string(b.begin(), b.end());
}

// ---- faces -------------------------------------------------------------------

TEST(FontSet, OpensSixFacesWithNothingUsed) {
  const FontSet set = font_set("ZvForm");
  ASSERT_EQ(set.faces.size(), 6u);
  EXPECT_EQ(set.prefix, "ZvForm");
  const std::vector<std::string_view> names = {"LiberationSans", "NotoSansArabic", "NotoSansHebrew",
                                               "NotoSansSC",     "NotoSansJP",     "NotoSansKR"};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& face = set.faces[i];
    EXPECT_EQ(face.name, names[i]);
    EXPECT_EQ(face.parsed.units_per_em, i == 0 ? 2048 : 1000) << face.name;
    // Guards the indexed reads below; 12 bytes is the length of the header that opens a TrueType
    // file.
    ASSERT_GE(face.data.size(), 12u);
    EXPECT_EQ(face.data[0], 0x00);
    EXPECT_EQ(face.data[1], 0x01);  // TrueType outlines
    // CID 0 and subset glyph 0 are both taken by the missing glyph before any text is laid out, so
    // the first character drawn gets CID 1.
    EXPECT_EQ(face.cid_to_gid, std::vector<std::uint16_t>{0});
    EXPECT_EQ(face.remapper.glyphs, std::vector<std::uint16_t>{0});
    EXPECT_TRUE(face.cid_text.empty());
    EXPECT_FALSE(face.font_object);
    EXPECT_FALSE(face.shaper_data);
    // The bytes are the program's own, not a copy.
    EXPECT_EQ(face.data.data(), fonts::embedded_font_table()[i].data.data());
  }
}

TEST(FontSet, UnreadableFaceIsAParseError) {
  const auto& liberation = fonts::embedded_font_table()[0];
  // Has the tag of a font collection, with the unlisted bytes zero, so its font count is 0. The
  // other two cases are a real font cut short: 8 bytes end inside the 12-byte header, and 200
  // bytes leave room for at most (200 - 12) / 16 = 11 whole table records.
  const std::uint8_t collection[16] = {'t', 't', 'c', 'f', 0, 1, 0, 0};
  struct Case {
    std::span<const std::uint8_t> bytes;
  } cases[] = {{liberation.data.first(8)}, {liberation.data.first(200)}, {collection}};
  for (const auto& c : cases) {
    auto face = fonts::parse_embedded_face({"Broken", c.bytes});
    ASSERT_FALSE(face);
    EXPECT_EQ(face.error().kind, CoreErrorKind::Parse);
    // Only the start of the message is fixed: it must name the face passed in, while the detail
    // after the colon may vary with the cause.
    EXPECT_TRUE(face.error().message.starts_with("fuente OFL embebida ilegible (Broken): "))
        << face.error().message;
  }
}

TEST(FontSet, GlyphAdvanceInThousandthsOfAnEm) {
  FontSet set = font_set();
  // One face for each em size. With 2048 units per em an advance of 1024 becomes 500, while with
  // 1000 units per em the number is unchanged, so a missing conversion would show only on face 0.
  for (std::size_t i : {0u, 3u}) {
    const auto& face = set.faces[i];
    const std::uint16_t g = nominal_glyph(face, U'A');
    // HarfBuzz's default scale is the font's units per em.
    const float units = static_cast<float>(hb_font_get_glyph_h_advance(face.parsed.font.get(), g));
    EXPECT_FLOAT_EQ(fonts::glyph_advance(face, g), units * 1000.0f / face.parsed.units_per_em);
    EXPECT_FLOAT_EQ(fonts::glyph_advance(face, 0),
                    hb_font_get_glyph_h_advance(face.parsed.font.get(), 0) * 1000.0f /
                        face.parsed.units_per_em);
    // glyph_count is one past the last valid glyph id, the first value for which the width must
    // fall back to 0.
    EXPECT_EQ(fonts::glyph_advance(face, face.parsed.glyph_count), 0.0f);
  }
}

// ---- layout ------------------------------------------------------------------

TEST(Layout, NothingDrawableLeavesTheSetUntouched) {
  FontSet set = font_set();
  for (std::string text :
       std::vector<std::string>{"", "\t\n\r", std::string("\x01\x1F\x7F", 3), "\xC2\x85\xC2\x9F"}) {
    const TextLayout layout = fonts::layout_text(set, text);
    EXPECT_TRUE(layout.glyphs.empty());
    EXPECT_EQ(layout.width, 0.0f);
    EXPECT_FALSE(layout.actual_text);
  }
  // One entry per face is the reserved CID 0, so none of the four texts allocated anything; the
  // missing shaper data shows that the set was not prepared for shaping either.
  EXPECT_EQ(cid_counts(set), std::vector<std::size_t>(6, 1));
  EXPECT_FALSE(set.faces[0].shaper_data);
}

TEST(Layout, ControlCharactersAreDroppedNotReplaced) {
  FontSet set = font_set();
  // The reference comes from the same set, which is what makes its CIDs comparable with those of
  // the texts below.
  const TextLayout joined = fonts::layout_text(set, "AB");
  // The last literal is split because a hex escape takes every hex digit that follows, and "B" is
  // one: "\x80B" would be read as a single escape.
  for (std::string text : {"A\tB", "A\nB", "A\r\nB",
                           "A\xC2\x80"
                           "B"}) {
    const TextLayout layout = fonts::layout_text(set, text);
    ASSERT_EQ(layout.glyphs.size(), 2u) << text;
    // Exact equality means the letters are placed as direct neighbours, including any kerning
    // between them; a control character that left a gap or split the run would move the B.
    EXPECT_EQ(layout.glyphs[1].x, joined.glyphs[1].x);
    EXPECT_EQ(layout.glyphs[1].cid, joined.glyphs[1].cid);
    EXPECT_EQ(layout.width, joined.width);
  }
}

TEST(Layout, UncoveredCharactersBecomeAQuestionMark) {
  FontSet set = font_set();
  const TextLayout question = fonts::layout_text(set, "?");
  ASSERT_EQ(question.glyphs.size(), 1u);
  // U+1F600, U+FFFD, the bidi isolate controls, U+2029, a lone invalid
  // byte. (This build of Liberation Sans covers the embedding controls
  // U+202A to U+202E, so they are kept and act in the bidi analysis.)
  for (std::string text : {"\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "\xE2\x81\xA6", "\xE2\x81\xA9",
                           "\xE2\x80\xA9", "\xFF"}) {
    const TextLayout layout = fonts::layout_text(set, text);
    // One question mark per character, not per byte: U+1F600 takes four bytes in UTF-8 and still
    // gives one glyph.
    ASSERT_EQ(layout.glyphs.size(), 1u) << text;
    EXPECT_EQ(layout.glyphs[0].face, 0);
    EXPECT_EQ(layout.glyphs[0].cid, question.glyphs[0].cid) << text;
  }
  // The recorded text is the question mark itself and not the character it replaced. That is why
  // all six inputs share one CID and the map ends with a single entry.
  EXPECT_EQ(set.faces[0].cid_text.at(question.glyphs[0].cid), "?");
  EXPECT_EQ(set.faces[0].cid_text.size(), 1u);
}

TEST(Layout, DirectionMarksAreCoveredAndAct) {
  FontSet set = font_set();
  // One of the two faces has to cover each mark. An uncovered mark would be replaced by a question
  // mark, which has no strong direction, and the checks below would fail.
  EXPECT_TRUE(fonts::has_glyph(set.faces[1], U'\u200E') ||
              fonts::has_glyph(set.faces[2], U'\u200E'));
  EXPECT_TRUE(fonts::has_glyph(set.faces[1], U'\u200F') ||
              fonts::has_glyph(set.faces[2], U'\u200F'));
  // A right-to-left mark gives the text a right-to-left level.
  EXPECT_TRUE(fonts::layout_text(set,
                                 "\xE2\x80\x8F"
                                 "ab")
                  .actual_text);
  // A left-to-right mark before Latin letters creates no right-to-left level, so actual_text stays
  // empty.
  EXPECT_FALSE(fonts::layout_text(set,
                                  "\xE2\x80\x8E"
                                  "ab")
                   .actual_text);
}

// The three CJK faces all draw Han characters, so the choice rests on the rest of the text: any
// kana selects face 4, otherwise any Hangul selects face 5, otherwise face 3 is used. The kana may
// come after the Han character, as in the second case, so the whole text has to be examined before
// a face is picked.
TEST(Layout, CjkFacePreferenceFollowsKanaAndHangul) {
  struct Case {
    const char* text;
    const char* han;  // the Han character to look for
    std::uint8_t face;
  } cases[] = {
      {"漢字", "漢", 3},       {"漢字か", "漢", 4},  // one hiragana
      {"漢字カ", "漢", 4},                           // one katakana
      {"ｶ漢", "漢", 4},                              // halfwidth katakana
      {"漢字ー、", "漢", 3},                         // prolonged sound mark and comma are Common
      {"한국 漢字", "漢", 5},                        // Hangul
      {"かな 한 漢", "漢", 4},                       // kana beats Hangul
  };
  for (const auto& c : cases) {
    FontSet set = font_set();
    const TextLayout layout = fonts::layout_text(set, c.text);
    const auto texts = glyph_texts(set, layout);
    // The Han character is found by its text because its position differs between cases. The
    // offset into texts is also the glyph's index in the layout.
    auto it = std::find(texts.begin(), texts.end(), c.han);
    ASSERT_NE(it, texts.end()) << c.text;
    EXPECT_EQ(layout.glyphs[static_cast<std::size_t>(it - texts.begin())].face, c.face) << c.text;
  }
}

TEST(Layout, CommonCharactersStayInTheSegmentBeforeThem) {
  FontSet set = font_set();
  // Digits belong to no particular script. With nothing before them they take face 0, and after a
  // Han character they stay in its face, so the same "12" is drawn by face 0 here and by face 3
  // below.
  const TextLayout digits_first = fonts::layout_text(set, "12漢");
  ASSERT_EQ(digits_first.glyphs.size(), 3u);
  EXPECT_EQ(digits_first.glyphs[0].face, 0);
  EXPECT_EQ(digits_first.glyphs[1].face, 0);
  EXPECT_EQ(digits_first.glyphs[2].face, 3);
  const TextLayout han_first = fonts::layout_text(set, "漢12");
  ASSERT_EQ(han_first.glyphs.size(), 3u);
  for (const auto& g : han_first.glyphs) EXPECT_EQ(g.face, 3);

  // A combining mark (no precomposed form) stays with its base letter.
  const TextLayout marked = fonts::layout_text(set, "q\xCC\x81");
  // The number of glyphs is left open, since the mark may or may not be a glyph of its own; what
  // matters is that nothing moves to another face.
  ASSERT_FALSE(marked.glyphs.empty());
  for (const auto& g : marked.glyphs) EXPECT_EQ(g.face, 0);
}

TEST(Layout, NormalisesToNfc) {
  FontSet set = font_set();
  const TextLayout composed = fonts::layout_text(set, "\xC3\xA9");     // é
  const TextLayout decomposed = fonts::layout_text(set, "e\xCC\x81");  // e + combining acute
  ASSERT_EQ(composed.glyphs.size(), 1u);
  ASSERT_EQ(decomposed.glyphs.size(), 1u);
  EXPECT_EQ(composed.glyphs[0].cid, decomposed.glyphs[0].cid);
  // The text kept for the CID is the composed form, even for input that arrived as two characters.
  EXPECT_EQ(set.faces[0].cid_text.at(composed.glyphs[0].cid), "\xC3\xA9");
}

TEST(Layout, ArabicRunsRightToLeftWithItsDigitsLeftToRight) {
  FontSet set = font_set();
  const std::string text = "مرحبا 123";
  const TextLayout layout = fonts::layout_text(set, text);
  ASSERT_TRUE(layout.actual_text);
  // actual_text holds the text in its logical order, while the glyphs are stored from left to
  // right.
  EXPECT_EQ(*layout.actual_text, text);
  const auto texts = glyph_texts(set, layout);
  // Visual order: the digits come first (leftmost, in their own order), then
  // the Arabic word from its last letter to its first.
  std::string visual;
  for (const auto& t : texts) visual += t;
  // An editor may display this Arabic literal the other way round. In memory it runs alef, beh,
  // hah, reh, meem, the exact reverse of the word in the input.
  EXPECT_EQ(visual, "123 " + std::string("ابحرم")) << visual;
  // Equal positions are allowed, because a glyph without an advance leaves the next one at the
  // same x.
  for (std::size_t i = 1; i < layout.glyphs.size(); ++i) {
    EXPECT_GE(layout.glyphs[i].x, layout.glyphs[i - 1].x);
  }
  // The drawing order is the reading order.
  ASSERT_EQ(layout.reading_order.size(), texts.size());
  std::string read;
  for (std::uint32_t i : layout.reading_order) read += texts[i];
  EXPECT_EQ(read, text);
  for (const auto& g : layout.glyphs) {
    // Some glyphs carry no text, and at() would throw for them, so count is checked first.
    if (set.faces[g.face].cid_text.count(g.cid) &&
        set.faces[g.face].cid_text.at(g.cid) == "\xD9\x85") {
      EXPECT_EQ(g.face, 1);  // م in the Arabic face
    }
  }
}

TEST(Layout, HebrewReadsRightToLeft) {
  FontSet set = font_set();
  const TextLayout layout = fonts::layout_text(set, "שלום");
  ASSERT_TRUE(layout.actual_text);
  std::string visual;
  for (const auto& t : glyph_texts(set, layout)) visual += t;
  EXPECT_EQ(visual, "םולש");
  // Latin text has no right-to-left level and no marked content.
  EXPECT_FALSE(fonts::layout_text(set, "shalom").actual_text);
}

TEST(Layout, LigatureCarriesBothCharactersAndMarksCarryNone) {
  FontSet set = font_set();
  // Lam-alef always forms one ligature glyph in Arabic shaping. Right to
  // left, the ligature carries its first character and an inkless glyph
  // just left of it the second, drawn after it.
  const TextLayout lam_alef = fonts::layout_text(set, "لا");
  ASSERT_EQ(lam_alef.glyphs.size(), 2u);
  const PlacedGlyph& ligature = lam_alef.glyphs[0];
  const PlacedGlyph& carrier = lam_alef.glyphs[1];
  EXPECT_EQ(set.faces[1].cid_text.at(ligature.cid), "ل");
  EXPECT_EQ(set.faces[1].cid_text.at(carrier.cid), "ا");
  EXPECT_LT(carrier.x, ligature.x);
  EXPECT_EQ(lam_alef.reading_order, (std::vector<std::uint32_t>{0, 1}));
  // The carrier adds nothing to the line: the layout is exactly as wide as the ligature alone.
  EXPECT_FLOAT_EQ(lam_alef.width, ligature.width);
  // The carrier is the face's space: nothing to draw.
  hb_codepoint_t space = 0;
  ASSERT_TRUE(hb_font_get_nominal_glyph(set.faces[1].parsed.font.get(), U' ', &space));
  EXPECT_EQ(set.faces[1].cid_to_gid.at(carrier.cid), space);

  // Beh with a fatha: one cluster, the zero-width mark gets a CID but no
  // text; the fatha's character rides on an inkless glyph as above.
  const auto before = set.faces[1].cid_to_gid.size();
  const TextLayout marked = fonts::layout_text(set, "بَ");
  ASSERT_EQ(marked.glyphs.size(), 3u);
  std::size_t without_text = 0;
  std::string read;
  for (const auto& g : marked.glyphs) {
    if (!set.faces[1].cid_text.count(g.cid)) ++without_text;
  }
  for (std::uint32_t i : marked.reading_order) {
    const auto it = set.faces[1].cid_text.find(marked.glyphs[i].cid);
    if (it != set.faces[1].cid_text.end()) read += it->second;
  }
  // The single glyph without text is the mark itself. Reading the others in drawing order still
  // gives both characters, so no text is lost.
  EXPECT_EQ(without_text, 1u);
  EXPECT_EQ(read, "بَ");
  // Three new CIDs: the beh, the mark, and the carrier of the fatha. That carrier cannot reuse the
  // one that holds the alef, because a CID stands for one text only.
  EXPECT_EQ(set.faces[1].cid_to_gid.size(), before + 3);
}

TEST(Layout, OneGlyphForTwoTextsGetsTwoCidsAndRepeatsReuseThem) {
  FontSet set = font_set();
  // The CJK faces draw, for example, space and no-break space with one
  // glyph; after a Han character both stay in the CJK face.
  const auto& face = set.faces[3];
  const auto pair = shared_glyph_pair(face);
  ASSERT_TRUE(pair) << "the face draws no two characters with one glyph";
  // The leading Han character pulls the second one into face 3. The face checks below confirm
  // this, because a pair character with a script of its own could go elsewhere.
  const std::string a = "漢" + utf8::encode(std::u32string(1, pair->first));
  const std::string b = "漢" + utf8::encode(std::u32string(1, pair->second));
  const TextLayout la = fonts::layout_text(set, a);
  const TextLayout lb = fonts::layout_text(set, b);
  ASSERT_EQ(la.glyphs.size(), 2u);
  ASSERT_EQ(lb.glyphs.size(), 2u);
  ASSERT_EQ(la.glyphs[1].face, 3);
  ASSERT_EQ(lb.glyphs[1].face, 3);
  // ToUnicode gives each CID one text, so two characters drawn alike need two CIDs. Both then lead
  // to the same glyph through cid_to_gid.
  EXPECT_NE(la.glyphs[1].cid, lb.glyphs[1].cid);
  EXPECT_EQ(face.cid_to_gid[la.glyphs[1].cid], face.cid_to_gid[lb.glyphs[1].cid]);

  // Snapshots from before the repeat: laying out a known text again must add neither a CID nor a
  // subset glyph.
  const auto counts = cid_counts(set);
  const auto glyph_list = face.remapper.glyphs;
  const TextLayout again = fonts::layout_text(set, a);
  EXPECT_EQ(cid_counts(set), counts);
  EXPECT_EQ(face.remapper.glyphs, glyph_list);
  EXPECT_EQ(again.glyphs[1].cid, la.glyphs[1].cid);
}

TEST(Layout, KerningNarrowsTheLine) {
  FontSet set = font_set();
  const TextLayout layout = fonts::layout_text(set, "AV");
  ASSERT_EQ(layout.glyphs.size(), 2u);
  const auto& a = layout.glyphs[0];
  const auto& v = layout.glyphs[1];
  // The sum of the glyph widths exceeds the line's width, so the width stored in a glyph is its
  // own advance and kerning shows only in the positions.
  EXPECT_LT(layout.width, a.width + v.width);
  EXPECT_LT(v.x, a.x + a.width);
}

// ---- drawing -----------------------------------------------------------------

TEST(TextOps, FrameOfAnEmptyLayout) {
  const doc::Operation fill{"g", {doc::Operand::real(0)}};
  TextLayout empty;
  // The frame is written even without glyphs: the saved graphics state, the move to the origin and
  // the fill colour inside a text object, but no font selection.
  EXPECT_EQ(encode(fonts::write_text_ops("P", empty, fill, {}, 12, 10, 20, 0)),
            "q\n1 0 0 1 10 20 cm\nBT\n0 g\nET\nQ");
  // Right-to-left text gets no marked content; a quarter turn is exact.
  empty.actual_text = "A";
  // The rotation is a second matrix after the translation, so the text turns about its own origin
  // at 10, 20. Its entries must be plain 0 and 1, whereas a floating-point cosine of 90 degrees is
  // a tiny number other than zero.
  EXPECT_EQ(encode(fonts::write_text_ops("P", empty, fill, "GS0", 12, 10, 20, 90)),
            "q\n/GS0 gs\n1 0 0 1 10 20 cm\n0 1 -1 0 0 0 cm\nBT\n0 g\nET\nQ");
}

TEST(TextOps, RunsSplitAtOffsetsAndFaceChanges) {
  TextLayout layout;
  // Each glyph lists face, x, y, width and CID, with lengths in thousandths of the font size. At
  // size 10 an x of 1000.5 is written as 10.005 and a y of 100 as 1.
  layout.glyphs = {
      PlacedGlyph{0, 0, 0, 500, 1},
      PlacedGlyph{0, 500, 0, 500, 2},      // follows exactly: same string
      PlacedGlyph{0, 1000.5f, 0, 500, 3},  // 0.5 off: new Tm, same font
      PlacedGlyph{2, 1500.5f, 0, 400, 1},  // other face: new Tf
      PlacedGlyph{2, 1900.5f, 100, 0, 2},  // raised mark: new Tm
  };
  layout.width = 1900.5f;
  const auto ops =
      fonts::write_text_ops("F", layout, {"g", {doc::Operand::real(0)}}, {}, 10, 0, 0, 0);
  // A string goes on only while the next glyph starts where the last one ended. The second does,
  // at 0 + 500; the third is expected at 1000 but sits at 1000.5. The fourth is exactly in place
  // at 1000.5 + 500, yet its new face still brings a new Tm. The fifth differs in height alone.
  EXPECT_EQ(encode(ops),
            "q\n1 0 0 1 0 0 cm\nBT\n0 g\n"
            "/F0 10 Tf\n1 0 0 1 0 0 Tm\n<00010002> Tj\n"
            "1 0 0 1 10.005 0 Tm\n<0003> Tj\n"
            "/F2 10 Tf\n1 0 0 1 15.005 0 Tm\n<0001> Tj\n"
            "1 0 0 1 19.005 1 Tm\n<0002> Tj\nET\nQ");
}

// A right-to-left word: its glyphs in visual order, drawn in the order of
// its text, each at its own place; a left-to-right run inside it still
// forms one string.
TEST(TextOps, RightToLeftTextIsDrawnInReadingOrder) {
  TextLayout layout;
  layout.glyphs = {
      PlacedGlyph{1, 0, 0, 500, 3},     // the word's last letter, leftmost
      PlacedGlyph{0, 500, 0, 500, 7},   // "1"
      PlacedGlyph{0, 1000, 0, 500, 8},  // "2"
      PlacedGlyph{1, 1500, 0, 500, 4},  // the first letter, rightmost
  };
  layout.actual_text = "x";
  // Indices into glyphs, in the order of the text: the rightmost letter comes first, then the
  // digits, then the leftmost letter.
  layout.reading_order = {3, 1, 2, 0};
  layout.width = 2000;
  const auto ops =
      fonts::write_text_ops("F", layout, {"g", {doc::Operand::real(0)}}, {}, 10, 0, 0, 0);
  // Glyph 3 at x 1500 gives the Tm at 15. Glyphs 1 and 2 touch, 500 + 500 = 1000, and share one
  // string at 5. Face 1 has to be selected a second time because face 0 came in between.
  EXPECT_EQ(encode(ops),
            "q\n1 0 0 1 0 0 cm\nBT\n0 g\n"
            "/F1 10 Tf\n1 0 0 1 15 0 Tm\n<0004> Tj\n"
            "/F0 10 Tf\n1 0 0 1 5 0 Tm\n<00070008> Tj\n"
            "/F1 10 Tf\n1 0 0 1 0 0 Tm\n<0003> Tj\nET\nQ");
}

TEST(TextOps, FontResourcesArePlaceholdersOncePerFace) {
  FontSet set = font_set("ZvAnnot");
  auto doc = doc::load_document(testing::simple_pdf(1));
  ASSERT_TRUE(doc);
  const TextLayout mixed = fonts::layout_text(set, "Hi مرحبا 漢");
  const auto first = fonts::font_resources(set, *doc, mixed);
  ASSERT_EQ(first.size(), 3u);
  // The number in a name is the face's index in the set and not its place in this list, so the
  // third entry is ZvAnnot3. The operators build their font names in the same way, and the two
  // must match.
  EXPECT_EQ(first[0].first, "ZvAnnot0");
  EXPECT_EQ(first[1].first, "ZvAnnot1");
  EXPECT_EQ(first[2].first, "ZvAnnot3");
  auto placeholder = doc::lookup(*doc, first[1].second);
  ASSERT_TRUE(placeholder);
  // Until the fonts are embedded the object holds only these two keys. Pages can refer to it
  // before the final set of glyphs is known.
  EXPECT_EQ(placeholder->unparseResolved(), "<< /Subtype /Type0 /Type /Font >>");
  const auto again = fonts::font_resources(set, *doc, fonts::layout_text(set, "Ho"));
  ASSERT_EQ(again.size(), 1u);
  // A later layout gets the same object for face 0, so all of a document's uses of a face share
  // one font.
  EXPECT_EQ(again[0].second, first[0].second);
  EXPECT_TRUE(fonts::font_resources(set, *doc, TextLayout{}).empty());
}

// ---- embedding ---------------------------------------------------------------

TEST(Embedding, ToUnicodeBlocksOfAHundred) {
  std::map<std::uint16_t, std::string> texts;
  for (std::uint16_t cid = 1; cid <= 250; ++cid) texts[cid] = "a";
  const std::string cmap = fonts::to_unicode_cmap(texts);
  EXPECT_NE(cmap.find("100 beginbfchar\n<0001> <0061>\n"), std::string::npos);
  EXPECT_NE(cmap.find("100 beginbfchar\n<0065> <0061>\n"), std::string::npos);
  EXPECT_NE(cmap.find("50 beginbfchar\n<00C9> <0061>\n"), std::string::npos);

  // One CID can stand for several characters, and the values are UTF-16: "fi" becomes 0066 0069,
  // and U+1F600 becomes the surrogate pair D83D DE00.
  const std::string small = fonts::to_unicode_cmap({{1, "fi"}, {2, "\xF0\x9F\x98\x80"}});
  EXPECT_EQ(small,
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n"
            "<0000> <FFFF>\nendcodespacerange\n2 beginbfchar\n<0001> <00660069>\n"
            "<0002> <D83DDE00>\nendbfchar\nendcmap\n"
            "CMapName currentdict /CMap defineresource pop\nend\nend\n");
  // With no texts the block is left out altogether instead of being written with a count of 0.
  EXPECT_EQ(fonts::to_unicode_cmap({}).find("beginbfchar"), std::string::npos);
}

TEST(Embedding, TagDependsOnlyOnTheGlyphList) {
  // The same glyphs in a different order: the order decides the glyph ids in the subset, so it has
  // to change the tag as well.
  const std::vector<std::uint16_t> a = {0, 36, 68}, b = {0, 68, 36};
  EXPECT_EQ(fonts::subset_tag(a), fonts::subset_tag(a));
  EXPECT_NE(fonts::subset_tag(a), fonts::subset_tag(b));
  const std::string tag = fonts::subset_tag(a);
  ASSERT_EQ(tag.size(), 6u);
  for (char c : tag) EXPECT_TRUE(c >= 'A' && c <= 'Z');
}

// type0 is a handle into a reopened copy of the file that embed_texts keeps alive; pdf holds the
// same bytes for the external checkers.
struct Embedded {
  Bytes pdf;
  QPDFObjectHandle type0;
};

// Lays the texts out on page 1 of a fresh document, embeds, saves, and
// returns the saved file with the first face's Type0 font.
Embedded embed_texts(const std::vector<std::string>& texts, std::size_t face_index = 0) {
  auto doc = doc::load_document(testing::simple_pdf(1));
  EXPECT_TRUE(doc);
  // One set serves all the texts, so CIDs run on from line to line and a repeated character reuses
  // its CID.
  FontSet set = font_set("ZvTest");
  auto pages = doc::get_pages_or_err(*doc);
  std::vector<doc::Operation> ops;
  float y = 700;
  for (const auto& text : texts) {
    const TextLayout layout = fonts::layout_text(set, text);
    EXPECT_TRUE(fonts::register_page_fonts(set, *doc, (*pages)[0], layout));
    // y is lowered before it is used, so the first baseline is at 660, the second at 620 and so
    // on.
    auto line = fonts::write_text_ops(set.prefix, layout, {"g", {doc::Operand::real(0)}}, {}, 24,
                                      72, y -= 40, 0);
    ops.insert(ops.end(), line.begin(), line.end());
  }
  EXPECT_TRUE(doc::append_page_content(*doc, (*pages)[0], ops));
  // Copied now because the next call takes the whole set by move.
  const auto font = set.faces[face_index].font_object;
  // Embedding comes after every layout, since the subset and its tables are built from the CIDs
  // collected so far.
  EXPECT_TRUE(fonts::embed_fonts(std::move(set), *doc));
  auto saved = doc::save_document(*doc);
  EXPECT_TRUE(saved);
  Embedded out{*saved, {}};
  // The handles need their QPDF, and the QPDF its bytes, until the end.
  static std::vector<std::pair<std::shared_ptr<Bytes>, std::unique_ptr<QPDF>>> keep;
  // qpdf reads a memory file in place and does not copy it. Holding the bytes and the QPDF by
  // pointer keeps their addresses fixed when the vector grows.
  auto bytes = std::make_shared<Bytes>(out.pdf);
  keep.emplace_back(bytes, std::make_unique<QPDF>());
  QPDF& q = *keep.back().second;
  q.processMemoryFile("embedded", reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto page = q.getAllPages().at(0);
  auto fonts_dict = page.getKey("/Resources").getKey("/Font");
  out.type0 = fonts_dict.getKey("/ZvTest" + std::to_string(face_index));
  EXPECT_TRUE(font.has_value());
  return out;
}

std::string stream_text(QPDFObjectHandle stream) {
  // Decodes general-purpose filters such as Flate, so callers compare the real content and not its
  // compressed form.
  auto data = stream.getStreamData(qpdf_dl_generalized);
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

TEST(Embedding, WritesAType0FontOverACidFontType2Subset) {
  Embedded e = embed_texts({"Hello"});
  auto& t0 = e.type0;
  ASSERT_TRUE(t0.isDictionary());
  EXPECT_EQ(t0.getKey("/Subtype").getName(), "/Type0");
  EXPECT_EQ(t0.getKey("/Encoding").getName(), "/Identity-H");
  const std::string base = t0.getKey("/BaseFont").getName();
  ASSERT_EQ(base.size(), std::string("/ABCDEF+LiberationSans").size());
  // Skips the slash and the six tag letters, which depend on the glyph list and are not spelled
  // out here.
  EXPECT_EQ(base.substr(7), "+LiberationSans");

  auto cid = t0.getKey("/DescendantFonts").getArrayItem(0);
  EXPECT_EQ(cid.getKey("/Subtype").getName(), "/CIDFontType2");
  EXPECT_EQ(cid.getKey("/BaseFont").getName(), base);
  EXPECT_EQ(cid.getKey("/CIDSystemInfo").unparse(),
            "<< /Ordering (Identity) /Registry (Adobe) /Supplement 0 >>");
  EXPECT_FALSE(cid.hasKey("/DW"));
  // "Hello": CID 0 plus H, e, l, o.
  auto w = cid.getKey("/W");
  // The array has the form [0 [w0 w1 w2 w3 w4]]: a first CID and the widths from there on. The
  // second l of "Hello" reuses its CID, which leaves five widths, and the glyph map takes two
  // bytes for each, 10 in all.
  ASSERT_EQ(w.getArrayNItems(), 2);
  EXPECT_EQ(w.getArrayItem(0).getIntValue(), 0);
  EXPECT_EQ(w.getArrayItem(1).getArrayNItems(), 5);
  EXPECT_EQ(stream_text(cid.getKey("/CIDToGIDMap")).size(), 10u);

  auto fd = cid.getKey("/FontDescriptor");
  EXPECT_EQ(fd.getKey("/FontName").getName(), base);
  EXPECT_EQ(fd.getKey("/Flags").getIntValue(), 4);
  EXPECT_EQ(fd.getKey("/StemV").getIntValue(), 80);
  EXPECT_EQ(fd.getKey("/ItalicAngle").getIntValue(), 0);
  EXPECT_GT(fd.getKey("/Ascent").getIntValue(), 0);
  EXPECT_LT(fd.getKey("/Descent").getIntValue(), 0);
  EXPECT_GT(fd.getKey("/CapHeight").getIntValue(), 0);
  auto file = fd.getKey("/FontFile2");
  // Length1 is the size of the font program once decoded, so it is compared with the decoded
  // stream.
  EXPECT_EQ(static_cast<std::size_t>(file.getDict().getKey("/Length1").getIntValue()),
            stream_text(file).size());

  const std::string cmap = stream_text(t0.getKey("/ToUnicode"));
  EXPECT_NE(
      cmap.find("4 beginbfchar\n<0001> <0048>\n<0002> <0065>\n<0003> <006C>\n<0004> <006F>\n"),
      std::string::npos)
      << cmap;

  auto check = testing::qpdf_check(e.pdf);
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST(Embedding, SameGlyphWithTwoTextsHasTwoEntriesEverywhere) {
  // This set serves only to find a suitable pair. embed_texts loads a set of its own, and the pair
  // holds there too because the embedded faces are the same.
  FontSet set = font_set();
  const auto pair = shared_glyph_pair(set.faces[3]);
  ASSERT_TRUE(pair);
  Embedded e = embed_texts({"漢" + utf8::encode(std::u32string{pair->first, pair->second})}, 3);
  auto cid = e.type0.getKey("/DescendantFonts").getArrayItem(0);
  const std::string map = stream_text(cid.getKey("/CIDToGIDMap"));
  // Two bytes per CID: the Han character is CID 1 and the pair are CIDs 2 and 3, found at offsets
  // 4 and 6.
  ASSERT_EQ(map.size(), 8u);  // CIDs 0 to 3
  EXPECT_EQ(map.substr(4, 2), map.substr(6, 2));
  // Two entries that both led to the missing glyph would also be equal, so zero is ruled out
  // separately.
  EXPECT_NE(map.substr(4, 2), std::string(2, '\0'));
  EXPECT_EQ(cid.getKey("/W").getArrayItem(1).getArrayNItems(), 4);
  const std::string cmap = stream_text(e.type0.getKey("/ToUnicode"));
  EXPECT_NE(cmap.find("3 beginbfchar\n<0001> <6F22>\n<0002> "), std::string::npos) << cmap;
}

// Keeping only the listed glyphs would drop the components of composite
// glyphs: the accented letters would then draw nothing.
TEST(Embedding, CompositeGlyphsKeepTheirComponents) {
  const std::string accented = "ÉÀÜÇÑ éàüçñ ǺǻŐő";
  Embedded e = embed_texts({accented});
  auto cid = e.type0.getKey("/DescendantFonts").getArrayItem(0);
  const std::string program = stream_text(cid.getKey("/FontDescriptor").getKey("/FontFile2"));
  // In read-only mode the blob points at program's bytes, so the string has to outlive both the
  // blob and the face.
  hb_blob_t* blob = hb_blob_create(program.data(), static_cast<unsigned>(program.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  const unsigned kept = hb_face_get_glyph_count(face);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  const auto listed = static_cast<unsigned>(cid.getKey("/W").getArrayItem(1).getArrayNItems());
  // The width list has one entry per CID, so a subset limited to the listed glyphs could not hold
  // more glyphs than that. The surplus is the base letters and accents that the composites refer
  // to.
  EXPECT_GT(kept, listed) << "no component glyphs were kept";

  // Every CID maps to a glyph inside the subset.
  const std::string map = stream_text(cid.getKey("/CIDToGIDMap"));
  // Starts at byte 2 to pass over CID 0, which rightly maps to glyph 0. Each entry is two bytes,
  // high byte first.
  for (std::size_t i = 2; i + 1 < map.size(); i += 2) {
    const unsigned id =
        (static_cast<unsigned char>(map[i]) << 8) | static_cast<unsigned char>(map[i + 1]);
    EXPECT_GT(id, 0u);
    EXPECT_LT(id, kept);
  }

  // And the page shows ink where the line is drawn (baseline y = 660 at
  // 24 points: rows 108 to 140 from the top at 72 dpi).
  const auto image = testing::render_gray(e.pdf, 1);
  ASSERT_GT(image.width, 0);
  EXPECT_GT(image.dark_pixels(72, 108, 540, 140), 300);
}

TEST(Embedding, PdffontsListsEmbeddedSubsetsWithToUnicode) {
  // Each text leads to a different face: the kana in the fourth sends it to the Japanese face,
  // while the third has only Han characters and stays with face 3.
  Embedded e = embed_texts({"Latin", "مرحبا", "中文", "日本語です", "한국어"});
  const auto r = testing::pdffonts(e.pdf);
  ASSERT_EQ(r.status, 0) << r.output;
  int cid_fonts = 0;
  std::set<std::string> names;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("CID TrueType") == std::string::npos) continue;
    ++cid_fonts;
    // The three yes columns of pdffonts mean embedded, subset and with a ToUnicode map.
    EXPECT_NE(line.find("Identity-H       yes yes yes"), std::string::npos) << line;
    // Drops the six tag letters and keeps the plus sign. In "ABCDEF+LiberationSans" the first
    // space follows at 21, so 21 - 6 = 15 characters remain, "+LiberationSans".
    names.insert(line.substr(6, line.find(' ') - 6));
  }
  // The set below would merge a face that was written twice, so the number of fonts is checked on
  // its own.
  EXPECT_EQ(cid_fonts, 5) << r.output;
  EXPECT_EQ(names, (std::set<std::string>{"+LiberationSans", "+NotoSansArabic", "+NotoSansSC",
                                          "+NotoSansJP", "+NotoSansKR"}))
      << r.output;
  auto check = testing::qpdf_check(e.pdf);
  EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
}  // namespace zv
