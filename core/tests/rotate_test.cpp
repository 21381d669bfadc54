/*
 * Smoke test on a three-page file: rotating page 2 gives it its own /Rotate of 90, leaves page 1
 * without one, and qpdf accepts the output.
 */
#include <gtest/gtest.h>

#include "pdf_fixtures.h"
#include "tools/rotate.h"

namespace zv {
namespace {

using testing::PageSpec;
using testing::PdfBuilder;

TEST(RotatePages, SmokeRotateAndCheck) {
  auto pdf = testing::simple_pdf(3);
  auto out = rotate::rotate_pages(pdf, 90, {2});
  ASSERT_TRUE(out) << error::fmt(out.error());
  auto check = testing::qpdf_check(*out);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(testing::page_key(*out, 2, "Rotate"), "90");
  EXPECT_EQ(testing::page_key(*out, 1, "Rotate"), "");
}

}  // namespace
}  // namespace zv
