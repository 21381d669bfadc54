/*
 * Makes PDF files in memory for tests and measures PDFs that come back from the code under test.
 * One builder works through qpdf's object model and writer, while the other joins object text by
 * hand, so odd structures reach the reader as written. The checks either reopen the bytes with
 * qpdf or save them through write_temp and run a command line tool through run_command, whose
 * output they parse. Rendering follows the second path: pdftoppm writes a PPM file, read_pdftoppm
 * loads it into a Raster, and render_gray reduces that to one byte per pixel. Page numbers taken
 * by the checks start at 1, while the builders index pages from 0.
 */
#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace zv::testing {
namespace {

// Gives PDF array source, so Box{0, 0, 200, 100} becomes "[0 0 200 100]". The default stream
// format applies, which keeps six significant digits of a fractional value.
std::string box_source(const Box& b) {
  std::ostringstream s;
  s << "[" << b[0] << " " << b[1] << " " << b[2] << " " << b[3] << "]";
  return s.str();
}

// The caller must have chosen memory output with setOutputMemory() first, and the buffer can be
// fetched only after write(). The bytes are copied out because the buffer belongs to the shared
// pointer, which ends with this call.
Bytes writer_bytes(QPDFWriter& w) {
  w.write();
  auto buf = w.getBufferSharedPointer();
  return Bytes(buf->getBuffer(), buf->getBuffer() + buf->getSize());
}

// The directory is made on the first call and shared by later ones. As a function-local static it
// lives until the process exits, so paths handed out by write_temp do not depend on the scope of a
// single test.
std::filesystem::path temp_root() {
  static const TempDir root;
  return root.path();
}

}  // namespace

// Copies byte for byte, embedded zero bytes included, since it goes by the string's length and not
// by a terminator.
Bytes to_bytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Call order is page order: build() numbers the pages by their position in this list.
PdfBuilder& PdfBuilder::page(PageShape shape) {
  pages_.push_back(std::move(shape));
  return *this;
}

// Appends after the pages already there; a count of zero or less adds nothing.
PdfBuilder& PdfBuilder::pages(int count, const PageShape& shape) {
  for (int i = 0; i < count; ++i) pages_.push_back(shape);
  return *this;
}

// The key comes without its slash, which build() adds, and the value is PDF source that qpdf must
// be able to parse. The key "Resources" has a side effect: build() then gives the pages no
// resources of their own, unless shared_resources() is on.
PdfBuilder& PdfBuilder::inherit(std::string key, std::string value) {
  inherited_.emplace_back(std::move(key), std::move(value));
  return *this;
}

PdfBuilder& PdfBuilder::nested(bool on) {
  nested_ = on;
  return *this;
}

// The version is forced on a plain file but is only a minimum on an encrypted one, as build()
// explains.
PdfBuilder& PdfBuilder::version(std::string v) {
  version_ = std::move(v);
  return *this;
}

// Takes the key without its slash. The text is stored as a PDF text string, not parsed as PDF
// source the way inherit() values are.
PdfBuilder& PdfBuilder::info(std::string key, std::string text) {
  info_.emplace_back(std::move(key), std::move(text));
  return *this;
}

PdfBuilder& PdfBuilder::encrypt(Encryption e) {
  encryption_ = std::move(e);
  return *this;
}

PdfBuilder& PdfBuilder::object_streams(bool on) {
  object_streams_ = on;
  return *this;
}

PdfBuilder& PdfBuilder::shared_resources(bool on) {
  shared_resources_ = on;
  return *this;
}

