// Building PDF fixtures in tests, and checking outputs with independent tools.
//
//   auto pdf = PdfBuilder().pages(3).build();
//   auto odd = PdfBuilder().page({.media_box = Box{0, 0, 200, 300}, .rotate = 90}).build();
//   RawPdf raw;  // explicit object numbers, for sparse, looping or broken files
//   raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
#pragma once

#include <qpdf/QPDF.hh>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "zvcore/error.h"

namespace zv::testing {

using Bytes = std::vector<std::uint8_t>;
using Box = std::array<double, 4>;

struct PageShape {
  std::optional<Box> media_box = Box{0, 0, 612, 792};
  std::optional<Box> crop_box;
  std::optional<long long> rotate;
  // Raw content stream; when empty a line of text naming the page is drawn.
  std::optional<std::string> content;
  // Extra page dictionary entries as PDF source, e.g. "/UserUnit 2".
  std::string extra;

  // Chainable setters, for tables of cases (designated initializers that
  // leave fields out trip -Wmissing-field-initializers):
  //   PageShape().rotated(90).drawing("1 0 0 rg 0 0 612 792 re f")
  PageShape& media(std::optional<Box> b) { return media_box = b, *this; }
  PageShape& crop(Box b) { return crop_box = b, *this; }
  PageShape& rotated(long long r) { return rotate = r, *this; }
  PageShape& drawing(std::string c) { return content = std::move(c), *this; }
  PageShape& with(std::string entries) { return extra = std::move(entries), *this; }
};

struct Encryption {
  std::string user_password;
  std::string owner_password = "owner";
  // 6: AES-256; 4: AES-128, whose much cheaper key derivation suits tests
  // that open a protected file many times.
  int revision = 6;
};

// Builds well-formed documents with qpdf. Pages hang off one /Pages root
// unless nested() is asked for.
class PdfBuilder {
 public:
  PdfBuilder& page(PageShape shape = {});
  PdfBuilder& pages(int count, const PageShape& shape = {});
  // An attribute on the /Pages root that pages inherit, as PDF source,
  // e.g. inherit("Rotate", "90") or inherit("MediaBox", "[0 0 100 100]").
  PdfBuilder& inherit(std::string key, std::string value);
  // Puts the pages under an intermediate /Pages node below the root.
  PdfBuilder& nested(bool on = true);
  PdfBuilder& version(std::string v);
  PdfBuilder& info(std::string key, std::string text);
  PdfBuilder& encrypt(Encryption e);
  // Writes object streams and a cross-reference stream (else a classic table).
  PdfBuilder& object_streams(bool on = true);
  // Every page refers to one indirect /Resources dictionary.
  PdfBuilder& shared_resources(bool on = true);
  Bytes build() const;

 private:
  std::vector<PageShape> pages_;
  std::vector<std::pair<std::string, std::string>> inherited_;
  std::vector<std::pair<std::string, std::string>> info_;
  bool nested_ = false;
  std::string version_ = "1.7";
  std::optional<Encryption> encryption_;
  bool object_streams_ = false;
  bool shared_resources_ = false;
};

// Writes a file object by object with a correct classic cross-reference
// table, so tests can make any shape: sparse numbers, loops, bad streams.
class RawPdf {
 public:
  // The body between "N G obj" and "endobj".
  RawPdf& object(std::uint32_t number, std::string body, std::uint16_t generation = 0);
  // A stream object; the dictionary text goes inside << >> and /Length is added.
  RawPdf& stream(std::uint32_t number, std::string dict_entries, const std::string& data);
  RawPdf& version(std::string v);
  // Extra trailer entries as PDF source; /Size and /Root are written anyway.
  RawPdf& trailer(std::string entries);
  RawPdf& root(std::uint32_t number);
  Bytes build() const;

