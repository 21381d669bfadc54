/*
 * Pins down the pure helper functions behind the tool pages: number captions, button sensitivity,
 * refresh hooks, PDF dates, text shortening, dropdown choices and the crop rectangle. Each test
 * calls the functions directly with literal values, so no widget is built. Most go through a table
 * of cases, and the streamed values identify the row that failed. The edge inputs matter most
 * here: NaN, infinities, indexes past the end and unparsable text must all give a defined result.
 */
#include "zvlogic/view/tools/kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace zv::tools_panel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(ToolPageKit, CaptionNumbers) {
  struct Case {
    double value;
    std::int64_t truncated;
    std::int64_t rounded;
  };
  // Truncation goes toward zero and rounding takes halves away from zero, so -2.5 gives -2 and -3.
  // NaN becomes 0. Values beyond the 64-bit range must clamp to its ends, because converting such
  // a double directly is undefined in C++.
  const Case cases[] = {
      {12.9, 12, 13},     {-12.9, -12, -13},   {2.5, 2, 3},         {-2.5, -2, -3},
      {0.49, 0, 0},       {kNaN, 0, 0},        {1e300, kMax, kMax}, {-1e300, kMin, kMin},
      {kInf, kMax, kMax}, {-kInf, kMin, kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(truncated_number(c.value), c.truncated) << c.value;
    EXPECT_EQ(rounded_number(c.value), c.rounded) << c.value;
  }
}

TEST(ToolPageKit, PercentAndCaptionTexts) {
  EXPECT_EQ(percent_text(0.505), "51%");
  EXPECT_EQ(percent_text(0.05), "5%");
  EXPECT_EQ(percent_text(1.0), "100%");
  EXPECT_EQ(percent_text(kNaN), "0%");
  // English is in effect.
  EXPECT_EQ(caption_text("common.fontSizeStepper", 12.9, CaptionNumber::Truncated), "Size: 12pt");
  // 9.5 tells the modes apart: Truncated would show 9 here.
  EXPECT_EQ(caption_text("splitBySize.maxSize", 9.5, CaptionNumber::Rounded),
            "At most 10 MB per file");
  EXPECT_EQ(caption_text("overlay.opacityLabel", 0.505, CaptionNumber::Percent), "Opacity: 51%");
  EXPECT_EQ(caption_text("sign.pageStepper", 2.0, CaptionNumber::Truncated, 3), "Page 2 of 3");
}

TEST(ToolPageKit, ButtonSensitivity) {
  // Counts predicate calls, so the test can tell a skipped predicate from one that returned false.
  int asked = 0;
  auto yes = [&] {
    ++asked;
    return true;
  };
  auto no = [&] {
    ++asked;
    return false;
  };
  // An empty predicate sets no condition, so only the busy flag decides.
  EXPECT_TRUE(apply_sensitive(false, {}));
  EXPECT_FALSE(apply_sensitive(true, {}));
  EXPECT_TRUE(apply_sensitive(false, yes));
  EXPECT_FALSE(apply_sensitive(false, no));
  EXPECT_EQ(asked, 2);
  // Busy wins and the predicate is not asked.
  EXPECT_FALSE(apply_sensitive(true, yes));
  EXPECT_FALSE(apply_sensitive(true, no));
  EXPECT_EQ(asked, 2);
}

TEST(ToolPageKit, HookAnswer) {
  struct Case {
    bool view, widget, rooted;
    HookStep step;
  };
  // Refresh needs all three flags; one missing is enough to drop the hook.
  const Case cases[] = {
      {true, true, true, HookStep::Refresh}, {false, true, true, HookStep::Drop},
      {true, false, false, HookStep::Drop},  {true, true, false, HookStep::Drop},
      {false, false, false, HookStep::Drop},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hook_step(c.view, c.widget, c.rooted), c.step) << c.view << c.widget << c.rooted;
  }
}

