// Writes the seed corpora of the fuzz targets:
//   zv_fuzz_seeds OUT_DIR
// OUT_DIR/pdf: valid files of the shapes the unit tests build, and
// hand-broken variants of them: truncated, bad cross-reference offsets,
// reference cycles, page tree loops, deep nesting, huge declared lengths,
// broken Flate, lying image headers, looping name trees, action chains and
// field trees; forms and annotations with popups, replies, shared /Annots
// arrays and a tagged link, and broken ones.
// OUT_DIR/json: list files, an update feed and state, whole and damaged.
// OUT_DIR/images: small PNG, JPEG, WebP and SVG files, and broken ones:
// truncated, headers that claim far more pixels than the data holds.
// Annotated pages for the annotation targets: popups, free text, ink,
// locked and direct items, shared /Annots arrays, broken items, and the
// output of an edit batch.
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_identity.h"
#include "zvcore/annotate.h"
#include "zvcore/images/codec.h"
#include "zvtest/form_fixtures.h"
#include "zvtest/pdf_fixtures.h"

namespace {

using zv::testing::Box;
using zv::testing::Bytes;
using zv::testing::PageShape;
using zv::testing::PdfBuilder;
using zv::testing::RawPdf;

// Each pair is a file name without its extension and the file's bytes. main joins these with the
// other PDF lists in one folder, so a name used twice in any of them would overwrite the earlier
// file.
std::vector<std::pair<std::string, Bytes>> valid_seeds() {
  std::vector<std::pair<std::string, Bytes>> out;
  out.emplace_back("simple-1", zv::testing::simple_pdf(1));
  out.emplace_back("simple-3", zv::testing::simple_pdf(3));
  // A crop box inside the media box, a media box with a negative origin, and one whose corners
  // come in reverse order. The last page's -450 is a multiple of 90 outside the usual range and
  // amounts to 270 after adding two full turns.
  out.emplace_back("boxes",
                   PdfBuilder()
                       .page(PageShape().media(Box{0, 0, 200, 300}).crop(Box{10, 10, 190, 290}))
                       .page(PageShape().media(Box{-50, -50, 400, 100}).rotated(90))
                       .page(PageShape().media(Box{300, 400, 0, 0}).rotated(-450))
                       .build());
  // Neither page has a /MediaBox of its own, so size and rotation must be found by going up the
  // page tree.
  out.emplace_back("inherited", PdfBuilder()
                                    .inherit("Rotate", "270")
                                    .inherit("MediaBox", "[0 0 100 100]")
                                    .page(PageShape().media(std::nullopt))
                                    .page(PageShape().media(std::nullopt).with("/UserUnit 2"))
                                    .nested()
                                    .build());
  // The escapes are UTF-8 bytes of an accented Latin title and a Hebrew author, so reading the
  // information dictionary meets text outside ASCII; the date carries a time zone.
  out.emplace_back("info", PdfBuilder()
                               .info("Title", "T\xc3\xadtulo")
                               .info("Author", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d")
                               .info("CreationDate", "D:20240131120000+01'00'")
                               .version("1.3")
                               .pages(2)
                               .build());
  out.emplace_back("object-streams", PdfBuilder().pages(4).object_streams().build());
  out.emplace_back("shared-resources", PdfBuilder().pages(3).shared_resources().build());
  // With an empty user password this file opens without asking for one. The next one does not, so
  // a reader that has no password stops at the encryption.
  out.emplace_back("encrypted-empty", PdfBuilder().pages(2).encrypt({"", "owner"}).build());
  out.emplace_back("encrypted-user", PdfBuilder().pages(1).encrypt({"secreto", "owner"}).build());
  out.emplace_back("attachments", zv::testing::attachments_pdf());
  out.emplace_back("active-content", zv::testing::active_content_pdf());
  out.emplace_back("drawing", PdfBuilder()
                                  .page(PageShape().drawing(
                                      "q 1 0 0 rg 0 0 612 792 re f Q BT /F1 24 Tf 72 720 Td "
                                      "(Hola) Tj ET q 0.5 0 0 0.5 0 0 cm 0 0 1 RG 2 w 0 0 m "
                                      "100 100 l S Q"))
                                  .build());
  // A page that leaves a matrix, an open q and invisible text in force.
  out.emplace_back("open-state",
                   PdfBuilder()
                       .page(PageShape().drawing(
                           "q 0.1 0 0 0.1 0 0 cm 0 0 1000 1000 re f BT /F1 12 Tf 3 Tr (x) Tj ET"))
                       .build());
  {
    // Printed annotations with appearances: a free text, a check box in
    // its on state, and a popup that is never drawn.
    auto raw = zv::testing::raw_pages(
        {zv::testing::RawPage("0 0 m 10 10 l S", "/Annots [4 0 R 6 0 R 8 0 R]")});
    // Names object 3 as its font and so depends on how raw_pages numbers its own objects; the
    // objects added here start at 4.
    const std::string form =
        "/Type /XObject /Subtype /Form /BBox [0 0 100 20] "
        "/Resources << /Font << /F1 3 0 R >> >>";
    // /F 4 is the print flag, which all three annotations carry, so the popup cannot be left out
    // on that ground.
    raw.object(4,
               "<< /Type /Annot /Subtype /FreeText /F 4 /Rect [72 700 172 720] "
               "/AP << /N 5 0 R >> >>");
    raw.stream(5, form, "BT /F1 12 Tf 2 5 Td (Letterhead) Tj ET");
    // /AS chooses among the states in /N: /On draws object 7, while /Off would draw the free
    // text's form.
    raw.object(6,
               "<< /Type /Annot /Subtype /Widget /F 4 /Rect [72 600 92 620] /AS /On "
               "/AP << /N << /On 7 0 R /Off 5 0 R >> >> >>");
    raw.stream(7, form, "0 0 100 20 re f");
    raw.object(8, "<< /Type /Annot /Subtype /Popup /F 4 /Rect [0 0 50 50] /AP << /N 5 0 R >> >>");
    out.emplace_back("printed-annotations", raw.build());
  }
  {
    // startxref on the line feed before the cross-reference table.
    const Bytes simple = zv::testing::simple_pdf(1);
    std::string text(simple.begin(), simple.end());
    // "startxref" and its line end take 10 characters, so this is the position of the first digit.
    const auto at = text.rfind("startxref") + 10;
    const auto offset = std::stoull(text.substr(at));
    // Should the number lose a digit, as 1000 does when it becomes 999, only bytes behind the
    // table move, and the offsets inside the table still hold.
    text.replace(at, text.find('\n', at) - at, std::to_string(offset - 1));
    out.emplace_back("loose-startxref", zv::testing::to_bytes(text));
  }
  return out;
}

// The catalog, a one-page tree and a page whose content is object 4.
RawPdf one_page(const std::string& page_extra = "") {
  // Object 4 is only referred to here, so the caller has to add it. Objects 1 to 3 are taken and
  // further ones start at 5; page_extra goes inside the page dictionary.
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " +
                    page_extra + " >>");
  return raw;
}

std::vector<std::pair<std::string, Bytes>> broken_seeds() {
  std::vector<std::pair<std::string, Bytes>> out;
  const Bytes simple = zv::testing::simple_pdf(2);
  out.emplace_back("truncated-half", zv::testing::truncated(simple, simple.size() / 2));
  // Twenty bytes take away the end marker and the offset before it, but leave the objects whole.
  out.emplace_back("truncated-tail", zv::testing::truncated(simple, simple.size() - 20));
  // Nine bytes are no more than the "%PDF-1.x" line with its line end.
  out.emplace_back("truncated-header", zv::testing::truncated(simple, 9));

  // Cross-reference offsets that point to the wrong bytes.
  {
    std::string text(simple.begin(), simple.end());
    const auto xref = text.rfind("xref");
    for (auto at = text.find("0000", xref); at != std::string::npos;
         at = text.find("0000", at + 20))
      text[at + 5] = '7';
    out.emplace_back("bad-xref", zv::testing::to_bytes(text));
    // Keeps objects and table but replaces the tail, so that the offset points far past the end of
    // this small file and a reader has to find the objects another way.
    const auto startxref = text.rfind("startxref");
    out.emplace_back("bad-startxref", zv::testing::to_bytes(text.substr(0, startxref) +
                                                            "startxref\n999999\n%%EOF\n"));
  }

  {
    auto raw = one_page();
    raw.stream(4, "", "0 0 m 10 10 l S");
    // Objects 5 and 6 are nothing but references to each other, so following /Info until a value
    // turns up would never end.
    raw.object(5, "6 0 R");
    raw.object(6, "5 0 R");
    raw.trailer("/Info 5 0 R");
    out.emplace_back("reference-cycle", raw.build());
  }
  {
    RawPdf raw;
    raw.object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>");
    // The root lists itself, and node 4 leads back to it. Page 3 is reached through both, so a
    // plain walk would not only run on but also count the page again and again.
    raw.object(2, "<< /Type /Pages /Kids [3 0 R 2 0 R 4 0 R] /Count 3 >>");
    raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
    raw.object(4, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 3 0 R] /Count 2 >>");
    raw.object(5, "<< /Type /Outlines /First 6 0 R /Last 6 0 R >>");
    // The outline item is its own next, previous and first child, which loops a walk across
    // siblings as well as one into depth.
    raw.object(6, "<< /Title (a) /Parent 5 0 R /Next 6 0 R /Prev 6 0 R /First 6 0 R >>");
    out.emplace_back("page-tree-loop", raw.build());
  }
  {
    // A page tree 400 levels deep and a 5000-deep array in the page.
    RawPdf raw;
    raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The nodes take objects 2 to 401, each with the next as its only kid, and the page is object
    // 402 with parent 401. The long tree strains a recursive page walk, the array a recursive
    // object parser.
    const int depth = 400;
    for (int i = 0; i < depth; ++i) {
      const int n = 2 + i;
      // The root is the one node without a /Parent.
      const std::string parent = i == 0 ? "" : "/Parent " + std::to_string(n - 1) + " 0 R ";
      raw.object(
          n, "<< /Type /Pages " + parent + "/Kids [" + std::to_string(n + 1) + " 0 R] /Count 1 >>");
    }
    raw.object(2 + depth, "<< /Type /Page /Parent " + std::to_string(1 + depth) +
                              " 0 R /MediaBox [0 0 100 100] /Deep " + std::string(5000, '[') +
                              std::string(5000, ']') + " >>");
    out.emplace_back("deep-nesting", raw.build());
  }
  {
    auto raw = one_page();
    // Written as a plain object so that the false /Length can be put in by hand: it claims about
    // 10^11 bytes, more than 32 bits can hold, over 7 bytes of content.
    raw.object(4, "<< /Length 99999999999 >>\nstream\n0 0 m S\nendstream");
    out.emplace_back("huge-length", raw.build());
  }
  {
    auto raw = one_page();
    // The first two bytes are a usual zlib header, so a decoder gets started and fails in the data
    // behind it.
    raw.stream(4, "/Filter /FlateDecode", "x\x9c\xff\xfe garbage that is not deflate");
    out.emplace_back("broken-flate", raw.build());
  }
  {
    auto raw = one_page();
    // The data is made for the first filter only; the other three then run over its output of
    // zeros.
    raw.stream(4, "/Filter [/FlateDecode /ASCIIHexDecode /LZWDecode /RunLengthDecode]",
               zv::testing::deflated_zeros(4096));
    out.emplace_back("filter-chain", raw.build());
  }
  {
    // Ten megabytes of zeros from a few kilobytes of Flate.
    auto raw = one_page();
    raw.stream(4, "/Filter /FlateDecode", zv::testing::deflated_zeros(10u << 20));
    out.emplace_back("inflating-content", raw.build());
  }
  {
    // An image that claims far more pixels than it carries.
    auto raw = one_page("/Resources << /XObject << /Im1 5 0 R >> >>");
    raw.stream(4, "", "q 200 0 0 200 0 0 cm /Im1 Do Q");
    // The header calls for 100000 x 100000 x 3 bytes, or 3 x 10^10, over 64 bytes of data. That
    // product does not fit in 32 bits, so code that computes it in a narrow type or allocates from
    // it is put to the test.
    raw.stream(5,
               "/Type /XObject /Subtype /Image /Width 100000 /Height 100000 "
               "/ColorSpace /DeviceRGB /BitsPerComponent 8",
               std::string(64, '\x7f'));
    out.emplace_back("lying-image", raw.build());
  }
  {
    auto raw = one_page("/Resources << /XObject << /X1 5 0 R >> >>");
    raw.stream(4, "", "/X1 Do");
    // The form's own resources name the form itself, so each drawing of /X1 asks for another one.
    raw.stream(
        5,
        "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X1 5 0 R >> >>",
        "/X1 Do");
    out.emplace_back("form-cycle", raw.build());
  }
  {
    // Attachments and actions built to make walks run away: a name tree
    // whose kids loop, a /Size past 2^63, a file inflating past 64 MiB, a
    // /Next loop, a field tree that contains itself, 300 levels of arrays.
    auto raw =
        one_page("/Annots [20 0 R 21 0 R] /Deep " + std::string(300, '[') + std::string(300, ']'));
    raw.stream(4, "", "0 0 m 10 10 l S");
    // one_page has already set object 1; it is given again here to add names, fields and an open
    // action, relying on the later definition to count.
    raw.object(1,
               "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 5 0 R >> "
               "/AcroForm << /Fields [30 0 R] >> /OpenAction 22 0 R >>");
    raw.object(5, "<< /Kids [6 0 R] >>");
    // Nodes 5 and 6 are kids of each other and 6 is also its own kid. It holds names beside its
    // kids, so both files can be found before the loop closes.
    raw.object(6, "<< /Kids [5 0 R 6 0 R] /Names [(big) 7 0 R (bomb) 9 0 R] >>");
    raw.object(7, "<< /Type /Filespec /F (big) /EF << /F 8 0 R >> >>");
    // The declared size is exactly 2^63, one more than a signed 64-bit number can hold, while the
    // data inflates to about 2000 bytes.
    raw.stream(8,
               "/Type /EmbeddedFile /Filter /FlateDecode /Params << /Size 9223372036854775808 >>",
               zv::testing::deflated_zeros(2000));
    raw.object(9, "<< /Type /Filespec /F (bomb) /EF << /F 10 0 R >> >>");
    // 67112960 zeros, just 4096 more than 64 MiB, so a reader with a limit at that size has to
    // stop shortly before the end.
    raw.stream(10, "/Type /EmbeddedFile /Filter /FlateDecode",
               zv::testing::deflated_zeros((64u << 20) + 4096));
    raw.object(20, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A 22 0 R >>");
    raw.object(21, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] /FS 9 0 R >>");
    raw.object(22, "<< /S /GoTo /D [3 0 R /Fit] /Next 23 0 R >>");
    // Here /Next is an array: back to 22, to this action itself, and then to a script. A walk has
    // to get through both loops to reach the script.
    raw.object(23,
               "<< /S /GoTo /D [3 0 R /Fit] /Next [22 0 R 23 0 R << /S /JavaScript /JS (x) >>] "
               ">>");
    raw.object(30, "<< /T (f) /Kids [30 0 R 31 0 R] /AA << /K 22 0 R >> >>");
    // /Kids is a reference to an array, not the array itself, and that array names both the parent
    // and this field again.
    raw.object(31, "<< /Parent 30 0 R /Kids 32 0 R >>");
    raw.object(32, "[30 0 R 31 0 R]");
    out.emplace_back("hostile-attachments-actions", raw.build());
  }
  return out;
}

// AcroForms of every field kind, and trees that are deep, cyclic or wrongly
// typed.
std::vector<std::pair<std::string, Bytes>> form_seeds() {
  using zv::testing::FormPdf;
  std::vector<std::pair<std::string, Bytes>> out;
  {
    FormPdf form(2);
    form.page_entries(2, "/Rotate 90");
    // Size 0 in /DA asks for a size fitted to the field. Fields without a /DA of their own fall
    // back to this one; notes sets 10 points and blue.
    form.acroform("/DA (/Helv 0 Tf 0 g)");
    // 90 and 91 are the on and off pictures that the button widgets share; 91 has no content, so a
    // button that is off shows nothing.
    form.stream(90, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 1 rg 2 2 16 16 re f");
    form.stream(91, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
    form.field(100, "/T (name) /FT /Tx /V (Ana) /Rect [100 700 300 720] /MK << /BG [1] /BC [0] >>");
    // The /Ff values are single bits of the PDF field flags: 4096 is multiline, 8192 a password,
    // and 16777216 a comb, which spreads the text over /MaxLen cells, here 6.
    form.field(101,
               "/T (notes) /FT /Tx /Ff 4096 /DA (/Helv 10 Tf 0 0 1 rg) /Rect [100 600 300 680]");
    form.field(102, "/T (pin) /FT /Tx /Ff 8192 /Rect [100 560 300 580]");
    form.field(103, "/T (code) /FT /Tx /Ff 16777216 /MaxLen 6 /Q 1 /Rect [100 520 300 540]");
    form.field(104, "/T (agree) /FT /Btn /V /Off /AS /Off /Rect [100 480 120 500] " +
                        zv::testing::button_appearance("Yes", 90, 91));
    // 49152 is 32768 + 16384: a radio group in which one button stays on. The group has no
    // rectangle itself, and its two widgets lie on different pages, so a walk by page sees only
    // one of them at a time.
    form.object(105, "<< /T (pick) /FT /Btn /Ff 49152 /Kids [106 0 R 107 0 R] >>", true);
    form.widget(106, "/Parent 105 0 R /Rect [100 440 120 460] " +
                         zv::testing::button_appearance("A", 90, 91));
    form.widget(
        107,
        "/Parent 105 0 R /Rect [130 440 150 460] " + zv::testing::button_appearance("B", 90, 91),
        2);
    // /Opt mixes pairs of export value and label with a plain string that serves as both. /V holds
    // the export value, so (b) is shown as Banana.
    form.field(108,
               "/T (fruit) /FT /Ch /V (b) /Rect [100 340 300 420] "
               "/Opt [[(a) (Apple)] [(b) (Banana)] (Cherry)]");
    // 393216 is 131072 + 262144, a drop-down list whose text can be edited. /R 90 turns the
    // widget's content within its rectangle.
    form.field(109,
               "/T (size) /FT /Ch /Ff 393216 /Rect [100 300 300 320] /MK << /R 90 >> "
               "/Opt [(S) (M) (L)]");
    form.field(110, "/T (sig) /FT /Sig /Rect [100 250 300 290]");
    out.emplace_back("form-kinds", form.build());
  }
  {
    // /Kids loops through a shared kid, and a tree deeper than the walk goes.
    FormPdf form;
    // The same kid appears twice, and that kid lists this field as its own kid, so a walk must
    // remember where it has been.
    form.object(100, "<< /T (a) /FT /Tx /Kids [101 0 R 101 0 R] >>", true);
    form.object(101, "<< /T (b) /Parent 100 0 R /Kids [100 0 R 102 0 R] >>");
    form.widget(102, "/T (c) /Parent 101 0 R /Rect [0 0 100 20]");
    // Forty fields in a chain, d0 in object 200 to d39 in object 239. The last one has a rectangle
    // where the others have /Kids, so a walk with a depth limit below 40 never gets to it.
    for (std::uint32_t i = 0; i < 40; ++i) {
      const std::uint32_t n = 200 + i;
      const std::string kids =
          i + 1 < 40 ? "/Kids [" + std::to_string(n + 1) + " 0 R]" : "/Rect [0 0 9 9]";
      form.object(n, "<< /T (d" + std::to_string(i) + ") /FT /Tx " + kids + " >>", i == 0);
    }
    out.emplace_back("form-cycles-deep", form.build());
  }
  {
    // Every entry the form code reads, of a wrong type.
    FormPdf form;
    form.field(100,
               "/T (t) /FT /Tx /Ff (x) /DA 5 /Q /Left /MaxLen 2.5 /Rect [0 0 (a) 9] "
               "/MK [1] /BS 4 /Opt << >>");
    // PDF numbers have no exponent form, so 1e39 may be rejected; read as a number it is beyond
    // the largest float, about 3.4e38. /R 45 is no multiple of 90, and two numbers in /BG match no
    // colour space.
    form.field(101,
               "/T (u) /FT /Tx /DA (/Helv 1e39 Tf 1e39 g) /Rect [0 0 1e39 20] "
               "/MK << /R 45 /BG [0 0] /BC 3 >> /BS << /W (w) >>");
    // The options are a triple, an array of one, a bare number and a pair with a number for its
    // label.
    form.field(102, "/T (v) /FT /Ch /Opt [[1 2 3] [(a)] 7 [(x) 9]] /V [1] /Rect [0 0 50 50]");
    // The kids are an array where a dictionary belongs, an object that does not exist, and a plain
    // number.
    form.object(103, "<< /T (w) /FT /Btn /Kids [104 0 R 999 0 R 5] /AP 7 >>", true);
    form.object(104, "[1 2]");
    out.emplace_back("form-wrong-types", form.build());
  }
  return out;
}

// Interactive documents: forms, annotations with popups and replies, /Annots
// arrays shared by pages, a tagged link, and broken forms of them.
std::vector<std::pair<std::string, Bytes>> interactive_seeds() {
  using zv::testing::raw_pages;
  using zv::testing::RawPage;
  const Box box{0, 0, 200, 200};
  const auto appearance = [](RawPdf& raw, std::uint32_t n, const std::string& extra = "") {
    // The box is 20 x 20, but the stamp in the annotations file has a rectangle of 40 x 40, so
    // drawing it in place takes a scale of 2 as well as a shift.
    raw.stream(n, "/Type /XObject /Subtype /Form /BBox [0 0 20 20] " + extra, "0 g 0 0 20 20 re f");
  };
  std::vector<std::pair<std::string, Bytes>> out;
  out.emplace_back("interactive", zv::testing::interactive_pdf());
  {
    RawPdf raw =
        raw_pages({RawPage("", "/Annots [40 0 R 41 0 R 42 0 R 43 0 R 44 0 R 45 0 R]", box)},
                  "/AcroForm << /Fields [40 0 R 41 0 R 46 0 R 45 0 R 47 0 R] >>");
    raw.object(40,
               "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) "
               "/Rect [10 10 30 30] /AP << /N 50 0 R >> /F 4 >>");
    // The value says /Yes while the widget shows /Off, so the result depends on which of the two
    // is followed.
    raw.object(41,
               "<< /Subtype /Widget /FT /Btn /T (check) /V /Yes /AS /Off /Rect [40 10 60 30] "
               "/AP << /N << /Yes 51 0 R /Off 52 0 R >> >> >>");
    raw.object(42,
               "<< /Subtype /Widget /Parent 46 0 R /AS /One /Rect [70 10 90 30] "
               "/AP << /N << /One 51 0 R /Off 52 0 R >> >> >>");
    // The state is /Off, but /N has no such entry, so there is no picture to draw for this button.
    raw.object(43,
               "<< /Subtype /Widget /Parent 46 0 R /AS /Off /Rect [100 10 120 30] "
               "/AP << /N << /Two 51 0 R >> >> >>");
    // Two levels down, through 48 to 47, which makes its full name group.inner.kid. /F 2 hides it.
    raw.object(44,
               "<< /Subtype /Widget /Parent 48 0 R /T (kid) /F 2 /Rect [10 40 30 60] "
               "/AP << /N 50 0 R >> >>");
    raw.object(45,
               "<< /Subtype /Widget /FT /Btn /T (off) /AS /Off /Rect [40 40 60 60] "
               "/AP << /N << /Yes 51 0 R >> >> >>");
    raw.object(46, "<< /FT /Btn /T (radio) /V /One /Kids [42 0 R 43 0 R] >>");
    raw.object(47, "<< /T (group) /Kids [48 0 R] >>");
    raw.object(48, "<< /T (inner) /Parent 47 0 R /Kids [44 0 R] >>");
    appearance(raw, 50);
    appearance(raw, 51);
    // Has no /Subtype, and its /Matrix shifts by 5, 5, so the place of the drawing does not follow
    // from /BBox alone.
    raw.stream(52, "/BBox [0 0 20 20] /Matrix [1 0 0 1 5 5]", "");
    out.emplace_back("form-fields", raw.build());
  }
  {
    RawPdf raw = raw_pages(
        {RawPage("", "/Annots [40 0 R 41 0 R 42 0 R 43 0 R 44 0 R 45 0 R 46 0 R 47 0 R]", box),
         RawPage("", "/Annots [44 0 R 48 0 R]", box)});
    raw.object(40, "<< /Subtype /Text /Rect [10 10 30 30] /Popup 41 0 R /AP << /N 50 0 R >> >>");
    raw.object(41, "<< /Subtype /Popup /Rect [40 10 90 60] /Parent 40 0 R >>");
    // Popup 49 is reached only through this entry, since neither page lists it in /Annots.
    raw.object(42,
               "<< /Subtype /Highlight /Rect [10 40 30 60] /QuadPoints [10 60 30 60 10 40 30 "
               "40] /AP << /N 50 0 R >> /Popup 49 0 R >>");
    // A reply to 42, tied to it by /IRT alone; if the highlight goes, this reference is left
    // behind.
    raw.object(43, "<< /Subtype /Text /IRT 42 0 R /RT /R /Rect [10 70 30 90] >>");
    // Both pages list this link, so one object belongs to two /Annots arrays.
    raw.object(44, "<< /Subtype /Link /Rect [100 100 150 120] /Dest [11 0 R /Fit] >>");
    raw.object(45, "<< /Subtype /Stamp /Rect [100 10 140 50] /AP << /N 50 0 R >> /F 2 >>");
    raw.object(46, "<< /Subtype /Ink /Rect [150 10 190 50] /InkList [[150 10 190 50]] >>");
    // /N offers only /On while /AS says /Off, so no appearance applies.
    raw.object(47,
               "<< /Subtype /FreeText /Rect [10 150 90 170] /AP << /N << /On 50 0 R >> >> "
               "/AS /Off >>");
    raw.object(48, "<< /Subtype /Square /Rect [10 10 50 50] /AP << /N 50 0 R >> >>");
    raw.object(49, "<< /Subtype /Popup /Rect [0 0 10 10] /Parent 42 0 R >>");
    appearance(raw, 50);
    out.emplace_back("annotations", raw.build());
  }
  {
    // The first two pages name the same array object, so an item taken out for one is gone from
    // the other. The third has an array of its own that repeats 41 and 43, and 43 is a form field
    // besides.
    RawPdf raw = raw_pages({RawPage("", "/Annots 40 0 R", box), RawPage("", "/Annots 40 0 R", box),
                            RawPage("", "/Annots [41 0 R 43 0 R]", box)},
                           "/AcroForm << /Fields [43 0 R] >>");
    raw.object(40, "[41 0 R 42 0 R 43 0 R]");
    raw.object(41, "<< /Subtype /Text /Rect [10 10 30 30] /AP << /N 50 0 R >> >>");
    raw.object(42, "<< /Subtype /Link /Rect [100 100 150 120] >>");
    raw.object(43, "<< /Subtype /Widget /T (shared) /Rect [40 10 60 30] /AP << /N 50 0 R >> >>");
    appearance(raw, 50);
    out.emplace_back("shared-annots", raw.build());
  }
  {
    RawPdf raw = raw_pages(
        {RawPage("BT /P << /MCID 0 >> BDC ET EMC", "/Annots [44 0 R] /StructParents 0", box)},
        "/StructTreeRoot 70 0 R /MarkInfo << /Marked true >>");
    raw.object(44, "<< /Subtype /Link /Rect [0 0 9 9] /StructParent 1 >>");
    raw.object(70, "<< /Type /StructTreeRoot /K 71 0 R /ParentTree 75 0 R >>");
    raw.object(71, "<< /Type /StructElem /S /Document /P 70 0 R /K [72 0 R 73 0 R 74 0 R] >>");
    // Reaches the link through an object reference, so the link hangs on the structure tree as
    // well as on /Annots.
    raw.object(72, "<< /Type /StructElem /S /Link /P 71 0 R /K << /Type /OBJR /Obj 44 0 R >> >>");
    raw.object(73, "<< /Type /StructElem /S /P /P 71 0 R /Pg 10 0 R /K 0 >>");
    raw.object(74, "<< /Type /StructElem /S /Span /P 71 0 R /K [] >>");
    // Key 0 answers the page's /StructParents with an array indexed by MCID, so marked content 0
    // belongs to element 73. Key 1 answers the link's /StructParent with the element itself.
    raw.object(75, "<< /Nums [0 [73 0 R] 1 72 0 R] >>");
    out.emplace_back("tagged-link", raw.build());
  }
  {
    // The page already uses the name /QuilletFlat0, so code that adds a form under such a name has
    // to find a free one or it would replace this drawing.
    RawPdf raw = raw_pages({RawPage("q /QuilletFlat0 Do Q",
                                    "/Annots [40 0 R] /Resources << /XObject << /QuilletFlat0 50 0 "
                                    "R >> >>",
                                    box)},
                           "/AcroForm << /Fields [] /XFA [(template) 51 0 R] >>");
    raw.object(40, "<< /Subtype /Square /Rect [10 10 30 30] /AP << /N 50 0 R >> >>");
    appearance(raw, 50);
    raw.stream(51, "", "<template/>");
    out.emplace_back("xfa-flattened-before", raw.build());
  }
  // Broken ones.
  {
    // The first page names widget 41 twice. /Fields names 40 twice and ends with a dictionary
    // written into the array, which has no object number to remember it by.
    RawPdf raw = raw_pages({RawPage("", "/Annots [40 0 R 41 0 R 41 0 R]", box)},
                           "/AcroForm << /Fields [40 0 R 40 0 R << /T (direct) >>] >>");
    raw.object(40, "<< /T (loop) /Kids [41 0 R 40 0 R] >>");
    raw.object(41, "<< /T (kid) /Kids [40 0 R] /Subtype /Widget /Rect [0 0 9 9] >>");
    for (std::uint32_t i = 0; i < 40; ++i) {
      raw.object(100 + i, "<< /T (d) /Kids [" + std::to_string(101 + i) + " 0 R] >>");
    }
    out.emplace_back("field-cycles-and-depth", raw.build());
  }
  {
    RawPdf raw = raw_pages({RawPage("", "/Annots [40 0 R 41 0 R 42 0 R 43 0 R]", box)},
                           "/AcroForm << /Fields [40 0 R] >>");
    // /N should be a stream or a dictionary of states but is a number; in 43 the mismatch comes
    // one step later, behind the state /A.
    raw.object(40, "<< /Subtype /Widget /T (a) /Rect [0 0 9 9] /AP << /N 5 >> >>");
    raw.object(41, "<< /Subtype /Text /Rect [0 0 (x) 9] /AP << /N 51 0 R >> >>");
    // If exponents are read at all, both ends fit in a float, but the width between them, 6e38,
    // does not.
    raw.object(42, "<< /Subtype /Text /Rect [-3e38 0 3e38 9] /AP << /N 52 0 R >> >>");
    raw.object(43, "<< /Subtype /Text /Rect [0 0 9 9] /AP << /N << /A 5 >> >> /AS /A >>");
    raw.stream(51, "/BBox [0 0 (x) 1]", "");
    // Scaling a 10-unit box by 1e38 gives 1e39, again more than a float holds, although each entry
    // of the matrix fits.
    raw.stream(52, "/BBox [0 0 10 10] /Matrix [1e38 0 0 1e38 1e38 1e38]", "");
    out.emplace_back("odd-appearances", raw.build());
  }
  {
    RawPdf raw = raw_pages({RawPage("", "/Annots [44 0 R]", box)}, "/StructTreeRoot 70 0 R");
    raw.object(44, "<< /Subtype /Link /Rect [0 0 9 9] >>");
    // The root is its own kid, and 71 serves both as structure element and as parent tree.
    raw.object(70, "<< /Type /StructTreeRoot /K [71 0 R 70 0 R] /ParentTree 71 0 R >>");
    raw.object(71, "<< /K [71 0 R << /Type /OBJR /Obj 44 0 R >>] /Nums 72 0 R /Kids [71 0 R] >>");
    // A number tree alternates keys and values. Here key 2 has this very array as its value, and
    // key 3 has none.
    raw.object(72, "[1 71 0 R 2 72 0 R 3]");
    out.emplace_back("structure-cycle", raw.build());
  }
  return out;
}

// The bytes are i * 7 cut to eight bits: 0, 7, 14 and so on up to 252 at i = 36, then 3. As 7 and
// 256 share no factor, 256 different values pass before the pattern repeats.
zv::codec::Pixels gradient(std::uint32_t w, std::uint32_t h, zv::codec::PixelFormat format) {
  zv::codec::Pixels p;
  p.width = w;
  p.height = h;
  p.format = format;
  // The first factor is widened so that the whole product is computed in size_t and not in 32
  // bits.
  p.data.resize(std::size_t{w} * h * zv::codec::channels(format));
  for (std::size_t i = 0; i < p.data.size(); ++i) p.data[i] = static_cast<std::uint8_t>(i * 7);
  return p;
}

// Writes the highest byte first, the order PNG uses: 300 becomes 00 00 01 2C.
void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// A PNG chunk with its length and CRC.
std::string png_chunk(const std::string& type, const std::string& data) {
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  // The CRC covers type and data, while the length before them counts the data alone.
  const std::string body = type + data;
  out += body;
  put_u32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                static_cast<uInt>(body.size()))));
  return out;
}

// A greyscale PNG whose header says width × height over idat_zeros bytes of
// image data.
Bytes png_claiming(std::uint32_t width, std::uint32_t height, std::uint64_t idat_zeros) {
  std::string ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  // Eight bits a sample and colour type 0, then zeros for compression, filter and interlace. The
  // length is given because the literal contains zero bytes.
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  // Chunk lengths and CRCs are correct, so a decoder passes those checks and meets the
  // contradiction between header and data.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
                          png_chunk("IDAT", zv::testing::deflated_zeros(idat_zeros)) +
                          png_chunk("IEND", "");
  return zv::testing::to_bytes(png);
}

std::vector<std::pair<std::string, Bytes>> image_seeds() {
  using zv::codec::PixelFormat;
  std::vector<std::pair<std::string, Bytes>> out;
  // If an encoder fails, its seed is left out and the others are still written.
  const auto add = [&](const std::string& name, const zv::codec::Outcome<Bytes>& bytes) {
    if (bytes) out.emplace_back(name, *bytes);
  };
  add("rgba.png", zv::codec::encode_png(gradient(8, 6, PixelFormat::Rgba)));
  add("grey.png", zv::codec::encode_png(gradient(5, 9, PixelFormat::Gray)));
  add("grey-alpha.png", zv::codec::encode_png(gradient(4, 4, PixelFormat::GrayAlpha)));
  add("rgb.jpg", zv::codec::encode_jpeg(gradient(16, 8, PixelFormat::Rgb), 80));
  add("grey.jpg", zv::codec::encode_jpeg(gradient(8, 8, PixelFormat::Gray), 50));
  add("rgba.webp", zv::codec::encode_webp_lossless(gradient(6, 6, PixelFormat::Rgba)));
  out.emplace_back("rect.svg", zv::testing::to_bytes(
                                   "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
                                   "<rect x='5' y='5' width='30' height='20' fill='#c00'/></svg>"));
  // A few bytes of text that ask for a canvas of 10^10 pixels, about 40 GB at four bytes each.
  out.emplace_back("huge.svg",
                   zv::testing::to_bytes("<svg xmlns='http://www.w3.org/2000/svg' width='100000' "
                                         "height='100000'><circle cx='50' cy='50' r='40'/></svg>"));
  // A renderer that follows the link would read a file from the machine it runs on.
  out.emplace_back("external.svg",
                   zv::testing::to_bytes("<svg xmlns='http://www.w3.org/2000/svg' "
                                         "xmlns:xlink='http://www.w3.org/1999/xlink' width='10' "
                                         "height='10'><image xlink:href='file:///etc/hostname' "
                                         "width='10' height='10'/></svg>"));
  // Broken ones.
  for (std::size_t i = 0, n = out.size(); i < n; ++i) {
    // n was taken before the loop, so the copies appended here are not cut in turn. name and bytes
    // refer into out, which may move its storage as it grows, so they must not be used after the
    // emplace_back.
    const auto& [name, bytes] = out[i];
    if (name.ends_with(".svg")) continue;
    out.emplace_back("truncated-" + name, zv::testing::truncated(bytes, bytes.size() * 2 / 3));
  }
  out.emplace_back("lying-huge.png", png_claiming(100000, 100000, 4096));
  // With one filter byte a row, 64 x 64 grey pixels need 64 x 65 = 4160 bytes but get 100. The
  // next one needs 4 x 5 = 20 and gets a mebibyte.
  out.emplace_back("lying-short.png", png_claiming(64, 64, 100));
  out.emplace_back("lying-long.png", png_claiming(4, 4, 1u << 20));
  {
    // A JPEG whose frame header claims 65535 × 65535 pixels.
    auto jpeg = zv::codec::encode_jpeg(gradient(8, 8, PixelFormat::Rgb), 80);
    if (jpeg) {
      Bytes b = *jpeg;
      for (std::size_t i = 0; i + 8 < b.size(); ++i) {
        // FF C0 starts a baseline frame header. Two bytes of length and one of precision follow,
        // so height is at i + 5 and width at i + 7, two bytes each; the loop's bound keeps i + 8
        // inside the data.
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
          b[i + 5] = b[i + 6] = b[i + 7] = b[i + 8] = 0xFF;
          break;
        }
      }
      out.emplace_back("lying-huge.jpg", b);
    }
  }
  return out;
}

