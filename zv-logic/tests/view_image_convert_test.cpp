/*
 * Checks the logic behind an image conversion window: which rows a target and an input format
 * show, which options the widget values become, and which captions, file names and messages the
 * user reads. The functions under test take plain values, so no widget and no image file is
 * needed. Tables of inputs and expected results drive the larger tests. Many expectations are
 * whole English sentences, so the tests share a fixture that selects the language before they run.
 */
#include "zvlogic/view/image_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zvlogic/i18n.h"

namespace zv::image_convert_window {
namespace {

class ImageConvertModel : public ::testing::Test {
 protected:
  // The calls to tr name no language, so what they return depends on this setting. Under another
  // language the sentence comparisons would fail.
  void SetUp() override { i18n::init_language("en"); }
};

TEST_F(ImageConvertModel, RowsFollowTargetAndInput) {
  using F = ImageFormat;
  struct Case {
    Target target;
    std::optional<ImageFormat> format;
    bool has_path;
    // The table fills this struct by position with six booleans. Reordering its members would
    // still compile but would test the wrong rows.
    FormatRows rows;  // quality, lossless, alpha, svg, same, convert
  };
  // The quality slider and the alpha warning go with JPEG, the lossless note with the other two
  // targets. The same-format note needs a recognised input equal to the target, and converting
  // needs both a path and a recognised format. PNG to PNG therefore shows the note and still
  // leaves the button on.
  const Case cases[] = {
      // At start: no image.
      {Target::Png, std::nullopt, false, {false, true, false, false, false, false}},
      {Target::Png, F::Png, true, {false, true, false, false, true, true}},
      {Target::Jpeg, F::Png, true, {true, false, true, false, false, true}},
      {Target::Webp, F::Png, true, {false, true, false, false, false, true}},
      {Target::Jpeg, F::Jpeg, true, {true, false, true, false, true, true}},
      {Target::Webp, F::WebP, true, {false, true, false, false, true, true}},
      {Target::Png, F::WebP, true, {false, true, false, false, false, true}},
      // SVG input: its rows with every target, never the same-format note;
      // with JPEG the SVG and JPEG rows together.
      {Target::Png, F::Svg, true, {false, true, false, true, false, true}},
      {Target::Jpeg, F::Svg, true, {true, false, true, true, false, true}},
      {Target::Webp, F::Svg, true, {false, true, false, true, false, true}},
      // Not recognised (an empty or unreadable file): the path is kept, the
      // button stays off.
      {Target::Png, std::nullopt, true, {false, true, false, false, false, false}},
      {Target::Jpeg, std::nullopt, true, {true, false, true, false, false, false}},
  };
  for (const Case& c : cases) {
    const FormatRows r = format_rows(c.target, c.format, c.has_path);
    // In the trace, -1 stands for an input without a recognised format.
    SCOPED_TRACE(::testing::Message() << int(c.target) << " " << (c.format ? int(*c.format) : -1));
    EXPECT_EQ(r.quality, c.rows.quality);
    EXPECT_EQ(r.lossless_note, c.rows.lossless_note);
    EXPECT_EQ(r.alpha_warning, c.rows.alpha_warning);
    EXPECT_EQ(r.svg_rows, c.rows.svg_rows);
    EXPECT_EQ(r.same_format_note, c.rows.same_format_note);
    EXPECT_EQ(r.can_convert, c.rows.can_convert);
  }
}

TEST_F(ImageConvertModel, TheLosslessNoteNamesItsTarget) {
  // Going through tr checks both the key picked for the target and the sentence stored under it.
  EXPECT_EQ(i18n::tr(lossless_note_key(Target::Png)), "PNG keeps every pixel exactly as it is.");
  EXPECT_EQ(i18n::tr(lossless_note_key(Target::Webp)),
            "WebP is written losslessly: every pixel stays exactly as it is.");
}

TEST_F(ImageConvertModel, TargetsAndOptionsFromTheWidgets) {
  EXPECT_EQ(target_of(0), Target::Png);
  EXPECT_EQ(target_of(1), Target::Jpeg);
  EXPECT_EQ(target_of(2), Target::Webp);
  EXPECT_EQ(target_of(4), Target::Jpeg);                                         // modulo 3
  // 4294967295 is divisible by 3, so the same modulo gives 0 and the index for no selection lands
  // on PNG.
  EXPECT_EQ(target_of(std::numeric_limits<std::uint32_t>::max()), Target::Png);  // none

  struct Case {
    double quality;
    std::uint8_t expected;
  };
  // The value is cut to a whole number and held to the range of a byte: 1.9 gives 1, -4 gives 0
  // and 300 gives 255, so the ceiling here is 255 and not 100. NaN needs its own answer, because
  // converting it to an integer is undefined in C++.
  for (const Case c : {Case{85, 85}, Case{100, 100}, Case{1.9, 1}, Case{-4, 0}, Case{300, 255},
                       Case{std::nan(""), 0}}) {
    EXPECT_EQ(options_from(1, c.quality, 1.0).quality, c.expected) << c.quality;
  }
  const ImageConvertOptions o = options_from(2, 85, 2.5);
  EXPECT_EQ(o.format, 2);
  EXPECT_FLOAT_EQ(o.svg_scale, 2.5f);
}

TEST_F(ImageConvertModel, SliderCaptions) {
  EXPECT_EQ(quality_caption(85), "JPEG quality: 85");
  EXPECT_EQ(quality_caption(100), "JPEG quality: 100");
  // The caption cuts the fraction just as options_from does, so it shows the number that is used,
  // 99, and not a rounded 100.
  EXPECT_EQ(quality_caption(99.9), "JPEG quality: 99");
  EXPECT_EQ(quality_caption(std::nan("")), "JPEG quality: 0");
  EXPECT_EQ(svg_scale_caption(1.0), "SVG size: ×1.0");
  EXPECT_EQ(svg_scale_caption(2.5), "SVG size: ×2.5");
  EXPECT_EQ(svg_scale_caption(8.0), "SVG size: ×8.0");
}

TEST_F(ImageConvertModel, SuggestedNamesAndFolder) {
  struct Case {
    const char* path;
    Target target;
    const char* name;
  };
  // Only the last extension is replaced, so photo.large.png keeps photo.large. A path without a
  // file name falls back to imagen. The byte FF is not valid UTF-8 and becomes U+FFFD, whose three
  // bytes are EF BF BD.
  const Case cases[] = {
      {"/photos/photo.large.png", Target::Webp, "photo.large.webp"},
      {"/photos/photo.large.png", Target::Jpeg, "photo.large.jpg"},
      {"/photos/drawing.svg", Target::Png, "drawing.png"},
      {"/photos/noext", Target::Png, "noext.png"},
      {"/photos/.hidden", Target::Jpeg, ".hidden.jpg"},  // a leading dot is its own stem
      {"/photos/", Target::Png, "imagen.png"},
      {"", Target::Webp, "imagen.webp"},
      {"/photos/bad\xff.png", Target::Png, "bad\xef\xbf\xbd.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(suggested_name(c.path, c.target), c.name) << c.path;
  EXPECT_EQ(initial_folder("/photos/photo.png"), std::filesystem::path("/photos"));
  // A bare file name has no parent directory, which is reported as no folder and not as an empty
  // path.
  EXPECT_EQ(initial_folder("photo.png"), std::nullopt);
}

TEST_F(ImageConvertModel, DetectionSuccessAndFailureTexts) {
  // Decimal units, with a no-break space.
  EXPECT_EQ(detection_text(ImageFormat::Png, 2048), "Detected: PNG image, 2.0\u00a0kB.");
  EXPECT_EQ(detection_text(ImageFormat::Svg, 12), "Detected: SVG image, 12 bytes.");
  EXPECT_EQ(detection_text(std::nullopt, 0), i18n::tr("imageConvert.unsupported"));
  // 1,500,000 / 1,000,000 gives 1.5, and the ampersand stays as typed, not escaped for markup.
  EXPECT_EQ(success_text("a&b.webp", 1'500'000), "Saved as “a&b.webp” (1.5\u00a0MB).");
  // The image's sentence for the kind, never the core's own message; the
  // limit a size ran into is told in megapixels.
  const std::pair<CoreError, std::string_view> failures[] = {
      {CoreError::parse("PNG ilegible"), "The image can’t be read."},
      {CoreError::invalid_argument("formato no reconocido"), "The image can’t be read."},
      {about(CoreError::limit_exceeded("tope"), CoreErrorCause::Image, 80'000'000),
       "The image is too large (limit: 80 megapixels)."},
      {about(CoreError::limit_exceeded("tope"), CoreErrorCause::Image, 1'000'000),
       "The image is too large (limit: 1 megapixel)."},
      {CoreError::write("no se pudo escribir el WebP"), "The image couldn’t be written."},
  };
  // The limit attached by about is in pixels: 80,000,000 / 1,000,000 reads as 80 megapixels, and
  // exactly 1 takes the singular.
  for (const auto& [error, text] : failures) EXPECT_EQ(failure_text(error), text) << error.message;
}

}  // namespace
}  // namespace zv::image_convert_window
