#include <gtest/gtest.h>

#include <algorithm>

#include <qpdf/QPDFWriter.hh>

#include "zvcore/doc.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::RawPdf;

PdfDocument load(const Bytes& bytes) {
  auto doc = doc::load_document(bytes);
  EXPECT_TRUE(doc) << error::fmt(doc.error());
  return std::move(*doc);
}

TEST(PruneUnreachable, RemovesOrphansAndKeepsWhatTheTrailerReaches) {
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
             "/Resources << /Font << /F1 5 0 R >> >> >>");
  // Reached only through a stream's dictionary.
  raw.stream(4, "/Extra 6 0 R", "BT ET");
  raw.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  raw.object(6, "[7 0 R]");
  raw.object(7, "(kept)");
  raw.object(8, "<< /Info 9 0 R >>");  // reached through the trailer below
  raw.object(9, "(info)");
  // Orphans: one alone, a cycle, one that refers to a kept object, a stream.
  raw.object(10, "(orphan)");
  raw.object(11, "[12 0 R]");
  raw.object(12, "<< /Back 11 0 R >>");
  raw.object(13, "<< /Page 3 0 R >>");
  raw.stream(14, "", "orphan data");
  raw.trailer("/Info 8 0 R");
  auto doc = load(raw.build());

  const auto removed = doc::prune_unreachable(doc);
  EXPECT_EQ(removed, (std::vector<ObjectRef>{{10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}}));
  for (std::uint32_t n = 1; n <= 9; ++n) EXPECT_TRUE(doc::lookup(doc, {n, 0})) << n;
  for (const auto& ref : removed) EXPECT_FALSE(doc::lookup(doc, ref)) << ref.number;
  // A second pass has nothing left to remove.
  EXPECT_TRUE(doc::prune_unreachable(doc).empty());

  auto saved = doc::save_document(doc);
  ASSERT_TRUE(saved);
  testing::expect_valid_pdf(*saved, 1);
}

// Objects stored in an object stream: the stream itself is reached by
// nothing, so it goes, but the objects it holds that stay must survive.
TEST(PruneUnreachable, KeepsObjectsOfARemovedObjectStream) {
  Bytes input;
  {
    QPDF pdf;
    pdf.emptyPDF();
    pdf.addPage(pdf.makeIndirectObject(QPDFObjectHandle::parse(
                    "<< /Type /Page /MediaBox [0 0 100 100] /Kept (yes) >>")),
                false);
    // Reached through the trailer when written, so that it is stored.
    pdf.getTrailer().replaceKey(
        "/Extra", pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Orphan (soon) >>")));
    QPDFWriter w(pdf);
    w.setOutputMemory();
    w.setObjectStreamMode(qpdf_o_generate);
    input = doc::write_to_bytes(w);
  }
  auto doc = load(input);
  const ObjectRef orphan = ObjectRef::of(doc.trailer().getKey("/Extra"));
  doc.trailer().removeKey("/Extra");

  const auto removed = doc::prune_unreachable(doc);
  EXPECT_NE(std::find(removed.begin(), removed.end(), orphan), removed.end());
  // The object stream and the cross-reference stream went as well.
  EXPECT_GE(removed.size(), 3u);
  auto pages = doc::get_pages_or_err(doc);
  ASSERT_TRUE(pages);
  auto page = doc::lookup(doc, pages->front());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->getKey("/Kept").getStringValue(), "yes");

  auto saved = doc::save_document(doc);
  ASSERT_TRUE(saved);
  testing::expect_valid_pdf(*saved, 1);
}

}  // namespace
}  // namespace zv
