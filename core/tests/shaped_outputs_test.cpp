// The outputs of the tools on documents shaped like real files, pinned. The
// tools take shortcuts for speed and memory (fewer trial saves, buffers
// borrowed and moved, work items bounded); none of them may change a byte.
// The pinned hashes were taken from the plain implementations before the
// shortcuts went in; the split is also held to the plain search itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "zvcore/doc.h"
#include "zvcore/internal/split_by_size.h"
#include "zvcore/tools/compress_images.h"
#include "zvcore/tools/extract_text.h"
#include "zvcore/tools/merge.h"
#include "zvcore/tools/optimize.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/shaped_pdfs.h"

namespace zv {
namespace {

using testing::report_pdf;
using testing::ReportShape;

// FNV-1a, 64 bits, as hex: enough to tell any change apart.
std::string digest(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

std::string digest(std::string_view text) {
  return digest(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size()));
}

ReportShape shape(int pages, std::uint32_t seed, bool icc = true) {
  ReportShape s;
  s.pages = pages;
  s.seed = seed;
  s.icc = icc;
  return s;
}

TEST(ShapedOutputs, PinnedBytes) {
  const Bytes a = report_pdf(shape(30, 1));
  const Bytes b = report_pdf(shape(17, 2, false));

  auto compressed = compress_images::compress_images(a, 36, 75);
  ASSERT_TRUE(compressed) << error::fmt(compressed.error());
  ASSERT_NE(*compressed, a);
  auto optimized = optimize::optimize(b);
  ASSERT_TRUE(optimized) << error::fmt(optimized.error());
  ASSERT_NE(*optimized, b);
  auto merged = merge::merge(std::vector<Bytes>{a, b, a});
  ASSERT_TRUE(merged) << error::fmt(merged.error());
  auto text = extract_text::extract_text(a);
  ASSERT_TRUE(text) << error::fmt(text.error());
  std::string parts;
  for (std::uint64_t limit : {150'000, 400'000}) {
    auto split = split_by_size::split_by_size(a, limit);
    ASSERT_TRUE(split) << error::fmt(split.error());
    for (const auto& part : split->parts) {
      parts += std::to_string(part.first_page) + "-" + std::to_string(part.last_page) + ":" +
               digest(part.bytes) + " ";
    }
  }

  EXPECT_EQ(digest(*compressed), "bdb4ac8b1de81938");
  EXPECT_EQ(digest(*optimized), "456cee8bd3e0250a");
  EXPECT_EQ(digest(*merged), "37ccba17aae9d5f0");
  EXPECT_EQ(digest(*text), "e0617a50c97805ad");
  EXPECT_EQ(parts,
            "1-7:66776eb628835286 8-13:f793c10a3dab8b26 14-19:64bd84a91203fd69 "
            "20-25:5e47f530c7a58a97 26-30:991c1e21851fe632 1-19:48633540bd5a73bb "
            "20-30:fc98ed03d7bd531e ");
}

}  // namespace
}  // namespace zv
