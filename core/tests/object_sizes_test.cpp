/*
 * Checks the limit on how many values one PDF object may hold, from both sides. Builders put a
 * too-large array or annotation list in different places of a document, and every operation in a
 * table runs on each such document; error_of reduces their differing results to a CoreError, so
 * one loop can compare kind, cause and limit. A second test takes documents within the limit
 * through merging and annotation counting, and a third pins down what counts as a value.
 */
#include "zvcore/doc/object_sizes.h"

#include <gtest/gtest.h>
#include <qpdf/QPDFWriter.hh>

#include <functional>
#include <string>

#include "zvcore/annotate.h"
#include "zvcore/doc.h"
#include "zvcore/tools/bookmarks.h"
#include "zvcore/tools/compress_images.h"
#include "zvcore/tools/extract_text.h"
#include "zvcore/tools/merge.h"
#include "zvcore/tools/optimize.h"
#include "zvcore/tools/pdf_info.h"
#include "zvcore/tools/remove_annotations.h"
#include "zvcore/tools/rotate.h"
#include "zvcore/tools/sanitize.h"
#include "zvcore/tools/split_by_size.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::RawPage;

// An array of exactly `values` values: itself and values - 1 numbers.
std::string array_of(std::uint64_t values) {
  // array_of(5) gives "[7 7 7 7 ]": four numbers, and the array itself is the fifth value. Since
  // the array always counts, values has to be at least 1.
  std::string out = "[";
  out.reserve(static_cast<std::size_t>(values) * 2 + 2);
  for (std::uint64_t i = 1; i < values; ++i) {
    out += (i % 10 == 0) ? "10 " : "7 ";
  }
  out += "]";
  return out;
}

// The smallest count that has to be refused; an object of exactly kMaxObjectValues is still
// allowed.
constexpr std::uint64_t kOver = doc::kMaxObjectValues + 1;

Bytes page_with(const std::string& extra) {
  return testing::raw_pages({RawPage("BT /F1 12 Tf 72 720 Td (kept) Tj ET", extra)}).build();
}

// A page whose /Annots holds `count` note dictionaries written into it.
Bytes direct_annotations(std::uint64_t count) {
  std::string annots = "/Annots [";
  for (std::uint64_t i = 0; i < count; ++i) {
    // Each note counts as 13 values: the dictionary, four keys, two names, the array with its four
    // numbers, and the string. A quarter of the limit in notes thus comes to more than three times
    // the limit, all inside the one page object.
    annots += "<< /Type /Annot /Subtype /Text /Rect [10 10 20 20] /Contents (n) >>";
  }
  annots += "]";
  return page_with(annots);
}