TEST(ToolPageKit, PdfDates) {
  // A fixed zone and locale make the expected texts exact.
  setenv("TZ", "UTC", 1);
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(format_pdf_date("2024-03-05T14:07:09Z"), "2024-03-05 14:07");
  // The offset is converted, not cut off: 14:07 at +02:00 is 12:07 in UTC.
  EXPECT_EQ(format_pdf_date("2024-03-05T14:07:09+02:00"), "2024-03-05 12:07");
  EXPECT_EQ(format_pdf_date("2024-03-05T14:07:09"), "2024-03-05 14:07");  // local time
  // What GLib's parser refuses comes back as stored.
  for (const char* stored : {"2024-03-05", "D:20240305140709Z", "", "garbage"}) {
    EXPECT_EQ(format_pdf_date(stored), stored);
  }
}

TEST(ToolPageKit, ShownTextStopsAtTheLimit) {
  EXPECT_EQ(shown_text("short"), "short");
  EXPECT_EQ(shown_text(std::string(1000, 'a')), std::string(1000, 'a'));
  // The ellipsis comes on top of the limit: 1000 characters are kept and the mark follows them.
  EXPECT_EQ(shown_text(std::string(1001, 'a')), std::string(1000, 'a') + "…");
  // Characters, not bytes: a cut never splits one.
  std::string arabic;
  // Each of these letters takes two bytes in UTF-8, so a limit of 3 counted in bytes would split
  // the second one.
  for (int i = 0; i < 5; ++i) arabic += "\u0645";
  EXPECT_EQ(shown_text(arabic, 3), "\u0645\u0645\u0645…");
  EXPECT_EQ(shown_text(std::string(100000, 'x')).size(), 1000 + std::string("…").size());
}

}  // namespace
}  // namespace zv::tools_panel

#include "zvlogic/view/tools/choices.h"

namespace zv::tools_panel {
namespace {

TEST(ToolPageChoices, IndexesPastTheEnd) {
  constexpr guint kNone = G_MAXUINT;  // GTK's invalid position
  EXPECT_EQ(rotate_angle(kRotateDefault), 90);
  EXPECT_EQ(rotate_angle(2), -90);
  EXPECT_EQ(rotate_angle(5), 270);
  // An index past the end falls back to the default angle instead of reading outside the choices.
  EXPECT_EQ(rotate_angle(kNone), 90);
  EXPECT_EQ(dpi_choice(kDpiDefault), 150u);
  EXPECT_EQ(dpi_choice(4), 300u);
  EXPECT_EQ(dpi_choice(5), 150u);
  EXPECT_EQ(dpi_choice(kNone), 150u);
  EXPECT_EQ(n_up_choice(3), 9u);
  EXPECT_EQ(n_up_choice(4), 2u);
  // Index 0 means no target size, and indexes past the end give the same answer.
  EXPECT_EQ(scale_target(0), std::nullopt);
  EXPECT_EQ(scale_target(1), "a4");
  EXPECT_EQ(scale_target(6), "tabloid");
  EXPECT_EQ(scale_target(7), std::nullopt);
  EXPECT_EQ(scale_target(kNone), std::nullopt);
}

}  // namespace
}  // namespace zv::tools_panel

#include "zvlogic/view/tools/crop.h"

namespace zv::tools_panel {
namespace {

TEST(ToolPageChoices, CropRectangle) {
  struct Case {
    tools::CropFields fields;
    bool valid;
  };
  // The first value must be strictly below the third and the second strictly below the fourth, so
  // equal edges fail. A decimal comma is accepted. 1e31 fits in a float, while 1e39 exceeds its
  // maximum of about 3.4e38 and is refused.
  const Case cases[] = {
      {{"50", "50", "550", "750"}, true},  {{"10,5", "0", "600", "800"}, true},
      {{"1e30", "0", "1e31", "1"}, true},  {{"600", "0", "10", "800"}, false},
      {{"550", "50", "50", "750"}, false}, {{"0", "800", "10", "800"}, false},
      {{"", "0", "10", "800"}, false},     {{"abc", "0", "10", "800"}, false},
      {{"inf", "0", "10", "800"}, false},  {{"nan", "0", "10", "800"}, false},
      {{"0", "0", "1e39", "800"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(crop_rect_valid(c.fields), c.valid)
        << c.fields.left << " " << c.fields.bottom << " " << c.fields.right << " " << c.fields.top;
  }
}

}  // namespace
}  // namespace zv::tools_panel
