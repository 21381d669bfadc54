/*
 * Checks how compression results are turned into Changed, Unchanged or Failed, in both the
 * optimizing and the image mode. The inputs are generated PDFs, and the output of a first pass
 * serves as the input that cannot shrink further.
 */
#include "zvlogic/tools/compress.h"

#include <gtest/gtest.h>

#include "zvcore/tools/optimize.h"
#include "zvlogic/i18n.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::tools {
namespace {

TEST(Compress, QualityFollowsTheMaximumDpi) {
  // Both edges of the bands are tested. A lower bound belongs to its band: 149 still gives 65, 150
  // already gives 75.
  const std::pair<std::uint32_t, int> cases[] = {{99, 60},  {100, 65}, {149, 65}, {150, 75},
                                                 {199, 75}, {200, 80}, {299, 80}, {300, 85}};
  for (const auto& [dpi, quality] : cases) EXPECT_EQ(jpeg_quality_for_dpi(dpi), quality) << dpi;
}

TEST(Compress, ResaveReportsBothSizesOrThatNothingChanged) {
  const auto input = testing::simple_pdf(3);
  const auto outcome = compress(input, CompressOptimize{});
  // Points into outcome, which has to stay alive while the message and bytes are read.
  const auto* changed = std::get_if<Changed>(&outcome);
  ASSERT_NE(changed, nullptr);
  // Both sizes as the interface writes sizes.
  EXPECT_EQ(changed->message, "Compressed — from " + i18n::byte_size(input.size()) + " to " +
                                  i18n::byte_size(changed->bytes.size()) + ".");
  EXPECT_EQ(testing::qpdf_check(changed->bytes).status, 0);

  const auto again = compress(changed->bytes, CompressOptimize{});
  ASSERT_TRUE(std::holds_alternative<Unchanged>(again));
  EXPECT_EQ(std::get<Unchanged>(again).message,
            "This PDF is already as small as it gets: nothing was changed.");
}

TEST(Compress, CoreErrorsPassThrough) {
  const auto outcome = compress(testing::to_bytes("not a pdf"), CompressOptimize{});
  ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
  // Input that is not a PDF keeps the core's error kind.
  EXPECT_EQ(std::get<Failed>(outcome).error.kind, CoreErrorKind::Parse);
}

TEST(Compress, ImageModeGoesToTheRecompressor) {
  // A document without images cannot be made smaller: the input comes back.
  const auto input = testing::simple_pdf(2);
  // Optimized first, so that the image pass has nothing left to gain.
  const auto optimized = compress(input, CompressOptimize{});
  const auto& bytes = std::get<Changed>(optimized).bytes;
  const auto outcome = compress(bytes, CompressImages{.max_dpi = 150});
  EXPECT_TRUE(std::holds_alternative<Unchanged>(outcome));
  // The core's own check of the dpi passes through.
  const auto low = compress(input, CompressImages{.max_dpi = 20});
  // 20 is below the minimum of 36. The error is compared whole, with the core's own message
  // untranslated.
  ASSERT_TRUE(std::holds_alternative<Failed>(low));
  EXPECT_EQ(std::get<Failed>(low).error,
            CoreError::invalid_argument("max_dpi tiene que ser al menos 36"));
}

}  // namespace
}  // namespace zv::tools