// PKCS#12 files of one identity: current algorithms, the legacy ones of
// older exports, and without a MAC.
std::vector<std::pair<std::string, Bytes>> pkcs12_seeds() {
  // Once a provider is loaded by hand, the library no longer loads the default one by itself, so
  // both are loaded here. The RC2 encryption in legacy.p12 needs the legacy one.
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(nullptr, "default");
  const auto& id = zv::fuzz::fuzz_identity();
  struct Form {
    const char* name;
    int key_pbe;
    int cert_pbe;
    // 1 means a single round, and -1 tells PKCS12_create to leave the MAC out.
    int mac_iter;
  };
  const Form forms[] = {
      {"modern.p12", NID_aes_256_cbc, NID_aes_256_cbc, 2048},
      {"legacy.p12", NID_pbe_WithSHA1And3_Key_TripleDES_CBC, NID_pbe_WithSHA1And40BitRC2_CBC, 1},
      {"nomac.p12", NID_aes_256_cbc, NID_aes_256_cbc, -1},
  };
  std::vector<std::pair<std::string, Bytes>> out;
  for (const auto& f : forms) {
    // All the files hold the same key and certificate under the password "secret", so they differ
    // only in how they are protected. A form the library cannot make gives null and is skipped.
    PKCS12* p12 = PKCS12_create("secret", "Fuzz", id.key, id.cert, nullptr, f.key_pbe, f.cert_pbe,
                                2048, f.mac_iter, 0);
    if (!p12) continue;
    // Starting from null makes i2d_PKCS12 allocate the buffer, which is copied and then has to be
    // freed here.
    unsigned char* der = nullptr;
    const int n = i2d_PKCS12(p12, &der);
    if (n > 0) out.emplace_back(f.name, Bytes(der, der + n));
    OPENSSL_free(der);
    PKCS12_free(p12);
  }
  if (legacy) OSSL_PROVIDER_unload(legacy);
  if (fallback) OSSL_PROVIDER_unload(fallback);
  return out;
}