 private:
  struct Obj {
    std::uint16_t gen;
    std::string body;
  };
  std::map<std::uint32_t, Obj> objects_;
  std::string version_ = "1.7";
  std::string trailer_;
  std::uint32_t root_ = 1;
};

// Appends a hand-written update to a file that ends with a classic
// cross-reference table: one object `number` with the given body, and a
// trailer copied from the last one. The body is not encrypted, so in a
// protected file use a value without strings or streams.
Bytes append_object(const Bytes& pdf, std::uint32_t number, const std::string& body);

// A protected file with a classic trailer, its /Encrypt dictionary copied
// into the trailer in place of the reference (qpdf decrypts both shapes).
Bytes with_direct_encrypt(const Bytes& pdf);

// A document of n letter pages, each with a line of text.
Bytes simple_pdf(int pages);

// One page of raw_pages(): content stream source and extra page entries
// (e.g. "/Rotate 90 /Annots [40 0 R]").
struct RawPage {
  RawPage(std::string content_source = "", std::string extra_entries = "",
          Box box = Box{0, 0, 612, 792})
      : content(std::move(content_source)), extra(std::move(extra_entries)), media_box(box) {}
  std::string content;
  std::string extra;
  Box media_box;
};

// A RawPdf with a complete document around the pages: catalog 1 (with
// catalog_extra, e.g. "/Outlines 5 0 R"), page tree 2, Helvetica as /F1 in
// object 3, page i (0-based) in object raw_page_number(i) and its content in
// the next object. Objects 4 to 9 and from raw_free_number(n) on are free for
// the caller.
RawPdf raw_pages(const std::vector<RawPage>& pages, const std::string& catalog_extra = "");
inline std::uint32_t raw_page_number(std::size_t index) {
  return 10 + 2 * static_cast<std::uint32_t>(index);
}
inline std::uint32_t raw_free_number(std::size_t page_count) {
  return raw_page_number(page_count);
}

// Flate-compressed data that decodes to count zero bytes, made in chunks so
// that a test can build a decompression bomb without holding its output.
std::string deflated_zeros(std::uint64_t count);

// Four 300 x 300 pages ("Page 1" .. "Page 4") that inherit /Resources and
// /MediaBox from the root, with the interactive structure that page tools
// must keep consistent: page 1 links to page 3; page 2 holds a text field
// (field and widget in one dictionary) and a note shared with page 4; page 4
// links to page 2; an outline entry and the open action go to page 2; the
// information dictionary has the title "Interactive".
//   objects: catalog 1, root 2, pages 3 4 5 6, font 7, contents 8-11,
//   outline 20 21, link 30 (page 1), widget 31, note 32, link 33 (page 4),
//   info 40.
Bytes interactive_pdf();

// Active content in every place a reader looks, and one it does not (a Form
// XObject's /AA): open action, catalog and page /AA, JavaScript name tree,
// links with script URIs and /Next chains and arrays, a widget field, field
// /AA, outline actions, XFA, an embedded file and a file-attachment
// annotation. Two pages.
Bytes active_content_pdf();

// Two pages with attachments: a name tree under /Kids holding three files
// (plain, Flate, a non-ASCII key), catalog and page /AF, and a
// FileAttachment annotation with its popup on page 2.
Bytes attachments_pdf();

// A 200 x 100 page showing glyph "a" of the Type 3 font 4 (a glyph space of
// 100 units, drawn 40 points high at (20, 30)): the glyph fills (0, 0, 50,
// 50) in black and then draws `more` with the font's resources (object 7 is
// a form showing the glyph again at the same size).
Bytes type3_page(const std::string& more, const std::string& font_resources);
// The glyph shows itself again at the same size, directly or through the
// form; cairo's drawing of it never ends.
Bytes self_drawing_type3_pdf(bool through_form);

// A 200 x 100 page with "Hello" at (20, 50) and a text field `depth` levels
// below /AcroForm /Fields (objects 100 on, the widget last), its widget at
// (20, 20, 60, 60) drawn blue by appearance 5.
Bytes deep_field_tree_pdf(int depth);

// ---- independent checkers ------------------------------------------------

struct CommandResult {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Runs a shell command line.
CommandResult run_command(const std::string& command);

// Writes bytes into a fresh file under the test temp folder; returns its path.
std::string write_temp(const Bytes& bytes, const std::string& suffix = ".pdf");

// `qpdf --check` on the bytes; passes when qpdf reports no errors or warnings.
CommandResult qpdf_check(const Bytes& pdf, const std::string& password = "");
// `pdfinfo -box` output (page-specific boxes with -f/-l).
CommandResult pdfinfo(const Bytes& pdf, const std::string& args = "");

// `pdftotext` output on the bytes, written to stdout (args such as "-f 2 -l 2").
CommandResult pdftotext(const Bytes& pdf, const std::string& args = "");
// `pdftotext -layout` of one page (1-based), or of every page with 0.
CommandResult pdftotext(const Bytes& pdf, int page);
// `pdffonts` output.
CommandResult pdffonts(const Bytes& pdf);

// One word as `pdftotext -bbox` finds it: its box in points from the top
// left corner of the page.
struct WordBox {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// The words of one page (1-based), in the order found; options go to
// pdftotext as they are (for example "-cropbox").
std::vector<WordBox> pdftotext_words(const Bytes& pdf, int page, const std::string& options = "");

// One image as `pdfimages -list` lists it.
struct ListedImage {
  int page = 0;
  int width = 0;
  int height = 0;
};
std::vector<ListedImage> pdfimages_list(const Bytes& pdf);

// A page rendered by pdftoppm (see render_page) in 8-bit grey, top row first.
struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  // Pixels darker than threshold inside the rectangle [x0, x1) x [y0, y1)
  // (image coordinates, clipped to the image).
  int dark_pixels(int x0, int y0, int x1, int y1, int threshold = 128) const;
};
// Renders one page (1-based) at dpi; an empty image when pdftoppm fails.
GrayImage render_gray(const Bytes& pdf, int page, int dpi = 72);

// The decoded data of each stream of a page's /Contents, in order.
std::vector<std::string> page_contents(const Bytes& pdf, int page);

// A copy of the document whose page contents and Form XObjects lost their
// marked-content operators (lines ending in "BDC", and "EMC"), so that a
// text extractor sees only the glyphs and their ToUnicode maps.
Bytes without_marked_content(const Bytes& pdf);

// The text of each page as `pdftotext` reads it, without surrounding white
// space.
std::vector<std::string> page_texts(const Bytes& pdf);
// The page count `pdfinfo` reports, or -1 when it cannot read the file.
int pdfinfo_pages(const Bytes& pdf);

// Page number (1-based) of an opened document, as a handle that can be read.
QPDFObjectHandle page_at(QPDF& pdf, int number);
// The 1-based number of the page h refers to, or 0 when it is not a page.
int page_number(QPDF& pdf, QPDFObjectHandle h);

// References, reached from the trailer, to objects the file does not hold.
int dangling_references(const Bytes& pdf);
// Objects the file holds that nothing reaches from the trailer (object
// streams and cross-reference streams excepted).
int unreachable_objects(const Bytes& pdf);

// Expects `qpdf --check` to pass, `pdfinfo` to read the given page count and
// no reference to lead nowhere.
void expect_valid_pdf(const Bytes& pdf, int pages);

// The object model's view of a page's own key, as PDF source (unparsed), or
// "" when absent. pages are 1-based.
std::string page_key(const Bytes& pdf, int page, const std::string& key);

// One rendered page, 8-bit RGB, rows from the top.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<int, 3> at(int x, int y) const;
};

// Renders page (1-based) with pdftoppm at the given resolution; an empty
// raster when it fails.
Raster render_page(const Bytes& pdf, int page, int dpi = 72);
// The same without drawing the page's annotations and form widgets.
Raster render_page_without_annotations(const Bytes& pdf, int page, int dpi = 72);
// The same for the crop box, as viewers show a page, at any resolution.
Raster render_crop_box(const Bytes& pdf, int page, double dpi);

// A saved output read back with the object model for inspection: a QPDF that
// owns a copy of the bytes it reads from lazily, with its pages.
struct OpenedPdf : QPDF {
  Bytes bytes;
  std::vector<QPDFObjectHandle> pages;
  QPDF& pdf = *this;
};
std::unique_ptr<OpenedPdf> open_pdf(const Bytes& pdf);

// Truncates bytes to the given length.
Bytes truncated(const Bytes& pdf, std::size_t length);

Bytes to_bytes(const std::string& s);

}  // namespace zv::testing

namespace zv {
// Lets failing expectations show the kind and message of a CoreError.
void PrintTo(const CoreError& e, std::ostream* os);
}  // namespace zv
