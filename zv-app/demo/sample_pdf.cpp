// Writes a sample PDF: letter pages of text in Helvetica, with uncompressed
// content streams and one image-free drawing per page.
//   zv-sample-pdf OUT.pdf [PAGES] [TITLE]
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

constexpr const char* kWords[] = {"pages", "merge",    "folder", "compress", "output",  "text",
                                  "image", "never",    "writes", "over",     "an",      "existing",
                                  "file",  "numbered", "name",   "the",      "command", "line",
                                  "runs",  "without",  "window", "and",      "exits",   "with"};

std::string page_content(int page, int pages, const std::string& title) {
  std::string s = "0.2 0.4 0.8 RG 2 w 72 740 m 540 740 l S\n";
  s += "BT /F1 20 Tf 72 750 Td (" + title + " - page " + std::to_string(page) + " of " +
       std::to_string(pages) + ") Tj ET\n";
  // TL sets the leading by which each T* moves down: the 44 lines run from y 712 to 712 - 43 * 14
  // = 110, just above the rectangle, whose top is at 60 + 40 = 100.
  s += "BT /F1 11 Tf 14 TL 72 712 Td\n";
  // Seeding from the page number alone gives a page the same words on every run. The unsigned
  // arithmetic may wrap, which is well defined.
  unsigned seed = static_cast<unsigned>(page) * 2654435761u;
  for (int line = 0; line < 44; ++line) {
    std::string text;
    for (int w = 0; w < 12; ++w) {
      seed = seed * 1103515245u + 12345u;
      if (w > 0) text += ' ';
      // The low bits of such a generator repeat quickly, so the index comes from the higher ones:
      // 50 % 24 = 2 picks "folder".
      text += kWords[(seed >> 16) % (sizeof kWords / sizeof kWords[0])];
    }
    s += "(" + text + ") Tj T*\n";
  }
  s += "ET\n";
  s += "0.9 0.3 0.2 rg 460 60 80 40 re f\n";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zv-sample-pdf OUT.pdf [PAGES] [TITLE]\n");
    return 2;
  }
  // atoi gives 0 for text that is no number, and the loop then adds no page.
  const int pages = argc > 2 ? std::atoi(argv[2]) : 6;
  const std::string title = argc > 3 ? argv[3] : "Zorvia sample";
  try {
    QPDF pdf;
    pdf.emptyPDF();
    // One indirect font object serves all pages, each of which refers to it.
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    QPDFPageDocumentHelper helper(pdf);
    for (int i = 1; i <= pages; ++i) {
      QPDFObjectHandle page = QPDFObjectHandle::parse(
          "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << >> >> >>");
      page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
      page.replaceKey("/Contents",
                      QPDFObjectHandle::newStream(&pdf, page_content(i, pages, title)));
      helper.addPage(pdf.makeIndirectObject(page), false);
    }
    QPDFWriter writer(pdf, argv[1]);
    writer.setCompressStreams(false);
    writer.setObjectStreamMode(qpdf_o_disable);
    // A fixed document ID, with the fixed seeds, keeps the output the same for the same arguments.
    writer.setStaticID(true);
    writer.write();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zv-sample-pdf: %s\n", e.what());
    return 1;
  }
  return 0;
}