// Pages with annotations of every kind the listing and the edit batch meet.
std::vector<std::pair<std::string, Bytes>> annotation_seeds() {
  using zv::testing::RawPage;
  std::vector<std::pair<std::string, Bytes>> out;
  {
    // A popup before its note, a free text with /DA, ink, a highlight with
    // an indirect /Rect, a link, a widget, a locked note, a direct item.
    auto raw = zv::testing::raw_pages(
        {RawPage("",
                 "/Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 14 0 R 15 0 R "
                 "<< /Subtype /Square /Rect [5 5 9 9] >>]"),
         RawPage("", "/Rotate 90 /CropBox [20 20 500 700] /Annots [6 0 R]")});
    raw.object(4, "<< /Type /Annot /Subtype /Popup /Rect [300 300 400 350] /Parent 5 0 R >>");
    raw.object(5,
               "<< /Type /Annot /Subtype /Text /Rect [300 350 324 374] /Contents (nota) "
               "/Popup 4 0 R /F 4 >>");
    // The contents are UTF-16 with a byte order mark and read "Hi". /DA makes the text red while
    // /C is blue, so mixing up the two shows. The second page, turned and cropped, lists this
    // annotation as well.
    raw.object(6,
               "<< /Type /Annot /Subtype /FreeText /Rect [100 400 250 430] "
               "/Contents <FEFF00480069> /DA (/Helv 9 Tf 1 0 0 rg) /C [0 0 1] >>");
    raw.object(7,
               "<< /Type /Annot /Subtype /Ink /Rect [0 0 50 50] /InkList [[10 10 20 20] [30 30 "
               "40 45]] /BS << /W 2 >> >>");
    raw.object(8,
               "<< /Type /Annot /Subtype /Highlight /Rect 16 0 R /QuadPoints [1 2 3 4 1 0 3 0] "
               ">>");
    raw.object(9, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [10 0 R /Fit] >>");
    raw.object(14, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [0 700 100 720] >>");
    // /F 128 is the locked flag.
    raw.object(15, "<< /Type /Annot /Subtype /Text /F 128 /Rect [500 500 524 524] >>");
    raw.object(16, "[1 0 3 2]");
    out.emplace_back("annotated", raw.build());
  }
  {
    // Two pages naming one /Annots array with a direct item.
    auto raw = zv::testing::raw_pages({RawPage("", "/Annots 4 0 R"), RawPage("", "/Annots 4 0 R")});
    // The ink item stands in the array itself and has no object number, so an edit cannot name it
    // by one. A change to it shows on both pages.
    raw.object(4, "[5 0 R << /Subtype /Ink /Rect [0 0 9 9] /InkList [[1 1 8 8]] >> 6 0 R]");
    raw.object(5, "<< /Subtype /Text /Rect [10 10 34 34] /Contents (shared) >>");
    raw.object(6,
               "<< /Subtype /StrikeOut /Rect [50 50 150 60] /QuadPoints [50 60 150 60 50 50 "
               "150 50] >>");
    out.emplace_back("annots-shared-direct", raw.build());
  }
  {
    // Items into the catalog, a page, a cycle, a stream; a /Rect of five
    // numbers and of references; a /DA of garbage; an /Annots cycle.
    auto raw = zv::testing::raw_pages(
        {RawPage("", "/Annots [1 0 R 10 0 R 4 0 R 11 0 R 6 0 R 7 0 R 8 0 R 99 0 R 12]"),
         RawPage("", "/Annots 9 0 R")});
    raw.object(4, "5 0 R");
    raw.object(5, "4 0 R");
    raw.object(6, "<< /Subtype /Highlight /Rect [0 0 5 5 5] >>");
    // The doubled backslash leaves an octal escape for byte 255 in the PDF string. The operators
    // rg and g lack their operands, and 1e999 is beyond even a double.
    raw.object(7, "<< /Subtype /FreeText /Rect [14 0 R 0 100 40] /DA (\\377 Tf rg g 1e999 Tf) >>");
    // /F 132 is 128 + 4, locked and printed, and /Contents leads into the loop between 4 and 5.
    raw.object(8, "<< /Subtype /Text /Rect [0 0 24 24] /F 132 /Contents 4 0 R >>");
    // The array contains itself and is also the /Rect of its own ink item.
    raw.object(9, "[9 0 R << /Subtype /Ink /Rect 9 0 R >>]");
    out.emplace_back("annots-broken", raw.build());
  }
  {
    // The output of an edit batch: an incremental update with embedded
    // subset fonts.
    using namespace zv::annotate;
    // Two edits go to page 1 and two to page 2. The free text has a line break and mixes Latin
    // with Arabic letters.
    const std::vector<AnnotEdit> edits = {
        AddMarkup{{{50, 50, 120, 20}}, 1, {1, 1, 0}, 0},
        AddNote{"n", 1, 300, 50, {1, 0.8f, 0}},
        AddInk{{{{50, 200}, {170, 260}}}, 2, 3, {0, 0, 1}},
        AddFreeText{"Hola\n\xD9\x86\xD8\xB5", 2, 100, 300, 14, {0, 0, 0}},
    };
    // If the batch is refused, this seed is left out and the others remain.
    if (auto edited = apply_edits(zv::testing::simple_pdf(2), edits)) {
      out.emplace_back("annotated-by-batch", *edited);
    }
  }
  return out;
}

// The list files as the program writes them (the unit tests' golden
// files), their other forms and damaged ones; an update feed and state.
std::vector<std::pair<std::string, Bytes>> json_seeds() {
  std::vector<std::pair<std::string, Bytes>> out;
  auto add = [&](std::string name, const std::string& text) {
    out.emplace_back(std::move(name), Bytes(text.begin(), text.end()));
  };
  // These are read from the source tree named by ZV_SOURCE_DIR. A file that cannot be opened
  // yields an empty seed.
  for (const char* name : {"presets.json", "watched.json"}) {
    std::ifstream in(std::filesystem::path(ZV_SOURCE_DIR) / "zv-logic/tests/golden" / name,
                     std::ios::binary);
    add(name, std::string(std::istreambuf_iterator<char>(in), {}));
  }
  // Starts with a UTF-8 byte order mark, then gives one preset as an array and others as objects,
  // a tool written as an object with a null value, and an object that has the key "name" twice.
  add("presets-forms.json",
      "\xEF\xBB\xBF[[\"i\", \"arr\", [[\"compress\"], [\"rotate\", -90]]], "
      "{\"name\": \"tagged\", \"steps\": [{\"tool\": {\"n-up\": null}, \"nUpLayout\": 4, "
      "\"pageSize\": \"A4\", \"stretch\": true}]}, {\"name\": \"a\", \"name\": \"b\"}]");
  // 1e999 is too large for a double and 1e-999 too small, and 2147483648 is one more than a signed
  // 32-bit number can hold. The text has a character written as a surrogate pair.
  add("presets-numbers.json",
      "[{\"name\": \"big\", \"steps\": [{\"tool\": \"rotate\", \"rotationAngle\": 1e999}]}, "
      "{\"name\": \"ok\", \"steps\": [{\"tool\": \"watermark\", \"watermarkText\": "
      "\"\\u00e9\\ud83d\\ude00\", \"rotationAngle\": 2147483648}]}, [1e-999, -0, 1.5]]");
  // The escaped zero character sits inside a path, where a C string would end after "/a", and the
  // subfolder ".." leads out of the watched folder.
  add("watched-forms.json",
      "[[\"w\", \"/in\", \"p\"], {\"path\": \"/a\\u0000b\", \"presetId\": \"p\", "
      "\"outputSubfolder\": \"..\", \"isEnabled\": null}, {\"path\": 5}]");
  // Well-formed JSON with nothing in it but 130 levels of nesting, to strain a recursive parser or
  // its depth limit.
  add("deep.json", std::string(130, '[') + std::string(130, ']'));
  // The key "version" comes twice, the first time with blanks around its value, so the reader has
  // to settle on one. The download address uses plain http and another host than the notes.
  add("feed.json",
      "{\"version\": \" v1.7.0-beta \", \"published\": \"2026-01-02\", \"notes_url\": "
      "\"https://" ZV_UPDATE_DOMAIN
      "/notes\", \"download_url\": \"http://example.com/x\", "
      "\"version\": \"1.8\"}");
  // Mixes both kinds of line end, blanks around a value, a word where a yes or no is expected, and
  // a line without an equals sign.
  add("state", "last_check=1700000000\r\nnotified_version= 1.6.1 \nautomatic=maybe\nx\n");
  return out;
}

void write_all(const std::filesystem::path& dir,
               const std::vector<std::pair<std::string, Bytes>>& seeds) {
  // An existing folder is fine: files of the same name are overwritten, and those with other names
  // stay, so seeds from an earlier run can remain.
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : seeds) {
    std::ofstream f(dir / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  auto pdfs = valid_seeds();
  for (auto& s : annotation_seeds()) pdfs.push_back(std::move(s));
  for (auto& s : broken_seeds()) pdfs.push_back(std::move(s));
  for (auto& s : form_seeds()) pdfs.push_back(std::move(s));
  for (auto& s : interactive_seeds()) pdfs.push_back(std::move(s));
  // Added after the lists are joined, so every PDF seed gets it once. The other lists carry their
  // full file names already.
  for (auto& [name, bytes] : pdfs) name += ".pdf";
  write_all(dir / "pdf", pdfs);
  const auto images = image_seeds();
  write_all(dir / "images", images);
  write_all(dir / "pkcs12", pkcs12_seeds());
  write_all(dir / "json", json_seeds());
  // Counts PDFs and images only; the pkcs12 and json files are written but not part of the
  // figures.
  std::printf("%zu PDF and %zu image seeds in %s\n", pdfs.size(), images.size(), dir.c_str());
  return 0;
}