// Works on a fresh QPDF and leaves the builder unchanged, so a test can build, add more pages and
// build again.
Bytes PdfBuilder::build() const {
  QPDF pdf;
  pdf.emptyPDF();
  auto root = pdf.getRoot().getKey("/Pages");
  bool resources_inherited = false;
  for (const auto& [key, value] : inherited_) {
    root.replaceKey("/" + key, QPDFObjectHandle::parse(value));
    // Remembers that the root of the page tree carries resources. A dictionary on the page itself
    // would hide the inherited one, so the page loop must then leave it out.
    resources_inherited = resources_inherited || key == "Resources";
  }
  // The node the pages hang from: the tree root itself, or with nesting one extra node between the
  // root and the pages. The inherited entries stay on the root, so in a nested file a page finds
  // them two levels up.
  QPDFObjectHandle parent = root;
  if (nested_) {
    parent =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Kids [] /Count 0 >>"));
    parent.replaceKey("/Parent", root);
    root.replaceKey("/Kids", QPDFObjectHandle::newArray({parent}));
  }
  auto font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  // Stays uninitialised unless sharing is on; the page loop tests the same flag before it uses the
  // handle.
  QPDFObjectHandle shared;
  if (shared_resources_) {
    shared = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    shared.replaceKey("/Font", QPDFObjectHandle::parse("<< >>"));
    // The handle returned by getKey() refers to the dictionary held inside the parent, so this
    // changes the shared object in place. The page loop below relies on the same behaviour.
    shared.getKey("/Font").replaceKey("/F1", font);
  }
  auto kids = QPDFObjectHandle::newArray();
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const PageShape& shape = pages_[i];
    std::string src = "<< /Type /Page ";
    if (shape.media_box) src += "/MediaBox " + box_source(*shape.media_box) + " ";
    if (shape.crop_box) src += "/CropBox " + box_source(*shape.crop_box) + " ";
    if (shape.rotate) src += "/Rotate " + std::to_string(*shape.rotate) + " ";
    // The extra text is pasted in before parsing, so it must be valid dictionary entries.
    // /Contents and /Parent are set afterwards and replace the same keys given here, as does
    // /Resources unless the resources are inherited.
    src += shape.extra + " >>";
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse(src));
    if (shared_resources_) {
      page.replaceKey("/Resources", shared);
    } else if (!resources_inherited) {
      auto res = QPDFObjectHandle::newDictionary();
      res.replaceKey("/Font", QPDFObjectHandle::parse("<< >>"));
      res.getKey("/Font").replaceKey("/F1", font);
      page.replaceKey("/Resources", res);
    }
    // Without content of its own, a page shows its number in the order added: index 2 draws "(Page
    // 3)". The text uses /F1, the name under which the font is registered above.
    const std::string content =
        shape.content.value_or("BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET");
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    page.replaceKey("/Parent", parent);
    kids.appendItem(page);
  }
  parent.replaceKey("/Kids", kids);
  // /Count is the number of leaf pages below a node, not of its direct kids. With five nested
  // pages the root has one kid, yet both nodes must say 5.
  parent.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages_.size())));
  if (nested_) {
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages_.size())));
  }
  if (!info_.empty()) {
    auto info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    for (const auto& [key, text] : info_) {
      info.replaceKey("/" + key, QPDFObjectHandle::newUnicodeString(text));
    }
    pdf.getTrailer().replaceKey("/Info", info);
  }

  QPDFWriter w(pdf);
  w.setOutputMemory();
  // Forcing a version below what the encryption needs (1.7 with extension
  // level 8 for AES-256) would make qpdf silently drop the encryption.
  if (encryption_) {
    w.setMinimumPDFVersion(version_);
  } else {
    w.forcePDFVersion(version_);
  }
  // Generated object streams need a cross-reference stream, and the file then has no "trailer"
  // keyword. append_object and with_direct_encrypt search for that keyword, so they need input
  // built with this off. qpdf also turns object streams off when a version below 1.5 is forced.
  w.setObjectStreamMode(object_streams_ ? qpdf_o_generate : qpdf_o_disable);
  // Gives the file a fixed /ID in place of one made from the time and other changing data, so that
  // alone does not make two builds differ.
  w.setStaticID(true);
  // Only revision 4 takes this branch, with AES and encrypted metadata switched on by the last two
  // arguments. Any other revision value falls through to revision 6.
  if (encryption_ && encryption_->revision == 4) {
    w.setR4EncryptionParametersInsecure(encryption_->user_password.c_str(),
                                        encryption_->owner_password.c_str(), true, true, true, true,
                                        true, true, qpdf_r3p_full, true, true);
  } else if (encryption_) {
    w.setR6EncryptionParameters(encryption_->user_password.c_str(),
                                encryption_->owner_password.c_str(), true, true, true, true, true,
                                true, qpdf_r3p_full, true);
  }
  return writer_bytes(w);
}

// Objects are keyed by number, so a second call with the same number replaces the first. A test
// can use this to swap out one object of a ready-made fixture. The body is not checked or parsed.
RawPdf& RawPdf::object(std::uint32_t number, std::string body, std::uint16_t generation) {
  objects_[number] = Obj{generation, std::move(body)};
  return *this;
}

// /Length is worked out from the data, so the entries should not give one. The data is written as
// it stands: if the entries name a filter, the data must already be encoded for it.
RawPdf& RawPdf::stream(std::uint32_t number, std::string dict_entries, const std::string& data) {
  return object(number, "<< " + dict_entries + " /Length " + std::to_string(data.size()) +
                            " >>\nstream\n" + data + "\nendstream");
}

RawPdf& RawPdf::version(std::string v) {
  version_ = std::move(v);
  return *this;
}

// Replaces earlier entries instead of adding to them. build() writes /Size and /Root itself, so
// these are extras such as /Info.
RawPdf& RawPdf::trailer(std::string entries) {
  trailer_ = std::move(entries);
  return *this;
}

RawPdf& RawPdf::root(std::uint32_t number) {
  root_ = number;
  return *this;
}

// Writes the objects in ascending number and notes where each one starts, then writes the table
// from those notes. Nothing checks that references resolve or that the root object exists, so a
// broken file can be built on purpose.
Bytes RawPdf::build() const {
  std::string out = "%PDF-" + version_ + "\n%\xE2\xE3\xCF\xD3\n";
  std::map<std::uint32_t, std::pair<std::size_t, std::uint16_t>> offsets;
  for (const auto& [num, obj] : objects_) {
    // The length of the text so far is the byte offset of the object about to be added, so this
    // must come before the append.
    offsets[num] = {out.size(), obj.gen};
    out += std::to_string(num) + " " + std::to_string(obj.gen) + " obj\n" + obj.body + "\nendobj\n";
  }
  // /Size is the highest object number plus one, not the number of objects: objects 1 to 3 and 40
  // give 41. With no objects it is 1, for the free entry 0 alone.
  const std::uint32_t size = objects_.empty() ? 1 : objects_.rbegin()->first + 1;
  const std::size_t xref = out.size();
  // One subsection per run of consecutive numbers keeps sparse files small.
  out += "xref\n0 1\n0000000000 65535 f \n";
  auto it = offsets.begin();
  while (it != offsets.end()) {
    auto run_end = it;
    std::uint32_t count = 0;
    // Extends the run while the numbers follow on without a gap. Objects 1, 2, 3, 10 and 11 give
    // two subsections, headed "1 3" and "10 2".
    while (run_end != offsets.end() && run_end->first == it->first + count) {
      ++run_end;
      ++count;
    }
    out += std::to_string(it->first) + " " + std::to_string(count) + "\n";
    for (; it != run_end; ++it) {
      char line[32];
      // A table entry must be exactly 20 bytes, because readers find entries by multiplying: 10
      // digits, a space, 5 digits, a space, "n", then a space and a newline as the two-byte line
      // end.
      std::snprintf(line, sizeof line, "%010zu %05u n \n", it->second.first,
                    static_cast<unsigned>(it->second.second));
      out += line;
    }
  }
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root_) + " 0 R " +
         trailer_ + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return to_bytes(out);
}