// The same document written with object streams and a cross-reference
// stream: the big object is then stored compressed inside an object stream.
Bytes in_object_stream(const Bytes& pdf) {
  QPDF q;
  // qpdf reads from the caller's memory without copying it, so pdf has to outlive q.
  q.processMemoryFile("fixture", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  QPDFWriter w(q);
  w.setOutputMemory();
  w.setObjectStreamMode(qpdf_o_generate);
  w.setCompressStreams(true);
  w.write();
  auto buffer = w.getBufferSharedPointer();
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

// build is a function and not finished bytes, so each big document is made when its turn comes and
// freed before the next one.
struct Shape {
  const char* name;
  std::function<Bytes()> build;
};

// Documents whose one object holds more values than the object model can be
// given: every shape in which a big array or a page of annotations is met.
const std::vector<Shape>& oversized_shapes() {
  // For the long media box, substr(1) drops the bracket that array_of opens with. The box then
  // starts with four usable numbers and runs on to kOver + 4 values.
  static const std::vector<Shape> shapes = {
      {"array in the page", [] { return page_with("/Foo " + array_of(kOver)); }},
      {"array in the catalog",
       [] { return testing::raw_pages({RawPage()}, "/Foo " + array_of(kOver)).build(); }},
      {"long media box",
       [] { return page_with("/MediaBox [0 0 612 792 " + array_of(kOver).substr(1)); }},
      {"annotations written into the page",
       [] { return direct_annotations(doc::kMaxObjectValues / 4); }},
      {"indirect array",
       [] {
         // The page holds just the reference 4 0 R, which is one value, so the object over the
         // limit is the one pointed to and not the page.
         auto raw = testing::raw_pages({RawPage("", "/Foo 4 0 R")});
         raw.object(4, array_of(kOver));
         return raw.build();
       }},
      {"array in an object stream",
       [] {
         auto raw = testing::raw_pages({RawPage("", "/Foo 4 0 R")});
         raw.object(4, array_of(kOver));
         return in_object_stream(raw.build());
       }},
  };
  return shapes;
}

struct Operation {
  const char* name;
  std::function<CoreError(const Bytes&)> run;
};

template <class R>
CoreError error_of(const R& result) {
  // Success is turned into a Parse error, which cannot pass for LimitExceeded, so an operation
  // that lets a document through fails the test with this message.
  if (result) return CoreError::parse("the operation gave a result");
  return result.error();
}

const std::vector<Operation>& operations() {
  static const std::vector<Operation> ops = {
      {"load", [](const Bytes& b) { return error_of(doc::load_document(b)); }},
      {"merge",
       [](const Bytes& b) {
         return error_of(merge::merge(std::vector<Bytes>{testing::simple_pdf(1), b}));
       }},
      {"split", [](const Bytes& b) { return error_of(split_by_size::split_by_size(b, 100'000)); }},
      {"count annotations",
       [](const Bytes& b) { return error_of(remove_annotations::count_annotation_groups(b)); }},
      {"remove annotations",
       [](const Bytes& b) {
         return error_of(remove_annotations::remove_annotations(b, {.comments = true}));
       }},
      {"list annotations", [](const Bytes& b) { return error_of(annotate::list_annotations(b)); }},
      {"sanitize", [](const Bytes& b) { return error_of(sanitize::sanitize(b, {})); }},
      {"sanitize scan", [](const Bytes& b) { return error_of(sanitize::inspect(b)); }},
      {"bookmarks",
       [](const Bytes& b) {
         const NewBookmark mark{.title = "One", .page = 1};
         return error_of(bookmarks::add_bookmarks(b, std::span(&mark, 1)));
       }},
      {"compact", [](const Bytes& b) { return error_of(optimize::optimize(b)); }},
      {"compact a file",
       [](const Bytes& b) { return error_of(optimize::optimize_file(testing::write_temp(b))); }},
      {"recompress images",
       [](const Bytes& b) { return error_of(compress_images::compress_images(b, 150, 80)); }},
      {"information", [](const Bytes& b) { return error_of(pdf_info::pdf_info(b)); }},
      {"rotate", [](const Bytes& b) { return error_of(rotate::rotate_pages(b, 90, {})); }},
      {"extract text", [](const Bytes& b) { return error_of(extract_text::extract_text(b)); }},
  };
  return ops;
}

TEST(OversizedObjects, EveryOperationRefusesThemAsTooLarge) {
  for (const Shape& shape : oversized_shapes()) {
    // Built once per shape and shared by all operations. The checks below are EXPECT, so one
    // failing pair does not hide the others.
    const Bytes pdf = shape.build();
    for (const Operation& op : operations()) {
      const CoreError e = op.run(pdf);
      EXPECT_EQ(e.kind, CoreErrorKind::LimitExceeded)
          << shape.name << " / " << op.name << ": " << e.message;
      EXPECT_EQ(e.cause, CoreErrorCause::LargeObject) << shape.name << " / " << op.name;
      EXPECT_EQ(e.limit, doc::kMaxObjectValues) << shape.name << " / " << op.name;
    }
  }
}

// What stays below the limit works as before: an object of exactly as many
// values as allowed, a large stream (its data are no values), a long string
// (one value however long) and a page of many annotations by reference.
TEST(OversizedObjects, LargeButCountableObjectsStillWork) {
  std::string content;
  for (int i = 0; i < 100'000; ++i) content += "0 0 m 1 1 l S\n";
  auto refs = testing::raw_pages({RawPage("", "/Annots 4 0 R")});
  std::string list = "[";
  // All references name the same object 5 and each is one value, so the list comes to 100,001
  // values with its array.
  for (std::uint32_t i = 0; i < 100'000; ++i) list += "5 0 R ";
  refs.object(4, list + "]");
  refs.object(5, "<< /Type /Annot /Subtype /Text /Rect [10 10 20 20] >>");
  auto at_limit = testing::raw_pages({RawPage("", "/Foo 4 0 R")});
  at_limit.object(4, array_of(doc::kMaxObjectValues));
  const std::pair<const char*, Bytes> cases[] = {
      {"array at the limit", at_limit.build()},
      {"array at the limit in an object stream", in_object_stream(at_limit.build())},
      {"long content stream", testing::raw_pages({RawPage(content)}).build()},
      {"long string", page_with("/Foo (" + std::string(3'000'000, 'x') + ")")},
      {"many annotations by reference", refs.build()},
  };
  for (const auto& [name, pdf] : cases) {
    auto merged = merge::merge(std::vector<Bytes>{pdf, testing::simple_pdf(1)});
    ASSERT_TRUE(merged) << name << ": " << merged.error().message;
    EXPECT_EQ(testing::pdfinfo_pages(*merged), 2) << name;
    auto counts = remove_annotations::count_annotation_groups(pdf);
    ASSERT_TRUE(counts) << name << ": " << counts.error().message;
  }
}

TEST(OversizedObjects, CountsValuesAsTheyAreWritten) {
  // The object header and endobj are no values, so the first case is the array and its four items.
  // The nested dictionaries make 7: two dictionaries, three keys, a number and an empty array. In
  // the case with /a/b/c/ the last slash is an empty name and counts, while the numbers after the
  // percent sign are a comment and do not.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"12 0 obj [1 2 /N (s)] endobj", 5},
      // A reference is one value; its numbers are not two more.
      {"[4 0 R 5 0 R]", 3},
      {"<< /A 1 /B << /C [] >> >>", 7},
      // Strings end at their balancing parenthesis, whatever they hold.
      {"[(a \\) (b) endobj) <414243> (stream)]", 4},
      {"[/a/b/c/] % 1 2 3 endobj\n", 5},
      // A stream's data are not read.
      {"<< /Length 9 >> stream\n1 2 3 4 5", 3},
  };
  for (const auto& [text, values] : cases) {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(doc::count_object_values(bytes, 1000).values, values) << text;
  }
}

}  // namespace
}  // namespace zv
