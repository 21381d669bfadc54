/*
 * Checks the style sheet text made for the light and dark palettes, and the colour values the
 * canvas takes from the same palettes. Rules are looked up as exact strings, so a change in
 * spacing or number format fails here just as a changed colour does. Where the order of rules
 * matters, their positions in the text are compared.
 */
#include "zvlogic/style_sheet.h"

#include <gtest/gtest.h>

namespace zv::style_sheet {
namespace {

TEST(StyleSheet, AccentDefinitionsComeFirstFromThePalette) {
  const std::string light = sheet_for(false);
  EXPECT_TRUE(
      light.starts_with("@define-color accent_color #0B7A52;\n"
                        "@define-color accent_bg_color #0B7A52;\n"
                        "@define-color accent_fg_color #FFFFFF;\n"))
      << light.substr(0, 200);
  const std::string dark = sheet_for(true);
  // The foreground changes sides with the palette: the dark accent is a bright green and carries
  // near-black text, where the light one carries white.
  EXPECT_TRUE(
      dark.starts_with("@define-color accent_color #2BD673;\n"
                       "@define-color accent_bg_color #2BD673;\n"
                       "@define-color accent_fg_color #0B0F0D;\n"));
}

TEST(StyleSheet, RulesTakeEachPalettesColours) {
  struct Case {
    bool dark;
    const char* rule;
  };
  const Case cases[] = {
      {false, ".zv-page { background-color: #FBFBF8; color: #0B0F0D; }"},
      {true, ".zv-page { background-color: #0B0F0D; color: #ECFDF3; }"},
      {false,
       ".zv-tile.zv-cat-organize, .zv-tile-round.zv-cat-organize { background-color: "
       "alpha(#0B7A52, 0.14); }"},
      {true, ".zv-tile-round.zv-cat-secure { background-color: alpha(#A78BFA, 0.15); }"},
      {false, ".zv-tile.zv-cat-edit { background-color: alpha(#B45309, 0.12); }"},
      {true, ".zv-swatch { border-radius: 9px; border: 1px solid alpha(#ECFDF3, 0.25); }"},
      {false,
       ".zv-badge { background-color: #ECFDF3; border: 1px solid #CDEEDE; border-radius: "
       "999px; padding: 8px 14px; color: #0B7A52; }"},
      // The swatches come from the annotation palette itself.
      {false, ".zv-swatch-pink { background-color: rgb(245, 107, 178); }"},
      {true, ".zv-swatch-yellow { background-color: rgb(255, 217, 51); }"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(sheet_for(c.dark).find(c.rule), std::string::npos) << c.rule;
  }
}

TEST(StyleSheet, TheCanvasAccentIsTheSheetsAccent) {
  struct Case {
    std::string_view hex;
    float r, g, b;
  };
  const Case cases[] = {
      {kLight.accent, 11 / 255.0f, 122 / 255.0f, 82 / 255.0f},
      {kDark.accent, 43 / 255.0f, 214 / 255.0f, 115 / 255.0f},
      {"#ffFF00", 1, 1, 0},
      {"#12345", 0, 0, 0},   // too short
      {"#12345G", 0, 0, 0},  // not hex
      {"123456", 0, 0, 0},   // no mark
  };
  // Each pair of hex digits is divided by 255, so #0B7A52 gives 11, 122 and 82 over 255. Digits
  // may be in either case. Malformed input gives black and no error, so a mistyped colour shows
  // only on screen.
  for (const Case& c : cases) {
    const Rgb got = rgb_of(c.hex);
    EXPECT_FLOAT_EQ(got.r, c.r) << c.hex;
    EXPECT_FLOAT_EQ(got.g, c.g) << c.hex;
    EXPECT_FLOAT_EQ(got.b, c.b) << c.hex;
  }
  EXPECT_FLOAT_EQ(accent(true).g, 214 / 255.0f);
}

TEST(StyleSheet, DangerLinksComeAfterPlainLinks) {
  // Same specificity: the later rule wins, so a dangerous link shows danger.
  const std::string s = sheet_for(false);
  // The space and brace keep this search from matching the danger rule, which starts with the same
  // class.
  const auto link = s.find(".zv-link {");
  const auto danger = s.find(".zv-link.zv-danger { color: #B91C1C; }");
  ASSERT_NE(link, std::string::npos);
  // A missing rule would give npos, the largest value, and the order check below would then pass
  // by mistake.
  ASSERT_NE(danger, std::string::npos);
  EXPECT_LT(link, danger);
  EXPECT_EQ(s.find('{', 0) != std::string::npos, true);
  EXPECT_EQ(s.find("{accent"), std::string::npos);  // nothing left unsubstituted
}

}  // namespace
}  // namespace zv::style_sheet