// Adds an incremental update: the old bytes stay in front, followed by one object, a table with
// one entry and a trailer that points back to the old table. A number already in use makes the new
// body override the old one. Throws when no classic trailer is found.
Bytes append_object(const Bytes& pdf, std::uint32_t number, const std::string& body) {
  std::string text(pdf.begin(), pdf.end());
  const auto trailer = text.rfind("trailer");
  const auto start = text.find("<<", trailer);
  const auto startxref = text.rfind("startxref");
  if (trailer == std::string::npos || start == std::string::npos || startxref < start) {
    throw std::runtime_error("append_object: no classic trailer");
  }
  // Takes the text between the outer "<<" and the last ">>" before startxref, so dictionaries
  // nested in the trailer come along whole. Entries such as /Root and /Info must be repeated in
  // the newest trailer.
  std::string dict = text.substr(start + 2, text.rfind(">>", startxref) - start - 2);
  // Drops the old values, since the new trailer appends its own and a key must not appear twice.
  dict = std::regex_replace(dict, std::regex(R"(/(Size|Prev)\s+\d+)"), "");
  // Skips the nine letters of "startxref"; the conversion passes over the line break and stops
  // after the digits. The old table's offset becomes /Prev.
  const std::string prev = std::to_string(std::stoull(text.substr(startxref + 9)));
  if (!text.ends_with("\n")) text += "\n";
  // Offsets count from the start of the whole file, so this is taken after the line break that may
  // have been added above.
  const std::size_t offset = text.size();
  text += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  const std::size_t xref = text.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
  text += "xref\n" + std::to_string(number) + " 1\n" + entry + "trailer\n<<" + dict + " /Size " +
          std::to_string(number + 1) + " /Prev " + prev + " >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  return to_bytes(text);
}

// Replaces the trailer's /Encrypt reference with the dictionary itself, turning "/Encrypt 9 0 R"
// into "/Encrypt << ... >>". The original object stays in the file, no longer named by the
// trailer.
Bytes with_direct_encrypt(const Bytes& pdf) {
  std::string text(pdf.begin(), pdf.end());
  const auto trailer = text.rfind("trailer");
  std::smatch ref;
  const std::string tail = text.substr(trailer);
  if (trailer == std::string::npos ||
      !std::regex_search(tail, ref, std::regex(R"(/Encrypt\s+(\d+)\s+(\d+)\s+R)"))) {
    throw std::runtime_error("with_direct_encrypt: no /Encrypt reference in a classic trailer");
  }
  // The leading line break ties the match to the start of a line; without it "5 0 obj" would also
  // be found inside "15 0 obj".
  const std::string head = "\n" + ref[1].str() + " " + ref[2].str() + " obj";
  const auto obj = text.find(head);
  const auto end = text.find("endobj", obj);
  if (obj == std::string::npos || end == std::string::npos || end > trailer) {
    throw std::runtime_error("with_direct_encrypt: no /Encrypt object");
  }
  const std::string body = text.substr(obj + head.size(), end - obj - head.size());
  // The body lies before the cross-reference table, so no offset moves.
  text.replace(trailer + ref.position(0), ref.length(0), "/Encrypt " + body);
  return to_bytes(text);
}

Bytes simple_pdf(int pages) {
  return PdfBuilder().pages(pages).build();
}

// Lays out a plain document: 1 is the catalog, 2 the page tree, 3 the font, then each page at
// raw_page_number(i) with its content stream at the next number. It returns the builder, not
// bytes, so that callers can add objects under the numbers still free, or replace some of these.
RawPdf raw_pages(const std::vector<RawPage>& pages, const std::string& catalog_extra) {
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    kids += std::to_string(raw_page_number(i)) + " 0 R ";
  }
  raw.object(2,
             "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  raw.object(3,
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::uint32_t number = raw_page_number(i);
    raw.object(number, "<< /Type /Page /Parent 2 0 R /MediaBox " + box_source(pages[i].media_box) +
                           " /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                           std::to_string(number + 1) + " 0 R " + pages[i].extra + " >>");
    raw.stream(number + 1, "", pages[i].content);
  }
  return raw;
}

