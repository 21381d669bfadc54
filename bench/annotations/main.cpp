// Drives the annotation group counts, annotation removal and the flatten
// scan on files, so run.sh can time them and their memory next to qpdf.
//
//   zv-bench-annotations fixture ENTRIES KEYS OUT.pdf   one page whose /Annots
//                                   lists one note of KEYS keys ENTRIES times
//   zv-bench-annotations count IN.pdf          the group counts
//   zv-bench-annotations remove IN.pdf OUT.pdf remove the comments
//   zv-bench-annotations scan IN.pdf           the flatten scan
#include <cstdio>
#include <string>
#include <vector>

#include "bench_files.h"
#include "zvcore/error.h"
#include "zvcore/tools/flatten.h"
#include "zvcore/tools/remove_annotations.h"
#include "zvtest/pdf_fixtures.h"

namespace {

using zv::Bytes;
using zv::bench::read_file;
using zv::bench::write_file;

// Written by hand: the point is one object named over and over, which a
// writer of the object model would keep as it is anyway.
void make_fixture(long entries, int keys, const std::string& path) {
  std::string note = "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note)";
  for (int k = 0; k < keys - 4; ++k) note += " /K" + std::to_string(k) + " " + std::to_string(k);
  note += " >>";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots 4 0 R >>",
      "",
      note,
  };
  std::string& annots = objects[3];
  annots.reserve(static_cast<std::size_t>(entries) * 6 + 2);
  annots = "[";
  for (long i = 0; i < entries; ++i) annots += i == 0 ? "5 0 R" : " 5 0 R";
  annots += "]";
  zv::testing::RawPdf raw;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    raw.object(static_cast<std::uint32_t>(i + 1), objects[i]);
  }
  write_file(path, raw.build());
}

int report(const zv::CoreError& e) {
  std::fprintf(stderr, "%s\n", zv::error::fmt(e).c_str());
  return 1;
}

int usage() {
  std::fprintf(stderr,
               "usage: zv-bench-annotations fixture ENTRIES KEYS OUT.pdf\n"
               "       zv-bench-annotations count IN.pdf\n"
               "       zv-bench-annotations remove IN.pdf OUT.pdf\n"
               "       zv-bench-annotations scan IN.pdf\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "fixture") {
      make_fixture(std::stol(args[1]), std::stoi(args[2]), args[3]);
      return 0;
    }
    if (args.size() == 2 && args[0] == "count") {
      auto counts = zv::remove_annotations::count_annotation_groups(read_file(args[1]));
      if (!counts) return report(counts.error());
      std::printf("%u comments, %u in all\n", counts->comments, counts->total);
      return 0;
    }
    if (args.size() == 3 && args[0] == "remove") {
      auto out = zv::remove_annotations::remove_annotations(read_file(args[1]), {.comments = true});
      if (!out) return report(out.error());
      write_file(args[2], *out);
      return 0;
    }
    if (args.size() == 2 && args[0] == "scan") {
      auto scan = zv::flatten::scan_flatten(read_file(args[1]));
      if (!scan) return report(scan.error());
      std::printf("%u annotations\n", scan->annotations);
      return 0;
    }
    return usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
