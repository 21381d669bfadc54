// Drives flattening on files, so run.sh can time it next to qpdf doing the
// same work.
//
//   zv-bench-flatten fixture PAGES OUT.pdf   a form: 20 text fields and 20
//                                             notes a page, with appearances
//   zv-bench-flatten flatten IN.pdf OUT.pdf  flatten fields and annotations
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_files.h"
#include "zvcore/error.h"
#include "zvcore/tools/flatten.h"

namespace {

using zv::Bytes;
using zv::bench::read_file;
using zv::bench::write_file;

// Letter pages with a heading, 20 filled text fields in one column and 20
// notes in another, every one with its own appearance stream: the shape of
// a filled and reviewed form.
void make_fixture(int pages, const std::string& path) {
  QPDF pdf;
  pdf.emptyPDF();
  auto font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  // This array gathers the fields of the whole document for the form dictionary, whereas annots
  // below starts afresh for each page.
  auto fields = QPDFObjectHandle::newArray();
  for (int p = 0; p < pages; ++p) {
    const std::string heading =
        "BT /F1 14 Tf 56 750 Td (Form page " + std::to_string(p + 1) + ") Tj ET";
    auto content = pdf.newStream(heading);
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << >> >> >>"));
    page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    page.replaceKey("/Contents", content);
    auto annots = QPDFObjectHandle::newArray();
    for (int i = 0; i < 20; ++i) {
      // Rows start at 700 and go down by 32 points to 92 for the last one. A field is 22 high,
      // which leaves a gap of 10 between rows.
      const int y = 700 - i * 32;
      // The number runs on across pages, so no two fields hold the same value: row 3 of the second
      // page gets 1 * 20 + 3 = 23.
      const std::string value = "Value " + std::to_string(p * 20 + i);
      // The appearance shows the same text that /V gets below, so what is drawn and what is stored
      // agree.
      auto ap = pdf.newStream("/Tx BMC q BT /Helv 10 Tf 2 6 Td (" + value + ") Tj ET Q EMC");
      // The box is as large as the field's /Rect, 256 - 56 = 200 wide and 22 high, so the
      // appearance is placed without scaling.
      ap.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 200 22]"));
      ap.getDict().replaceKey("/Resources", QPDFObjectHandle::parse("<< /Font << >> >>"));
      ap.getDict().getKey("/Resources").getKey("/Font").replaceKey("/Helv", font);
      // Field and widget are merged in one dictionary. It is an indirect object because it is
      // listed twice, in the page's /Annots and in the form's /Fields, and both must name the same
      // object.
      auto field = pdf.makeIndirectObject(QPDFObjectHandle::parse(
          "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /DA (/Helv 10 Tf 0 g) /Rect [56 " +
          std::to_string(y) + " 256 " + std::to_string(y + 22) + "] >>"));
      // Page and row together make the name unique, from p1f1 on. Fields sharing a full name would
      // count as one field.
      field.replaceKey("/T", QPDFObjectHandle::newUnicodeString("p" + std::to_string(p + 1) + "f" +
                                                                std::to_string(i + 1)));
      field.replaceKey("/V", QPDFObjectHandle::newUnicodeString(value));
      auto apd = QPDFObjectHandle::newDictionary();
      apd.replaceKey("/N", ap);
      field.replaceKey("/AP", apd);
      // The page holds the field through /Annots and the field points back here. That loop can be
      // written because both are indirect objects and are stored as references.
      field.replaceKey("/P", page);
      annots.appendItem(field);
      fields.appendItem(field);

      // A filled square with an outline set in by half a point, so the stroke stays inside the 20
      // by 20 box. The /Rect of the note has the same size.
      auto note_ap = pdf.newStream("1 1 0 rg 0 0 20 20 re f 0 G 0.5 w 0.5 0.5 19 19 re S");
      note_ap.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 20 20]"));
      auto note = pdf.makeIndirectObject(
          QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Text /F 4 /Name /Comment /Rect [300 " +
                                  std::to_string(y) + " 320 " + std::to_string(y + 20) + "] >>"));
      note.replaceKey("/Contents", QPDFObjectHandle::newUnicodeString("Remark on field " +
                                                                      std::to_string(i + 1)));
      auto note_apd = QPDFObjectHandle::newDictionary();
      note_apd.replaceKey("/N", note_ap);
      note.replaceKey("/AP", note_apd);
      annots.appendItem(note);
    }
    page.replaceKey("/Annots", annots);
    pdf.addPage(page, false);
  }
  // The default appearance strings call the font /Helv, so /DR has to offer it under that very
  // name.
  auto acroform = QPDFObjectHandle::parse("<< /DA (/Helv 10 Tf 0 g) /DR << /Font << >> >> >>");
  acroform.getKey("/DR").getKey("/Font").replaceKey("/Helv", font);
  acroform.replaceKey("/Fields", fields);
  pdf.getRoot().replaceKey("/AcroForm", pdf.makeIndirectObject(acroform));
  QPDFWriter w(pdf);
  // The memory target must be chosen before write, and the buffer can be fetched only afterwards.
  // The file then goes out through write_file, like the flattened result.
  w.setOutputMemory();
  // Each page brings 40 small annotation dictionaries, and object streams let them be compressed
  // together.
  w.setObjectStreamMode(qpdf_o_generate);
  w.write();
  auto buf = w.getBufferSharedPointer();
  write_file(path, Bytes(buf->getBuffer(), buf->getBuffer() + buf->getSize()));
}

int usage() {
  std::fprintf(stderr,
               "usage: zv-bench-flatten fixture PAGES OUT.pdf\n"
               "       zv-bench-flatten flatten IN.pdf OUT.pdf\n");
  return 2;
}

}  // namespace

// Bad arguments return 2, anything that fails while working returns 1. Numbers that stoi cannot
// parse throw and so count as the latter.
int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "fixture") {
      make_fixture(std::stoi(args[1]), args[2]);
      return 0;
    }
    if (args.size() == 3 && args[0] == "flatten") {
      auto report = zv::flatten::flatten(read_file(args[1]), true, true);
      if (!report) {
        std::fprintf(stderr, "%s\n", zv::error::fmt(report.error()).c_str());
        return 1;
      }
      // The counts are printed after the file is written, so seeing them means that the output was
      // saved.
      write_file(args[2], report->bytes);
      std::printf("%u fields, %u annotations flattened\n", report->fields_flattened,
                  report->annotations_flattened);
      return 0;
    }
    return usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
