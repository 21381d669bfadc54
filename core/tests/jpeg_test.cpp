/*
 * Checks the JPEG segment walker and the two functions that depend on the same structure, one
 * reporting the component count and Adobe marker, the other removing metadata. Small hand-written
 * byte sequences fix exact offsets and malformed cases, while encoded images show the behaviour on
 * real files. An empty result means either that the structure is malformed or, when stripping,
 * that there was nothing to remove.
 */
#include "zvcore/images/jpeg.h"

#include <gtest/gtest.h>

#include "zvtest/image_fixtures.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::Bytes;
using testing::jpeg_segment;

Bytes base_jpeg() {
  return testing::make_jpeg(testing::solid_image(16, 16, {10, 200, 30}));
}

// Offset of the first scan in a well-formed file.
std::size_t sos_offset(const Bytes& b) {
  // Starts behind the two-byte start marker and takes the first FF DA pair it meets, without
  // walking segments, so it suits only files whose headers do not contain that pair. Zero means
  // none was found.
  for (std::size_t i = 2; i + 1 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xDA) return i;
  }
  return 0;
}

TEST(JpegSegments, ReadsMarkersUpToTheScan) {
  Bytes file = {0xFF, 0xD8};
  // A fill byte before the first marker, a restart marker, then a segment.
  file.insert(file.end(), {0xFF, 0xFF, 0xE0, 0x00, 0x04, 'a', 'b'});
  file.insert(file.end(), {0xFF, 0xD3});
  file.insert(file.end(), {0xFF, 0xFE, 0x00, 0x03, 'c'});
  file.insert(file.end(), {0xFF, 0xDA, 0x00, 0x02, 0x11, 0x22});
  // A segment starts at its fill byte, so the first runs from 2 to 9: one fill byte, two marker
  // bytes and a length of 4 that includes its own two bytes. The restart marker has no length and
  // ends at 11. The comment takes 5 bytes, which puts the scan at 16.
  auto scan = jpeg::jpeg_segments(file);
  ASSERT_TRUE(scan);
  ASSERT_EQ(scan->segments.size(), 3u);
  EXPECT_EQ(scan->segments[0].start, 2u);
  EXPECT_EQ(scan->segments[0].end, 9u);
  EXPECT_EQ(scan->segments[0].marker, 0xE0);
  EXPECT_EQ(scan->segments[1].marker, 0xD3);
  EXPECT_EQ(scan->segments[1].end, 11u);
  EXPECT_EQ(scan->segments[2].marker, 0xFE);
  EXPECT_EQ(scan->sos, 16u);
}

TEST(JpegSegments, MalformedStructureGivesNothing) {
  const Bytes good = base_jpeg();
  // In order: an end marker before any scan, a length of 1 that cannot cover its own two bytes, a
  // byte other than FF where a marker is due, a length of 16384 in an 8-byte file, and fill bytes
  // with no marker after them.
  const Bytes eoi_first = {0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xDA, 0x00, 0x02};
  const Bytes short_length = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xDA, 0x00, 0x02};
  const Bytes not_a_marker = {0xFF, 0xD8, 0x12, 0xE0, 0x00, 0x02, 0xFF, 0xDA, 0x00, 0x02};
  const Bytes past_end = {0xFF, 0xD8, 0xFF, 0xE1, 0x40, 0x00, 0x00, 0x00};
  const Bytes only_fill = {0xFF, 0xD8, 0xFF, 0xFF, 0xFF};
  for (const Bytes* b : {&eoi_first, &short_length, &not_a_marker, &past_end, &only_fill}) {
    EXPECT_FALSE(jpeg::jpeg_segments(*b));
    EXPECT_FALSE(jpeg::jpeg_info(*b));
    EXPECT_FALSE(jpeg::strip_jpeg_metadata(*b));
  }
  EXPECT_FALSE(jpeg::jpeg_segments(Bytes{0xFF, 0xD8, 0xFF}));
  EXPECT_TRUE(jpeg::jpeg_segments(good));
}

TEST(JpegInfo, AdobeSegmentAndComponents) {
  auto rgb = jpeg::jpeg_info(base_jpeg());
  ASSERT_TRUE(rgb);
  EXPECT_FALSE(rgb->has_adobe);
  EXPECT_EQ(rgb->components, 3);

  auto grey = jpeg::jpeg_info(testing::make_jpeg(testing::solid_image(4, 4, {9})));
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->components, 1);

  const Bytes cmyk = testing::make_cmyk_jpeg(8, 8, {0, 0, 0, 255});
  auto adobe = jpeg::jpeg_info(cmyk);
  ASSERT_TRUE(adobe);
  EXPECT_TRUE(adobe->has_adobe);
  EXPECT_EQ(adobe->components, 4);
  // Without the Adobe segment the count is still 4, so it does not depend on that segment.
  auto plain = jpeg::jpeg_info(testing::remove_jpeg_segments(cmyk, 0xEE));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->has_adobe);
  EXPECT_EQ(plain->components, 4);

  // "Adobe" must start right after the length; an APP14 of another maker
  // does not count.
  auto other =
      jpeg::jpeg_info(testing::insert_after_soi(base_jpeg(), jpeg_segment(0xEE, "xAdobe")));
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_adobe);
}

TEST(StripJpegMetadata, DropsExactlyTheMetadataSegments) {
  const Bytes base = base_jpeg();
  // One block holding APP1, APP2, APP12, APP13 and a comment; only APP2 may survive stripping.
  Bytes meta;
  for (auto seg : {jpeg_segment(0xE1, "Exif\0\0fake"), jpeg_segment(0xE2, "ICC_PROFILE"),
                   jpeg_segment(0xEC, "Ducky"), jpeg_segment(0xED, "Photoshop 3.0"),
                   jpeg_segment(0xFE, "a comment")}) {
    meta.insert(meta.end(), seg.begin(), seg.end());
  }
  const Bytes with_meta = testing::insert_after_soi(base, meta);
  auto stripped = jpeg::strip_jpeg_metadata(with_meta);
  ASSERT_TRUE(stripped);
  // The ICC profile (APP2) stays, in its place; the rest is the original.
  EXPECT_EQ(*stripped, testing::insert_after_soi(base, jpeg_segment(0xE2, "ICC_PROFILE")));
  // Scan data byte for byte.
  const std::size_t sos = sos_offset(base);
  // Removing segments shifts the front of the file, so the scan is lined up by its distance from
  // the end.
  EXPECT_TRUE(std::equal(base.begin() + sos, base.end(), stripped->end() - (base.size() - sos)));
  // Nothing to remove: nothing returned.
  EXPECT_FALSE(jpeg::strip_jpeg_metadata(base));
  // Stripping a second time finds nothing, so the first pass left no removable segment behind.
  EXPECT_FALSE(jpeg::strip_jpeg_metadata(*stripped));
}

}  // namespace
}  // namespace zv