// Compresses the zeros piece by piece, so a huge count costs no matching amount of input memory.
// The result is a complete zlib stream, as /FlateDecode expects.
std::string deflated_zeros(std::uint64_t count) {
  z_stream z{};
  if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::vector<unsigned char> zeros(1 << 20, 0);
  std::vector<unsigned char> chunk(1 << 16);
  std::string out;
  std::uint64_t left = count;
  int flush = Z_NO_FLUSH;
  do {
    // For 2.5 MiB the outer loop runs three times, taking 1 MiB, 1 MiB and 0.5 MiB, with Z_FINISH
    // on the last. A count of zero still runs once, which gives a valid stream of no data.
    const std::uint64_t take = std::min<std::uint64_t>(left, zeros.size());
    left -= take;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    // The same buffer is offered each time, as deflate only reads it and its content is all zeros.
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(take);
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

// Four pages tied together by references. The open action, the only outline entry, the form field
// and the link on page 4 all point at or live on page 2, while page 1 links to page 3. Annotation
// 32 is listed by both pages 2 and 4. Font and media box are inherited from the page tree.
Bytes interactive_pdf() {
  RawPdf raw;
  raw.object(1,
             "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R /OpenAction [4 0 R /Fit] "
             "/AcroForm << /Fields [31 0 R] >> >>");
  raw.object(2,
             "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 "
             "/Resources << /Font << /F1 7 0 R >> >> /MediaBox [0 0 300 300] >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Annots [30 0 R] >>");
  raw.object(4, "<< /Type /Page /Parent 2 0 R /Contents 9 0 R /Annots [31 0 R 32 0 R] >>");
  raw.object(5, "<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>");
  raw.object(6, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R /Annots [32 0 R 33 0 R] >>");
  raw.object(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < 4; ++i) {
    // Streams 8 to 11 match the /Contents references of pages 3 to 6 above, so the two must change
    // together.
    raw.stream(static_cast<std::uint32_t>(8 + i), "",
               "BT /F1 24 Tf 40 200 Td (Page " + std::to_string(i + 1) + ") Tj ET");
  }
  raw.object(20, "<< /Type /Outlines /First 21 0 R /Last 21 0 R /Count 1 >>");
  raw.object(21, "<< /Title (Two) /Parent 20 0 R /Dest [4 0 R /Fit] >>");
  raw.object(30,
             "<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] /Border [0 0 0] "
             "/Dest [5 0 R /Fit] /P 3 0 R >>");
  raw.object(31,
             "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 10 200 40] "
             "/P 4 0 R >>");
  raw.object(32, "<< /Type /Annot /Subtype /Text /Rect [250 250 270 270] /Contents (shared) >>");
  raw.object(33,
             "<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] /Border [0 0 0] "
             "/Dest [4 0 R /XYZ 0 300 0] /P 6 0 R >>");
  raw.object(40, "<< /Title (Interactive) >>");
  raw.trailer("/Info 40 0 R");
  return raw.build();
}

// Builds one page that shows the single glyph "a" of a Type 3 font. The extra operators run at the
// end of the glyph procedure, and the font and form 7 use the same resources. Form 7 shows the
// glyph too, but is reached only if those resources name it.
Bytes type3_page(const std::string& more, const std::string& font_resources) {
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /T3 4 "
             "0 R >> >> /Contents 6 0 R >>");
  raw.object(4,
             "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 "
             "0] /CharProcs << /a 5 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
             "/FirstChar 97 /LastChar 97 /Widths [100] /Resources " +
                 font_resources + " >>");
  // The glyph's own mark is a square of 50 units. At the font matrix of 0.01 and size 40 it
  // measures 20 points, so it covers x 20 to 40 and y 30 to 50 on the page.
  raw.stream(5, "", "100 0 d0 0 0 50 50 re f " + more);
  raw.stream(6, "", "BT /T3 40 Tf 20 30 Td (a) Tj ET");
  raw.stream(7, "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources " + font_resources,
             "BT /T3 100 Tf (a) Tj ET");
  return raw.build();
}

// Both variants make a cycle. Directly, the glyph procedure shows its own glyph; through the form,
// the glyph draws form 7, which shows the glyph again. An interpreter has to break the loop
// itself.
Bytes self_drawing_type3_pdf(bool through_form) {
  return through_form ? type3_page("/X Do", "<< /XObject << /X 7 0 R >> /Font << /T3 4 0 R >> >>")
                      : type3_page("BT /T3 100 Tf (a) Tj ET", "<< /Font << /T3 4 0 R >> >>");
}

// Makes a chain of form fields in which each has one kid, ending in a widget on the page. Depth 3
// gives fields 100, 101 and 102 and the widget 103; depth 0 makes object 100 the widget, with no
// parent.
Bytes deep_field_tree_pdf(int depth) {
  const std::uint32_t widget = 100 + static_cast<std::uint32_t>(depth);
  RawPdf raw =
      raw_pages({RawPage("BT /F1 12 Tf 20 50 Td (Hello) Tj ET",
                         "/Annots [" + std::to_string(widget) + " 0 R]", Box{0, 0, 200, 100})},
                "/AcroForm << /Fields [100 0 R] >>");
  // Each link is written in both directions, /Kids down and /Parent up. The widget's /P names
  // object 10, so it depends on raw_page_number giving the first page that number.
  for (std::uint32_t n = 100; n <= widget; ++n) {
    const std::string parent = n > 100 ? " /Parent " + std::to_string(n - 1) + " 0 R" : "";
    raw.object(n, n < widget
                      ? "<< /T (f" + std::to_string(n) + ")" + parent + " /Kids [" +
                            std::to_string(n + 1) + " 0 R] >>"
                      : "<< /T (leaf)" + parent +
                            " /FT /Tx /Type /Annot /Subtype /Widget /Rect [20 20 60 60] /P 10 "
                            "0 R /AP << /N 5 0 R >> >>");
  }
  raw.stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 0 1 rg 0 0 40 40 re f");
  return raw.build();
}

// Spreads actions over the places a document can hold them: opening and closing, pages, outline,
// annotations, fields, name tree, a form XObject and /Next chains. Plain navigation and a web link
// sit among the scripts, launches and form submissions, so a test can tell whether a tool
// separates the two. File specification 25 is referenced three times: by the name tree, the
// catalog and page 1.
Bytes active_content_pdf() {
  auto raw =
      raw_pages({RawPage("",
                         "/AA << /O 70 0 R /C << /S /Launch /F (x.exe) >> >> "
                         "/Annots [71 0 R 72 0 R 73 0 R 40 0 R 74 0 R] /AF [25 0 R]"),
                 RawPage("/X1 Do", "/Resources << /XObject << /X1 90 0 R >> >> /Annots [91 0 R]")},
                "/OpenAction 20 0 R /AA << /WC 21 0 R >> "
                "/Names << /JavaScript 22 0 R /EmbeddedFiles 23 0 R >> /Outlines 30 0 R "
                "/AcroForm << /Fields [40 0 R 41 0 R] /XFA [(preamble) 50 0 R (config) 51 0 R "
                "(template) 52 0 R (datasets) 53 0 R (postamble) 54 0 R] >> /AF [25 0 R]");
  // The script is held in a stream here and in a plain string in object 21; PDF allows both forms
  // for /JS.
  raw.object(20, "<< /S /JavaScript /JS 60 0 R >>");
  raw.stream(60, "", "app.alert(1)");
  raw.object(21, "<< /S /JavaScript /JS (willclose) >>");
  // One name tree holds a script and a plain page jump, so the entry's action type matters and not
  // just its place in the tree.
  raw.object(22, "<< /Names [(a) 61 0 R (b) 62 0 R] >>");
  raw.object(61, "<< /S /JavaScript /JS (one) >>");
  raw.object(62, "<< /S /GoTo /D [10 0 R /Fit] >>");
  raw.object(23, "<< /Names [(f.txt) 25 0 R] >>");
  raw.object(25, "<< /Type /Filespec /F (f.txt) /EF << /F 26 0 R >> >>");
  raw.stream(26, "/Type /EmbeddedFile", "file");
  raw.object(30, "<< /Type /Outlines /First 31 0 R /Last 32 0 R /Count 2 >>");
  raw.object(31, "<< /Title (a) /Parent 30 0 R /Next 32 0 R /A << /S /Launch /F (calc) >> >>");
  raw.object(32,
             "<< /Title (b) /Parent 30 0 R /Prev 31 0 R "
             "/A << /S /GoToR /F (o.pdf) /D [0 /Fit] >> >>");
  raw.object(70, "<< /S /JavaScript /JS (open) >>");
  // Once the string escapes are resolved the address starts with two spaces and has mixed case, so
  // an exact comparison with "javascript:" does not match it.
  raw.object(71,
             "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] "
             "/A << /S /URI /URI (  JaVaScript:alert\\(1\\)) >> >>");
  // The chain begins with a plain jump and goes on through 75, a script, to 77, a launch. Looking
  // at the first action alone shows neither.
  raw.object(72,
             "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] "
             "/A << /S /GoTo /D [10 0 R /Fit] /Next 75 0 R >> >>");
  raw.object(75, "<< /S /JavaScript /JS 76 0 R /Next 77 0 R >>");
  raw.stream(76, "", "app.beep()");
  raw.object(77, "<< /S /Launch /F (y) >>");
  // Here /Next is an array, and the form submission stands between two navigation actions.
  raw.object(73,
             "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] "
             "/A << /S /GoTo /D [10 0 R /Fit] /Next [78 0 R 79 0 R 80 0 R] >> >>");
  raw.object(78, "<< /S /GoTo /D [10 0 R /Fit] >>");
  raw.object(79, "<< /S /SubmitForm /F (http://x) >>");
  raw.object(80, "<< /S /Named /N /NextPage >>");
  // Object 40 is both an annotation of page 1 and a top-level form field, so it can be reached by
  // two routes.
  raw.object(40,
             "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [0 0 9 9] /P 10 0 R "
             "/A << /S /JavaScript /JS (w) >> >>");
  raw.object(74, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] /FS 81 0 R >>");
  raw.object(81, "<< /Type /Filespec /F (pinned) /EF << /F 82 0 R >> >>");
  raw.stream(82, "/Type /EmbeddedFile", "pinned");
  // Field 41 and its kid 42 are listed by no page, so walking the pages' annotations does not find
  // them.
  raw.object(41, "<< /FT /Tx /T (t) /AA << /K << /S /SubmitForm /F (u) >> >> /Kids [42 0 R] >>");
  raw.object(42, "<< /Parent 41 0 R /T (k) /A << /S /ImportData /F (d) >> >>");
  // Objects 50 to 54 are the five packets named in the /XFA array above.
  for (int i = 50; i < 55; ++i) raw.stream(i, "", "<xdp/>");
  raw.stream(90,
             "/Type /XObject /Subtype /Form /BBox [0 0 1 1] "
             "/AA << /PO << /S /JavaScript /JS (xo) >> >>",
             "");
  raw.object(91,
             "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] "
             "/A << /S /URI /URI (https://example.com) >> >>");
  return raw.build();
}

// Attaches files by different routes. Specifications 22 and 24 stand in the name tree and also in
// an /AF array, the catalog's and page 2's; 26 is in the tree alone, and 31 hangs from an
// annotation alone.
Bytes attachments_pdf() {
  auto raw = raw_pages({RawPage(), RawPage("", "/Annots [30 0 R] /AF [24 0 R]")},
                       "/Names << /EmbeddedFiles 20 0 R >> /AF [22 0 R]");
  // The tree root holds only /Kids, so a reader has to go down one level to find the names.
  raw.object(20, "<< /Kids [21 0 R] >>");
  raw.object(21,
             "<< /Limits [(a.txt) (z.pdf)] /Names [(a.txt) 22 0 R <FEFF00F1002E0074> 24 0 R "
             "(z.pdf) 26 0 R] >>");
  raw.object(22,
             "<< /Type /Filespec /F (a.txt) /UF (a.txt) /Desc (plain text) "
             "/EF << /F 23 0 R >> /AFRelationship /Data >>");
  raw.stream(23, "/Type /EmbeddedFile /Subtype /text#2Fplain /Params << /Size 5 >>", "hello");
  // This specification has no /F name, only /UF, and both of its /EF entries share stream 25.
  raw.object(24, "<< /Type /Filespec /UF <FEFF00F1002E0074> /EF << /F 25 0 R /UF 25 0 R >> >>");
  // The stored data is compressed: it decodes to 3000 zero bytes, so stored and decoded sizes
  // differ.
  raw.stream(25, "/Type /EmbeddedFile /Filter /FlateDecode", deflated_zeros(3000));
  raw.object(26, "<< /Type /Filespec /F (z.pdf) /EF << /F 27 0 R >> >>");
  raw.stream(27, "/Type /EmbeddedFile /Subtype /application#2Fpdf", "%PDF-1.4 tiny");
  raw.object(30,
             "<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /FS 31 0 R "
             "/Popup 32 0 R >>");
  raw.object(31, "<< /Type /Filespec /F (pinned.bin) /EF << /F 33 0 R >> >>");
  // The popup is linked from its parent annotation and is not listed in the page's /Annots.
  raw.object(32, "<< /Type /Annot /Subtype /Popup /Rect [10 10 90 90] /Parent 30 0 R >>");
  raw.stream(33, "/Type /EmbeddedFile", "pinned");
  return raw.build();
}

// Runs the text through the shell and waits for it to end, so callers must quote paths themselves.
// Error output is merged into the result. If the pipe cannot be opened, the default result comes
// back.
CommandResult run_command(const std::string& command) {
  CommandResult result;
  const std::string full = command + " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return result;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) result.output.append(buf.data(), n);
  // pclose must follow the reading loop, since it waits for the command and a command with a full
  // pipe would not finish. A normal end gives the exit code, 127 if the shell finds no such
  // program; death by a signal gives -1.
  const int status = pclose(p);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The process id keeps parallel test processes apart and the atomic counter keeps threads apart:
// process 4242 writes "f4242-0", then "f4242-1", each followed by the suffix. The stream closes on
// return, so the data is flushed before the caller can use the path.
std::string write_temp(const Bytes& bytes, const std::string& suffix) {
  static std::atomic<int> counter{0};
  const auto path =
      temp_root() / ("f" + std::to_string(getpid()) + "-" + std::to_string(counter++) + suffix);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// Writes the password between single quotes, so it must not contain one. An empty password adds no
// option.
CommandResult qpdf_check(const Bytes& pdf, const std::string& password) {
  const std::string path = write_temp(pdf);
  std::string cmd = "qpdf --check";
  if (!password.empty()) cmd += " --password='" + password + "'";
  auto r = run_command(cmd + " '" + path + "'");
  // qpdf exits 3 for warnings; a clean file exits 0.
  return r;
}

// The arguments go into the command unquoted, so one string can carry several options.
CommandResult pdfinfo(const Bytes& pdf, const std::string& args) {
  const std::string path = write_temp(pdf);
  return run_command("pdfinfo " + args + " '" + path + "'");
}

// The braces keep the inner redirection in force: run_command appends its own "2>&1" after them,
// which then finds no error output left to merge.
CommandResult pdftotext(const Bytes& pdf, const std::string& args) {
  const std::string path = write_temp(pdf);
  // Warnings go to stderr and must not mix with the text.
  return run_command("{ pdftotext " + args + " '" + path + "' - 2>/dev/null; }");
}

// Page 2 becomes "-layout -f 2 -l 2"; zero or a negative number leaves the range out and reads the
// whole document.
CommandResult pdftotext(const Bytes& pdf, int page) {
  std::string args = "-layout";
  if (page > 0) args += " -f " + std::to_string(page) + " -l " + std::to_string(page);
  return pdftotext(pdf, args);
}

CommandResult pdffonts(const Bytes& pdf) {
  const std::string path = write_temp(pdf);
  return run_command("pdffonts '" + path + "'");
}

// Reads each word and its corners from the tool's markup. The text is kept as printed, so an
// ampersand stays in its escaped form. A failed command is recorded as a test failure, but the
// function goes on and returns whatever it could match.
std::vector<WordBox> pdftotext_words(const Bytes& pdf, int page, const std::string& options) {
  const std::string n = std::to_string(page);
  const auto result = run_command("pdftotext -bbox " + options + " -f " + n + " -l " + n + " '" +
                                  write_temp(pdf) + "' -");
  EXPECT_EQ(result.status, 0) << result.output;
  static const std::regex word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::vector<WordBox> out;
  for (std::sregex_iterator it(result.output.begin(), result.output.end(), word), end; it != end;
       ++it) {
    const auto& m = *it;
    out.push_back({m[5].str(), std::stod(m[1].str()), std::stod(m[2].str()), std::stod(m[3].str()),
                   std::stod(m[4].str())});
  }
  return out;
}

std::vector<ListedImage> pdfimages_list(const Bytes& pdf) {
  const auto result = run_command("pdfimages -list '" + write_temp(pdf) + "'");
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<ListedImage> out;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    // page num type width height ...; the two header lines do not parse.
    std::istringstream fields(line);
    ListedImage image;
    std::string num, type;
    // Rows of another type, such as the soft masks that belong to an image, are left out.
    if (fields >> image.page >> num >> type >> image.width >> image.height && type == "image") {
      out.push_back(image);
    }
  }
  return out;
}

// Counts pixels strictly below the threshold. The right and bottom edges are not included, and the
// rectangle is cut to the image: x from -5 to 3 looks at columns 0, 1 and 2. A rectangle wholly
// outside gives 0.
int GrayImage::dark_pixels(int x0, int y0, int x1, int y1, int threshold) const {
  int count = 0;
  for (int y = std::max(0, y0); y < std::min(height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
      if (pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)] < threshold) {
        ++count;
      }
    }
  }
  return count;
}

// Derives each grey value from three colour samples. If rendering failed there are no samples, and
// the pixel list is empty.
GrayImage render_gray(const Bytes& pdf, int page, int dpi) {
  const Raster rgb = render_page(pdf, page, dpi);
  GrayImage image;
  image.width = rgb.width;
  image.height = rgb.height;
  image.pixels.reserve(rgb.rgb.size() / 3);
  for (std::size_t i = 0; i + 2 < rgb.rgb.size(); i += 3) {
    // The luma weights pdftoppm's own grey output uses.
    image.pixels.push_back(static_cast<std::uint8_t>(
        (rgb.rgb[i] * 299 + rgb.rgb[i + 1] * 587 + rgb.rgb[i + 2] * 114 + 500) / 1000));
  }
  return image;
}

// Returns one decoded string per content stream, in drawing order, without joining them. A page
// with no /Contents gives an empty list, and a page number out of range throws.
std::vector<std::string> page_contents(const Bytes& pdf, int page) {
  QPDF q;
  q.setSuppressWarnings(true);
  q.processMemoryFile("check", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  auto p = q.getAllPages().at(static_cast<std::size_t>(page - 1));
  std::vector<std::string> out;
  auto contents = p.getKey("/Contents");
  std::vector<QPDFObjectHandle> streams;
  if (contents.isArray()) {
    streams = contents.getArrayAsVector();
  } else if (contents.isStream()) {
    streams.push_back(contents);
  }
  for (auto& s : streams) {
    auto data = s.getStreamData(qpdf_dl_generalized);
    out.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  return out;
}

// Removes marked-content operators from form XObjects and page contents, then writes the file
// again. It works by line, so it suits content that puts each operator on a line of its own.
Bytes without_marked_content(const Bytes& pdf) {
  QPDF q;
  q.setSuppressWarnings(true);
  q.processMemoryFile("check", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  auto strip = [](QPDFObjectHandle stream) {
    auto data = stream.getStreamData(qpdf_dl_generalized);
    std::istringstream in(
        std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
    std::string out;
    for (std::string line; std::getline(in, line);) {
      // "/P << /MCID 0 >> BDC" and a bare "EMC" are dropped, while "ET EMC" on one line is kept
      // whole.
      if (line == "EMC" || (line.size() >= 3 && line.ends_with("BDC"))) continue;
      out += line + "\n";
    }
    // The new data is plain text, so the old filter and its parameters must go; with them left in
    // place a reader would try to decode it.
    stream.replaceStreamData(out, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  };
  for (auto& obj : q.getAllObjects()) {
    if (!obj.isStream()) continue;
    auto dict = obj.getDict();
    if (dict.getKey("/Subtype").isNameAndEquals("/Form")) strip(obj);
  }
  // Page content streams carry no /Form subtype, so the pass over all objects above does not touch
  // them.
  for (auto page : q.getAllPages()) {
    auto contents = page.getKey("/Contents");
    if (contents.isStream()) strip(contents);
    if (contents.isArray()) {
      for (auto& s : contents.getArrayAsVector()) strip(s);
    }
  }
  QPDFWriter w(q);
  w.setOutputMemory();
  return writer_bytes(w);
}

// pdftotext ends each page with a form feed, which is what closes an entry here. A blank page
// gives an empty string, so entry i still belongs to page i + 1.
std::vector<std::string> page_texts(const Bytes& pdf) {
  const std::string path = write_temp(pdf);
  // -q keeps messages out of the text.
  auto r = run_command("pdftotext -q '" + path + "' -");
  std::vector<std::string> pages;
  std::string current;
  auto trimmed = [](const std::string& t) {
    const auto first = t.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1);
  };
  for (char c : r.output) {
    if (c == '\f') {
      pages.push_back(trimmed(current));
      current.clear();
    } else {
      current += c;
    }
  }
  return pages;
}

// Returns -1 if the tool fails or prints no page count. The six skipped characters are "Pages:",
// and atoi passes over the padding after them.
int pdfinfo_pages(const Bytes& pdf) {
  auto r = pdfinfo(pdf);
  if (r.status != 0) return -1;
  const auto at = r.output.find("Pages:");
  if (at == std::string::npos) return -1;
  return std::atoi(r.output.c_str() + at + 6);
}

namespace {

// Walks everything the trailer reaches; calls missing() for each reference
// to an object the file does not hold and returns the objects reached.
template <class Missing>
std::set<QPDFObjGen> reachable(QPDF& q, const std::map<QPDFObjGen, QPDFXRefEntry>& table,
                               Missing missing) {
  std::set<QPDFObjGen> seen;
  // An explicit stack replaces recursion, so a long chain such as that of deep_field_tree_pdf
  // cannot exhaust the call stack.
  std::vector<QPDFObjectHandle> stack{q.getTrailer()};
  while (!stack.empty()) {
    QPDFObjectHandle h = stack.back();
    stack.pop_back();
    if (h.isIndirect()) {
      // This comes before the check for seen objects, so two references to the same absent object
      // count as two.
      if (!table.count(h.getObjGen())) {
        missing();
        continue;
      }
      // Objects refer back to each other, as pages do through /Parent, so an object already seen
      // must not be opened again or the walk would not end.
      if (!seen.insert(h.getObjGen()).second) continue;
    }
    if (h.isStream()) {
      for (auto [key, value] : h.getDict().ditems()) stack.push_back(value);
    } else if (h.isDictionary()) {
      for (auto [key, value] : h.ditems()) stack.push_back(value);
    } else if (h.isArray()) {
      for (auto value : h.aitems()) stack.push_back(value);
    }
  }
  return seen;
}

}  // namespace

// Numbers start at 1, and a number outside the document throws. The handle belongs to the given
// QPDF, which must stay alive while it is used.
QPDFObjectHandle page_at(QPDF& pdf, int number) {
  return pdf.getAllPages().at(static_cast<std::size_t>(number - 1));
}

// Finds the page by object number and generation. Zero means "not a page"; a direct object has no
// such identity and gives zero at once.
int page_number(QPDF& pdf, QPDFObjectHandle h) {
  if (!h.isIndirect()) return 0;
  const auto& pages = pdf.getAllPages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].getObjGen() == h.getObjGen()) return static_cast<int>(i + 1);
  }
  return 0;
}

int dangling_references(const Bytes& pdf) {
  QPDF q;
  q.setSuppressWarnings(true);
  q.processMemoryFile("check", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  int count = 0;
  reachable(q, q.getXRefTable(), [&] { ++count; });
  return count;
}

// Counts the objects in the cross-reference table that the walk from the trailer did not reach.
int unreachable_objects(const Bytes& pdf) {
  QPDF q;
  q.setSuppressWarnings(true);
  q.processMemoryFile("check", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  const auto table = q.getXRefTable();
  const auto seen = reachable(q, table, [] {});
  int count = 0;
  for (const auto& [og, entry] : table) {
    if (seen.count(og)) continue;
    auto object = q.getObject(og);
    // Object streams and cross-reference streams are found through the file structure and not by
    // references from other objects, so being unreached is normal for them.
    if (object.isStream() && (object.getDict().getKey("/Type").isNameAndEquals("/ObjStm") ||
                              object.getDict().getKey("/Type").isNameAndEquals("/XRef"))) {
      continue;
    }
    ++count;
  }
  return count;
}

// Uses non-fatal checks, so one call reports every problem at once. Since qpdf exits with 3 for
// warnings, a file that merely causes warnings fails as well.
void expect_valid_pdf(const Bytes& pdf, int pages) {
  const auto check = qpdf_check(pdf);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(pdfinfo_pages(pdf), pages);
  EXPECT_EQ(dangling_references(pdf), 0);
}

// Takes the key without its slash and looks at the page's own dictionary, so an inherited value
// counts as absent and gives an empty string. A reference is followed: the result is the source of
// the object itself, not "12 0 R".
std::string page_key(const Bytes& pdf, int page, const std::string& key) {
  QPDF q;
  q.setSuppressWarnings(true);
  q.processMemoryFile("check", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  auto pages = q.getAllPages();
  auto p = pages.at(static_cast<std::size_t>(page - 1));
  if (!p.hasKey("/" + key)) return "";
  return p.getKey("/" + key).unparseResolved();
}

// Outside the image it returns -1 for each channel, which no real sample can equal. Inside, pixel
// (3, 2) of an image 10 wide starts at byte (2 * 10 + 3) * 3 = 69.
std::array<int, 3> Raster::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)) *
                        3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

namespace {

// Gives an empty raster on any failure: a failed command, a missing or unexpected header, or too
// few samples. Callers should look at its size before they trust its pixels.
Raster read_pdftoppm(const std::string& options, const Bytes& pdf, int page) {
  Raster raster;
  const std::string path = write_temp(pdf);
  // With -singlefile the tool adds no page number, so the output name is known beforehand: the
  // prefix plus ".ppm".
  const std::string prefix = path + "-page";
  const auto r = run_command("pdftoppm " + options + " -f " + std::to_string(page) + " -l " +
                             std::to_string(page) + " -singlefile '" + path + "' '" + prefix + "'");
  if (r.status != 0) return raster;
  std::ifstream in(prefix + ".ppm", std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> raster.width >> raster.height >> maxval;
  in.get();  // the single white-space byte before the samples
  // Accepts binary colour files with one byte per sample; the size computed below depends on that.
  if (!in || magic != "P6" || maxval != 255 || raster.width <= 0 || raster.height <= 0) {
    return Raster{};
  }
  raster.rgb.resize(static_cast<std::size_t>(raster.width) *
                    static_cast<std::size_t>(raster.height) * 3);
  in.read(reinterpret_cast<char*>(raster.rgb.data()),
          static_cast<std::streamsize>(raster.rgb.size()));
  // A short read sets the fail state. The half-filled raster is dropped, as its remaining zeros
  // would look like black pixels.
  if (!in) return Raster{};
  return raster;
}

}  // namespace

// Copies the bytes into the returned object before parsing, because qpdf reads objects later from
// that same memory. Holding both on the heap keeps the buffer in place while the handles in pages
// are used.
std::unique_ptr<OpenedPdf> open_pdf(const Bytes& pdf) {
  auto o = std::make_unique<OpenedPdf>();
  o->bytes = pdf;
  o->pdf.setSuppressWarnings(true);
  o->pdf.processMemoryFile("output", reinterpret_cast<const char*>(o->bytes.data()),
                           o->bytes.size());
  o->pages = o->pdf.getAllPages();
  return o;
}

Raster render_page(const Bytes& pdf, int page, int dpi) {
  return read_pdftoppm("-r " + std::to_string(dpi), pdf, page);
}

Raster render_page_without_annotations(const Bytes& pdf, int page, int dpi) {
  return read_pdftoppm("-hide-annotations -r " + std::to_string(dpi), pdf, page);
}

// Renders the crop box area at a fractional resolution. Seventeen digits carry a double over
// exactly; the default of six would turn 123.45678 into 123.457 and could shift the image size.
Raster render_crop_box(const Bytes& pdf, int page, double dpi) {
  std::ostringstream resolution;
  resolution.precision(17);
  resolution << dpi;
  return read_pdftoppm("-cropbox -r " + resolution.str(), pdf, page);
}

// A length beyond the end gives the whole file and not an error.
Bytes truncated(const Bytes& pdf, std::size_t length) {
  return Bytes(pdf.begin(),
               pdf.begin() + static_cast<std::ptrdiff_t>(std::min(length, pdf.size())));
}

}  // namespace zv::testing

namespace zv {
// GoogleTest finds this function through the namespace of its argument, so it must stay in the
// same namespace as CoreError. Kind 2 with the message "bad" prints as CoreError{2, "bad"}; the
// cause and limit follow only when a cause is set.
void PrintTo(const CoreError& e, std::ostream* os) {
  *os << "CoreError{" << static_cast<int>(e.kind) << ", \"" << e.message << "\"";
  if (e.cause != CoreErrorCause::None) {
    *os << ", cause " << static_cast<int>(e.cause) << ", limit " << e.limit;
  }
  *os << "}";
}
}  // namespace zv
