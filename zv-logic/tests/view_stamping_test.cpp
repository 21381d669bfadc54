#include "zvlogic/view/tools/stamping.h"

#include <gtest/gtest.h>

#include <string>

namespace zv::tools_panel {
namespace {

// Nothing is trimmed: a text of spaces counts and goes as typed.
TEST(StampingPages, WhenTheButtonMayStart) {
  struct Case {
    const char* header;
    const char* footer;
    bool text;   // the first as a template or watermark text
    bool bands;  // the two as header and footer
  };
  const Case cases[] = {
      {"", "", false, false}, {" ", "", true, true},  {"", " ", false, true},
      {"a", "b", true, true}, {"\t", "", true, true}, {"{page}", "", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stamp_text_given(c.header), c.text) << '"' << c.header << '"';
    EXPECT_EQ(bands_given(c.header, c.footer), c.bands)
        << '"' << c.header << "\" \"" << c.footer << '"';
  }
}

TEST(StampingPages, PageNumbersAndBandsAsTyped) {
  const tools::PageNumbersSettings numbers = page_numbers_settings(" ", 6, 11.0);
  EXPECT_EQ(numbers.template_text, " ");
  EXPECT_EQ(numbers.position, 6U);  // "position.center", the last item
  EXPECT_FLOAT_EQ(numbers.font_size, 11.0F);
  EXPECT_EQ(page_numbers_settings("{page} / {total}", 5, 36).position, 5U);

  const tools::HeaderFooterSettings bands = header_footer_settings("  Top ", 0, "", 2, 10.0);
  EXPECT_EQ(bands.header, "  Top ");
  EXPECT_EQ(bands.footer, "");  // no footer
  EXPECT_EQ(bands.header_align, 0U);
  EXPECT_EQ(bands.footer_align, 2U);
  EXPECT_FLOAT_EQ(bands.font_size, 10.0F);
}

// The angle goes only while "custom rotation" is ticked.
TEST(StampingPages, WatermarkAngleOnlyWhenTicked) {
  struct Case {
    std::optional<double> angle;
    bool custom;
    float sent;
  };
  const Case cases[] = {
      {std::nullopt, false, 45}, {-30.0, true, -30}, {0.0, true, 0}, {180.0, true, 180}};
  for (const Case& c : cases) {
    const tools::WatermarkSettings s = watermark_settings(" CONF ", 48, 1.0, c.angle);
    EXPECT_EQ(s.text, " CONF ");
    EXPECT_EQ(s.custom_angle, c.custom);
    if (c.custom) {
      EXPECT_FLOAT_EQ(s.angle, c.sent);
    }
    EXPECT_FLOAT_EQ(s.font_size, 48.0F);
    EXPECT_FLOAT_EQ(s.opacity, 1.0F);
  }
}

}  // namespace
}  // namespace zv::tools_panel
