/*
 * Checks the two steps on which page assembly rests: starting an empty target document with a
 * requested version, and copying an object graph into it from another open document. A predicate
 * tells the copier which objects must stay behind, and finish is called after copy, before the
 * result is hung into the target's catalog. Saving and reopening the target then shows whether the
 * stream data came along.
 */
#include "zvcore/assembly/page_assembly.h"
#include "zvcore/doc.h"

#include <gtest/gtest.h>

#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::RawPdf;

TEST(PageAssembly, NewDocumentKeepsAPlainVersion) {
  struct Case {
    const char* asked;
    const char* version;
    const char* header;  // after the save convention
  };
  // Saving raises the header to at least 1.5, so a 1.3 document still reports 1.3 but is written
  // as %PDF-1.5. A request with anything after the number is not taken over and falls back to 1.5.
  const Case cases[] = {{"1.7", "1.7", "%PDF-1.7"},
                        {"2.0", "2.0", "%PDF-2.0"},
                        {"1.3", "1.3", "%PDF-1.5"},
                        {"1.7\n0 obj", "1.5", "%PDF-1.5"}};
  for (const auto& [asked, version, header] : cases) {
    auto doc = page_assembly::new_document(asked);
    ASSERT_TRUE(doc) << error::fmt(doc.error());
    EXPECT_EQ(doc->version(), version);
    auto saved = doc::save_document(*doc);
    ASSERT_TRUE(saved);
    EXPECT_EQ(std::string(saved->begin(), saved->begin() + 8), header);
  }
}

TEST(PageAssembly, CopierSharesObjectsAndCutsWhatItMayNotCopy) {
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  // One object holds the difficult cases: object 5 is referenced twice, 99 does not exist, 3 is a
  // page, and /Self points back to the object itself.
  raw.object(4, "<< /A 5 0 R /B [5 0 R 99 0 R 3 0 R] /Gone 99 0 R /Page 3 0 R /Self 4 0 R >>");
  raw.stream(5, "/Filter /ASCIIHexDecode", "68656C6C6F>");
  const Bytes bytes = raw.build();
  auto source = doc::load_document(bytes);
  ASSERT_TRUE(source);
  auto target = page_assembly::new_document("1.7");
  ASSERT_TRUE(target);

  // True means the object is cut, so no page is pulled in through a reference.
  page_assembly::ObjectCopier copier(source->pdf(), target->pdf(), [](QPDFObjectHandle object) {
    return page_assembly::has_type(object, {"Page"});
  });
  QPDFObjectHandle copy = copier.copy(source->pdf().getObject(4, 0));
  copier.finish();
  page_assembly::catalog(*target).replaceKey("/Copy", copy);

  EXPECT_EQ(copy.getOwningQPDF(), &target->pdf());
  EXPECT_EQ(copy.getKey("/A").getObjGen(), copy.getKey("/B").getArrayItem(0).getObjGen());
  // The cycle must end at the copy already made; following it again would never stop.
  EXPECT_EQ(copy.getKey("/Self").getObjGen(), copy.getObjGen());
  // A dictionary entry with a null value counts as absent, so it can go. Removing an array item
  // would shift the ones after it.
  EXPECT_FALSE(copy.hasKey("/Gone"));
  EXPECT_FALSE(copy.hasKey("/Page"));
  // Array items keep their places as null.
  EXPECT_EQ(copy.getKey("/B").getArrayNItems(), 3);
  EXPECT_TRUE(copy.getKey("/B").getArrayItem(1).isNull());
  EXPECT_TRUE(copy.getKey("/B").getArrayItem(2).isNull());

  // The stream arrives with its filter and its data when the target is saved.
  auto saved = doc::save_document(*target);
  ASSERT_TRUE(saved) << error::fmt(saved.error());
  auto q = testing::open_pdf(*saved);
  auto stream = q->getRoot().getKey("/Copy").getKey("/A");
  EXPECT_TRUE(stream.getDict().getKey("/Filter").isNameAndEquals("/ASCIIHexDecode"));
  // Decoding turns the hex digits 68656C6C6F back into hello.
  auto data = stream.getStreamData(qpdf_dl_generalized);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
            "hello");
}

}  // namespace
}  // namespace zv
