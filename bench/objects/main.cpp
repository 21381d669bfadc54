// Runs the core operations on documents with one huge object (an array of a
// million numbers in a page, in the catalog or as a page's /MediaBox, or a
// page with 200,000 annotation dictionaries written into its /Annots), so
// run.sh can time them and their memory.
//
//   zv-bench-objects fixture KIND OUT.pdf   KIND: page-array, catalog-array,
//                                           media-box, direct-annotations
//   zv-bench-objects OP IN.pdf              OP: merge, split, count, remove,
//                                           sanitize, bookmarks, compact,
//                                           compress, info
#include <cstdio>
#include <string>
#include <vector>

#include "bench_files.h"
#include "zvcore/error.h"
#include "zvcore/tools/bookmarks.h"
#include "zvcore/tools/compress_images.h"
#include "zvcore/tools/merge.h"
#include "zvcore/tools/optimize.h"
#include "zvcore/tools/pdf_info.h"
#include "zvcore/tools/remove_annotations.h"
#include "zvcore/tools/sanitize.h"
#include "zvcore/tools/split_by_size.h"
#include "zvtest/pdf_fixtures.h"

namespace {

using zv::Bytes;
using zv::bench::read_file;
using zv::bench::write_file;

// Gives the array as PDF text, so numbers(3) is "[0 1 2 ]"; the space before the bracket is
// harmless in PDF. Values wrap at 100000, so an entry takes at most five digits and a space, which
// the reserve of 6 per entry covers without regrowth.
std::string numbers(long count) {
  std::string out = "[";
  out.reserve(static_cast<std::size_t>(count) * 6 + 2);
  for (long i = 0; i < count; ++i) out += std::to_string(i % 100000) + " ";
  out += "]";
  return out;
}

// Written by hand, as the object model would parse the huge object to write it.
void make_fixture(const std::string& kind, const std::string& path) {
  // These defaults describe an ordinary one-page file. Each kind below replaces or extends just
  // one of them, so a difference in timing comes from where the huge object sits.
  std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  std::string page_extra;
  std::string media_box = "[0 0 612 792]";
  if (kind == "page-array") {
    page_extra = " /Foo " + numbers(1'000'000);
  } else if (kind == "catalog-array") {
    catalog = "<< /Type /Catalog /Pages 2 0 R /Foo " + numbers(1'000'000) + " >>";
  } else if (kind == "media-box") {
    // substr(1) drops the opening bracket of the generated array, so its numbers continue this one
    // and its closing bracket ends both. The box thus begins with four usual numbers and runs on
    // for a million more.
    media_box = "[0 0 612 792 " + numbers(1'000'000).substr(1);
  } else if (kind == "direct-annotations") {
    page_extra = " /Annots [";
    // The dictionaries are written straight into the array, not as references, so the page object
    // itself carries all 200,000. The left edge runs from 0 to 499 and then starts again.
    for (int i = 0; i < 200'000; ++i) {
      page_extra += "<< /Type /Annot /Subtype /Text /Rect [" + std::to_string(i % 500) + " 10 " +
                    std::to_string(i % 500 + 10) + " 20] /Contents (note) >>";
    }
    page_extra += "]";
  } else {
    // An unknown kind stops here, before anything is written, and main turns the exception into
    // status 1.
    throw std::runtime_error("unknown fixture " + kind);
  }
  const std::string content = "BT /F1 12 Tf 72 720 Td (Page) Tj ET";
  // The position in this list decides the object number: index 0 becomes object 1, index 3 becomes
  // object 4. The references in the texts, such as 4 0 R for the contents, rely on that, so a new
  // object belongs at the end.
  const std::vector<std::string> objects = {
      catalog,
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox " + media_box +
          " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R" + page_extra + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  zv::testing::RawPdf raw;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    raw.object(static_cast<std::uint32_t>(i + 1), objects[i]);
  }
  write_file(path, raw.build());
}

// Works for each result type that tests false on failure and has an error. The value of a
// successful result is dropped, as only the work up to here is of interest.
template <class R>
int finish(const R& result) {
  if (!result) {
    std::printf("%s\n", zv::error::fmt(result.error()).c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: zv-bench-objects fixture KIND OUT.pdf\n"
               "       zv-bench-objects OP IN.pdf\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "fixture") {
      make_fixture(args[1], args[2]);
      return 0;
    }
    // Past the fixture branch, an operation takes exactly one file.
    if (args.size() != 2) return usage();
    const std::string& op = args[0];
    // The file is read before the operation is looked up, so an unreadable file ends with status 1
    // even when the operation is unknown too.
    const Bytes pdf = read_file(args[1]);
    // The same document goes in twice, so the merge meets the huge object in both inputs. The list
    // holds its own copies of pdf, which count towards the memory measured.
    if (op == "merge") return finish(zv::merge::merge(std::vector<Bytes>{pdf, pdf}));
    // The fixtures have a single page, so there is no page boundary at which this limit could
    // divide them.
    if (op == "split") return finish(zv::split_by_size::split_by_size(pdf, 1'000'000));
    if (op == "count") return finish(zv::remove_annotations::count_annotation_groups(pdf));
    if (op == "remove") {
      return finish(zv::remove_annotations::remove_annotations(pdf, {.comments = true}));
    }
    if (op == "sanitize") return finish(zv::sanitize::sanitize(pdf, {}));
    if (op == "bookmarks") {
      // The span below points at this one bookmark without copying it, so it has to stay alive
      // during the call.
      const zv::NewBookmark mark{.title = "One", .page = 1};
      return finish(zv::bookmarks::add_bookmarks(pdf, std::span(&mark, 1)));
    }
    if (op == "compact") return finish(zv::optimize::optimize(pdf));
    if (op == "compress") return finish(zv::compress_images::compress_images(pdf, 150, 80));
    if (op == "info") return finish(zv::pdf_info::pdf_info(pdf));
    return usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
