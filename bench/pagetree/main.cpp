// Drives merge and split by size on files, so run.sh can time them next to
// qpdf doing the same work.
//
//   zv-bench-pagetree fixture PAGES OUT.pdf      a text document with links
//   zv-bench-pagetree merge OUT.pdf IN.pdf...    merge the inputs
//   zv-bench-pagetree split IN.pdf MAX_BYTES DIR split, writing DIR/part-N.pdf
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_files.h"
#include "zvcore/error.h"
#include "zvcore/tools/merge.h"
#include "zvcore/tools/split_by_size.h"

namespace {

using zv::Bytes;
using zv::bench::read_file;
using zv::bench::write_file;

// Forty lines of pseudo-random words per page, one shared font, and a link
// from every page to the next: the shape of an ordinary long report.
void make_fixture(int pages, const std::string& path) {
  static const char* words[] = {"lorem", "ipsum", "dolor",  "sit",     "amet",  "page",
                                "tree",  "merge", "report", "figures", "table", "result",
                                "value", "index", "zorvia", "chapter", "note",  "section"};
  QPDF pdf;
  pdf.emptyPDF();
  auto font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  // A fixed start value makes the text depend on nothing but the page count.
  std::uint32_t seed = 7;
  std::vector<QPDFObjectHandle> made;
  for (int p = 0; p < pages; ++p) {
    std::string content = "BT /F1 10 Tf 12 TL 56 770 Td\n";
    for (int line = 0; line < 40; ++line) {
      content += "(";
      for (int w = 0; w < 10; ++w) {
        // The unsigned product is meant to wrap at 32 bits. The low bits of such a generator
        // repeat quickly, so the word is picked from the upper 16. From 7 the seed becomes
        // 3429651764, its upper half is 52332, and 52332 % 18 = 6 picks "tree".
        seed = seed * 1103515245u + 12345u;
        content += words[(seed >> 16) % (sizeof words / sizeof *words)];
        content += ' ';
      }
      // T* moves down by the 12 points set with TL, so the 40 lines run from 770 to 302.
      content += "page " + std::to_string(p + 1) + ") Tj T*\n";
    }
    content += "ET\n";
    auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
    auto res = QPDFObjectHandle::parse("<< /Font << >> >>");
    res.getKey("/Font").replaceKey("/F1", font);
    page.replaceKey("/Resources", res);
    page.replaceKey("/Contents", pdf.newStream(content));
    // Pages are collected first and linked in a second loop, as a link needs the object of the
    // following page, which does not exist yet at this point.
    made.push_back(pdf.makeIndirectObject(page));
  }
  for (int p = 0; p < pages; ++p) {
    auto link = QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Link /Rect [500 20 590 40] /Border [0 0 0] >>");
    // The remainder sends the last page back to the first: with three pages the links go 0 to 1, 1
    // to 2 and 2 to 0. A single page links to itself, and with no pages the loop is not entered,
    // so nothing is divided by zero.
    link.replaceKey("/Dest",
                    QPDFObjectHandle::newArray({made[static_cast<std::size_t>((p + 1) % pages)],
                                                QPDFObjectHandle::newName("/Fit")}));
    made[static_cast<std::size_t>(p)].replaceKey(
        "/Annots", QPDFObjectHandle::newArray({pdf.makeIndirectObject(link)}));
    pdf.addPage(made[static_cast<std::size_t>(p)], false);
  }
  QPDFWriter w(pdf, path.c_str());
  w.setObjectStreamMode(qpdf_o_generate);
  // A static ID replaces the one that qpdf would otherwise derive afresh for each run, so it does
  // not make two fixtures of the same size differ.
  w.setStaticID(true);
  w.write();
}

int run(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "fixture" && argc == 4) {
    make_fixture(std::atoi(argv[2]), argv[3]);
    return 0;
  }
  // The output comes first so that any number of inputs can follow. They are all loaded before the
  // merge starts, so their full size is part of the memory used.
  if (cmd == "merge" && argc >= 5) {
    std::vector<Bytes> inputs;
    for (int i = 3; i < argc; ++i) inputs.push_back(read_file(argv[i]));
    auto out = zv::merge::merge(inputs);
    if (!out) {
      std::cerr << zv::error::fmt(out.error()) << "\n";
      return 1;
    }
    write_file(argv[2], *out);
    return 0;
  }
  if (cmd == "split" && argc == 5) {
    const Bytes input = read_file(argv[2]);
    auto result = zv::split_by_size::split_by_size(input, std::strtoull(argv[3], nullptr, 10));
    if (!result) {
      std::cerr << zv::error::fmt(result.error()) << "\n";
      return 1;
    }
    // The directory is made after the split has succeeded, so a failed one leaves nothing behind.
    std::filesystem::create_directories(argv[4]);
    std::uint32_t longest = 0;
    for (std::size_t i = 0; i < result->parts.size(); ++i) {
      const auto& part = result->parts[i];
      // last_page belongs to the part, hence the + 1: a part from page 3 to page 7 has 5 pages.
      longest = std::max(longest, part.last_page - part.first_page + 1);
      write_file(std::string(argv[4]) + "/part-" + std::to_string(i + 1) + ".pdf", part.bytes);
    }
    std::cout << "parts " << result->parts.size() << " longest " << longest << "\n";
    return 0;
  }
  std::cerr << "usage: zv-bench-pagetree fixture PAGES OUT | merge OUT IN... | split IN MAX DIR\n";
  return 2;
}

}  // namespace

// Exceptions from reading, writing or qpdf end here with status 1, the same as errors that the
// tools return. Wrong arguments give 2 from run.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
