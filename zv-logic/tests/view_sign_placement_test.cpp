#include "zvlogic/view/tools/sign_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "zvtest/image_fixtures.h"

namespace zv::tools_panel {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kIntMax = std::numeric_limits<int>::max();

// A state as the refresh leaves it for a page of that displayed size.
SignPlacementState on_page(float width, float height) {
  SignPlacementState s;
  s.page_width = width;
  s.page_height = height;
  s.scale = sign_preview_scale(width, height);
  return s;
}

bool inside_area(const PreviewRect& r) {
  return r.x >= 0 && r.y >= 0 && r.width >= kSignRectMinPixels && r.height >= kSignRectMinPixels &&
         r.x + r.width <= kSignPreviewWidth && r.y + r.height <= kSignPreviewHeight;
}

TEST(SignPlacement, PreviewScale) {
  struct Case {
    float width, height, scale;
  };
  const Case cases[] = {
      {595.28F, 841.89F, 220.0F / 841.89F},  // A4: the height decides
      {841.89F, 595.28F, 250.0F / 841.89F},  // landscape: the width
      {1, 1, 220},                           // a 1 × 1 pt page
      {250, 220, 1},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(sign_preview_scale(c.width, c.height), c.scale) << c.width;
    EXPECT_TRUE(drawable_scale(sign_preview_scale(c.width, c.height)));
  }
  // 220 / height not a number: the width's term.
  EXPECT_FLOAT_EQ(sign_preview_scale(500, kNaN), 0.5F);
  // Pages without a size give scales nothing is drawn with.
  for (const auto& [w, h] : {std::pair{0.0F, 0.0F}, {kNaN, kNaN}, {-10.0F, -10.0F}}) {
    EXPECT_FALSE(drawable_scale(sign_preview_scale(w, h))) << w << " " << h;
  }
  for (const float s : {0.0F, -1.0F, kNaN, kInf, -kInf}) EXPECT_FALSE(drawable_scale(s)) << s;
}

TEST(SignPlacement, WholePixels) {
  struct Case {
    double value;
    int pixels;
  };
  const Case cases[] = {{12.9, 12},      {0, 0},          {-3, 0},    {std::nan(""), 0},
                        {1e12, kIntMax}, {kInf, kIntMax}, {-kInf, 0}, {2147483647.0, kIntMax}};
  for (const Case& c : cases) EXPECT_EQ(whole_pixels(c.value), c.pixels) << c.value;
}

// The initial rectangle on A4, and where the page picture sits.
TEST(SignPlacement, RectanglesOnAnA4Page) {
  const SignPlacementState s = on_page(595.28F, 841.89F);
  const double k = 220.0 / 841.89;
  const auto page = sign_page_rect(s);
  ASSERT_TRUE(page);
  EXPECT_NEAR(page->width, 595.28 * k, 1);
  EXPECT_NEAR(page->height, 220, 1);
  EXPECT_NEAR(page->x, (250 - 595.28 * k) / 2, 1);
  EXPECT_EQ(page->y, 0);
  const auto rect = sign_image_rect(s);
  ASSERT_TRUE(rect);
  EXPECT_NEAR(rect->x, 60 * k + (250 - 595.28 * k) / 2, 1);
  EXPECT_NEAR(rect->y, (841.89 - 60 - 60) * k, 1);
  EXPECT_NEAR(rect->width, 180 * k, 1);
  EXPECT_NEAR(rect->height, 60 * k, 1);
}

// Whatever the page and image, both pictures stay inside 250 × 220, and a
// scale nothing can be drawn with places nothing.
TEST(SignPlacement, RectanglesStayInsideThePreview) {
  struct Case {
    const char* name;
    float page_width, page_height;
    float x, y, width, height;
  };
  const Case cases[] = {
      {"1 x 1 pt page", 1, 1, 60, 60, 180, 60},
      {"1 x 100 px image on A4", 595.28F, 841.89F, 60, 60, 180, 18000},
      {"huge image on a tiny page", 1, 1, 0, 0, 1e30F, 1e30F},
      {"past the right edge", 595.28F, 841.89F, 5000, 60, 180, 60},
      {"below the page", 595.28F, 841.89F, 60, -5000, 180, 60},
      {"tiny image", 595.28F, 841.89F, 0, 0, 0.001F, 0.001F},
      {"not a number", 595.28F, 841.89F, kNaN, kNaN, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    SignPlacementState s = on_page(c.page_width, c.page_height);
    s.x = c.x;
    s.y = c.y;
    s.width = c.width;
    s.height = c.height;
    const auto page = sign_page_rect(s);
    const auto rect = sign_image_rect(s);
    ASSERT_TRUE(page && rect) << c.name;
    EXPECT_TRUE(inside_area(*page)) << c.name;
    EXPECT_TRUE(inside_area(*rect))
        << c.name << ": " << rect->x << "," << rect->y << " " << rect->width << "x" << rect->height;
  }
  for (const float scale : {0.0F, -1.0F, kNaN, kInf}) {
    SignPlacementState s;
    s.scale = scale;
    EXPECT_FALSE(sign_page_rect(s)) << scale;
    EXPECT_FALSE(sign_image_rect(s)) << scale;
  }
}

// Drags stop flush with the right and top edges and at 0 on the left and
// bottom; a drag of the preview's pixels moves by pixels / scale points.
TEST(SignPlacement, DragClampsToThePage) {
  struct Case {
    const char* name;
    double dx, dy;
    float x, y;
  };
  // Letter at scale 220 / 792 = 0.2778: 250 px of drag is 900 points.
  const Case cases[] = {
      {"right", 250, 0, 612 - 180, 60},       {"left", -250, 0, 0, 60},
      {"up", 0, -250, 60, 792 - 60},          {"down", 0, 250, 60, 0},
      {"small", 27.7778, -27.7778, 160, 160},
  };
  for (const Case& c : cases) {
    SignPlacementState s = on_page(612, 792);
    s.origin_x = s.x;
    s.origin_y = s.y;
    drag_sign_image(s, c.dx, c.dy);
    EXPECT_NEAR(s.x, c.x, 0.01) << c.name;
    EXPECT_NEAR(s.y, c.y, 0.01) << c.name;
  }
  // An image wider than the page sits at 0; a scale below 0.001 (or none)
  // counts as 0.001.
  SignPlacementState wide = on_page(100, 100);
  wide.width = 400;
  drag_sign_image(wide, 30, 0);
  EXPECT_EQ(wide.x, 0);
  for (const float scale : {0.0F, kNaN}) {
    SignPlacementState s = on_page(612, 792);
    s.scale = scale;
    s.origin_x = 0;
    drag_sign_image(s, 0.1, 0);
    EXPECT_NEAR(s.x, 100, 0.01) << scale;
  }
}

// The image's proportions: a 1000 × 250 image gives 180 × 45, the slider
// at 400 gives 400 × 100; a 1 × 100 image gives aspect 0.05, not 0.01.
TEST(SignPlacement, WidthAndAspect) {
  struct Case {
    int pixel_width, pixel_height;
    float aspect, height;
  };
  const Case cases[] = {{1000, 250, 4, 45},
                        {1, 100, 0.05F, 3600},
                        {300, 0, 300, 0.6F},
                        {0, 0, 0.05F, 3600},
                        {180, 60, 3, 60}};
  for (const Case& c : cases) {
    SignPlacementState s;
    set_sign_image_size(s, c.pixel_width, c.pixel_height);
    EXPECT_FLOAT_EQ(s.aspect, c.aspect) << c.pixel_width << "x" << c.pixel_height;
    EXPECT_FLOAT_EQ(s.width, 180);
    EXPECT_FLOAT_EQ(s.height, c.height) << c.pixel_width << "x" << c.pixel_height;
  }
  SignPlacementState s;
  set_sign_image_size(s, 1000, 250);
  s.x = 500;
  set_sign_width(s, 400);
  EXPECT_FLOAT_EQ(s.width, 400);
  EXPECT_FLOAT_EQ(s.height, 100);
  EXPECT_FLOAT_EQ(s.x, 500);  // not pulled back here

  struct Top {
    float page_width;
    double top;
  };
  for (const Top& t : {Top{612, 612}, Top{595.28F, 595.28F}, Top{50, 80}, Top{kNaN, 80}}) {
    EXPECT_NEAR(sign_width_top(t.page_width), t.top, 0.001) << t.page_width;
  }
}

TEST(SignPlacement, RotationDegrees) {
  struct Case {
    std::int32_t rotation, degrees;
  };
  const Case cases[] = {{0, 0},
                        {360, 0},
                        {90, 90},
                        {-270, 90},
                        {-90, 270},
                        {540, 180},
                        {std::numeric_limits<std::int32_t>::min(), 232},
                        {std::numeric_limits<std::int32_t>::max(), 127}};
  for (const Case& c : cases) {
    EXPECT_EQ(rotation_degrees(c.rotation), c.degrees) << c.rotation;
  }
}

// The stamp takes the rotation of the bytes it stamps; the page's value
// only when they cannot be summed up.
TEST(SignPlacement, SummaryRotation) {
  PageSizeSummary summary;
  summary.pages.push_back({.page_number = 1, .width = 612, .height = 792, .rotation = 90});
  summary.pages.push_back({.page_number = 2, .width = 612, .height = 792, .rotation = 0});
  const Result<PageSizeSummary> ok = summary;
  const Result<PageSizeSummary> failed = fail(CoreError::encrypted("x"));
  EXPECT_EQ(summary_rotation(ok, 0, 0), 90);
  EXPECT_EQ(summary_rotation(ok, 1, 270), 0);
  EXPECT_EQ(summary_rotation(ok, 2, 270), 270);  // no such page
  EXPECT_EQ(summary_rotation(failed, 0, 180), 180);
  EXPECT_EQ(summary_rotation(failed, 0), 0);
}

// The stamp's page counts from 1; the rest is the state's as it is.
TEST(SignPlacement, DisplayedSignature) {
  SignPlacementState s = on_page(612, 792);
  s.page = 2;
  s.x = 10;
  s.y = 20;
  s.width = 150;
  s.height = 50;
  s.rotation = 270;
  const tools::DisplayedSignature d = displayed_signature(s);
  EXPECT_EQ(d.page, 3U);
  EXPECT_EQ(d.rotation, 270);
  EXPECT_FLOAT_EQ(d.page_width, 612);
  EXPECT_FLOAT_EQ(d.page_height, 792);
  EXPECT_FLOAT_EQ(d.x, 10);
  EXPECT_FLOAT_EQ(d.y, 20);
  EXPECT_FLOAT_EQ(d.width, 150);
  EXPECT_FLOAT_EQ(d.height, 50);
}

// Only a PNG or a JPEG within the pixel cap is decoded for the preview;
// the header alone decides, so a 1.5 MB file declaring 20,000 × 20,000
// pixels is never decoded.
TEST(SignPlacement, PreviewableImages) {
  using testing::PngShape;
  struct Case {
    const char* name;
    Bytes bytes;
    bool previewable;
    std::uint32_t width, height;
  };
  const std::string text = "not an image";
  const Case cases[] = {
      {"png", PngShape{.width = 1000, .height = 250}.build(), true, 1000, 250},
      {"jpeg", testing::make_jpeg(testing::solid_image(8, 2, {0, 0, 0})), true, 8, 2},
      {"20000 x 20000 header only",
       PngShape{.width = 20000, .height = 20000, .write_idat = false}.build(), false, 0, 0},
      {"at the cap", PngShape{.width = 10000, .height = 8000, .write_idat = false}.build(), true,
       10000, 8000},
      {"webp", testing::make_webp(testing::solid_image(2, 2, {0, 0, 0})), false, 0, 0},
      {"gif", testing::make_gif(4, 4), false, 0, 0},
      {"text", Bytes(text.begin(), text.end()), false, 0, 0},
      {"empty", Bytes{}, false, 0, 0},
      {"png signature only", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto size = previewable_image(c.bytes);
    ASSERT_EQ(size.has_value(), c.previewable) << c.name;
    if (!size) continue;
    EXPECT_EQ(size->width, c.width) << c.name;
    EXPECT_EQ(size->height, c.height) << c.name;
  }
}

TEST(SignPlacement, StepperPageIndex) {
  struct Case {
    double value;
    std::uint32_t index;
  };
  const Case cases[] = {{1, 0},
                        {3, 2},
                        {0, 0},
                        {-5, 0},
                        {2.9, 1},
                        {std::nan(""), 0},
                        {1e20, 4294967294U},
                        {4294967295.0, 4294967294U}};
  for (const Case& c : cases) EXPECT_EQ(stepper_page_index(c.value), c.index) << c.value;
}

}  // namespace
}  // namespace zv::tools_panel
