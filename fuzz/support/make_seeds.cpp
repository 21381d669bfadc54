// Writes the seed corpora of the fuzz targets:
//   zv_fuzz_seeds OUT_DIR
// OUT_DIR/pdf: valid files of the shapes the unit tests build, and
// hand-broken variants of them: truncated, bad cross-reference offsets,
// reference cycles, page tree loops, deep nesting, huge declared lengths,
// broken Flate, lying image headers, looping name trees, action chains and
// field trees.
// OUT_DIR/images: small PNG, JPEG, WebP and SVG files, and broken ones:
// truncated, headers that claim far more pixels than the data holds.
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "zvcore/images/codec.h"
#include "zvtest/pdf_fixtures.h"

namespace {

using zv::testing::Box;
using zv::testing::Bytes;
using zv::testing::PageShape;
using zv::testing::PdfBuilder;
using zv::testing::RawPdf;

std::vector<std::pair<std::string, Bytes>> valid_seeds() {
  std::vector<std::pair<std::string, Bytes>> out;
  out.emplace_back("simple-1", zv::testing::simple_pdf(1));
  out.emplace_back("simple-3", zv::testing::simple_pdf(3));
  out.emplace_back("boxes",
                   PdfBuilder()
                       .page(PageShape().media(Box{0, 0, 200, 300}).crop(Box{10, 10, 190, 290}))
                       .page(PageShape().media(Box{-50, -50, 400, 100}).rotated(90))
                       .page(PageShape().media(Box{300, 400, 0, 0}).rotated(-450))
                       .build());
  out.emplace_back("inherited", PdfBuilder()
                                    .inherit("Rotate", "270")
                                    .inherit("MediaBox", "[0 0 100 100]")
                                    .page(PageShape().media(std::nullopt))
                                    .page(PageShape().media(std::nullopt).with("/UserUnit 2"))
                                    .nested()
                                    .build());
  out.emplace_back("info", PdfBuilder()
                               .info("Title", "T\xc3\xadtulo")
                               .info("Author", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d")
                               .info("CreationDate", "D:20240131120000+01'00'")
                               .version("1.3")
                               .pages(2)
                               .build());
  out.emplace_back("object-streams", PdfBuilder().pages(4).object_streams().build());
  out.emplace_back("shared-resources", PdfBuilder().pages(3).shared_resources().build());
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
    const std::string form =
        "/Type /XObject /Subtype /Form /BBox [0 0 100 20] "
        "/Resources << /Font << /F1 3 0 R >> >>";
    raw.object(4,
               "<< /Type /Annot /Subtype /FreeText /F 4 /Rect [72 700 172 720] "
               "/AP << /N 5 0 R >> >>");
    raw.stream(5, form, "BT /F1 12 Tf 2 5 Td (Letterhead) Tj ET");
    raw.object(6,
               "<< /Type /Annot /Subtype /Widget /F 4 /Rect [72 600 92 620] /AS /On "
               "/AP << /N << /On 7 0 R /Off 5 0 R >> >> >>");
    raw.stream(7, form, "0 0 100 20 re f");
    raw.object(8, "<< /Type /Annot /Subtype /Popup /F 4 /Rect [0 0 50 50] /AP << /N 5 0 R >> >>");
    out.emplace_back("annotations", raw.build());
  }
  {
    // startxref on the line feed before the cross-reference table.
    const Bytes simple = zv::testing::simple_pdf(1);
    std::string text(simple.begin(), simple.end());
    const auto at = text.rfind("startxref") + 10;
    const auto offset = std::stoull(text.substr(at));
    text.replace(at, text.find('\n', at) - at, std::to_string(offset - 1));
    out.emplace_back("loose-startxref", zv::testing::to_bytes(text));
  }
  return out;
}

// The catalog, a one-page tree and a page whose content is object 4.
RawPdf one_page(const std::string& page_extra = "") {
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
  out.emplace_back("truncated-tail", zv::testing::truncated(simple, simple.size() - 20));
  out.emplace_back("truncated-header", zv::testing::truncated(simple, 9));

  // Cross-reference offsets that point to the wrong bytes.
  {
    std::string text(simple.begin(), simple.end());
    const auto xref = text.rfind("xref");
    for (auto at = text.find("0000", xref); at != std::string::npos;
         at = text.find("0000", at + 20))
      text[at + 5] = '7';
    out.emplace_back("bad-xref", zv::testing::to_bytes(text));
    const auto startxref = text.rfind("startxref");
    out.emplace_back("bad-startxref", zv::testing::to_bytes(text.substr(0, startxref) +
                                                            "startxref\n999999\n%%EOF\n"));
  }

  {
    auto raw = one_page();
    raw.stream(4, "", "0 0 m 10 10 l S");
    raw.object(5, "6 0 R");
    raw.object(6, "5 0 R");
    raw.trailer("/Info 5 0 R");
    out.emplace_back("reference-cycle", raw.build());
  }
  {
    RawPdf raw;
    raw.object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>");
    raw.object(2, "<< /Type /Pages /Kids [3 0 R 2 0 R 4 0 R] /Count 3 >>");
    raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
    raw.object(4, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 3 0 R] /Count 2 >>");
    raw.object(5, "<< /Type /Outlines /First 6 0 R /Last 6 0 R >>");
    raw.object(6, "<< /Title (a) /Parent 5 0 R /Next 6 0 R /Prev 6 0 R /First 6 0 R >>");
    out.emplace_back("page-tree-loop", raw.build());
  }
  {
    // A page tree 400 levels deep and a 5000-deep array in the page.
    RawPdf raw;
    raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    const int depth = 400;
    for (int i = 0; i < depth; ++i) {
      const int n = 2 + i;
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
    raw.object(4, "<< /Length 99999999999 >>\nstream\n0 0 m S\nendstream");
    out.emplace_back("huge-length", raw.build());
  }
  {
    auto raw = one_page();
    raw.stream(4, "/Filter /FlateDecode", "x\x9c\xff\xfe garbage that is not deflate");
    out.emplace_back("broken-flate", raw.build());
  }
  {
    auto raw = one_page();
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
    raw.stream(5,
               "/Type /XObject /Subtype /Image /Width 100000 /Height 100000 "
               "/ColorSpace /DeviceRGB /BitsPerComponent 8",
               std::string(64, '\x7f'));
    out.emplace_back("lying-image", raw.build());
  }
  {
    auto raw = one_page("/Resources << /XObject << /X1 5 0 R >> >>");
    raw.stream(4, "", "/X1 Do");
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
    raw.object(1,
               "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 5 0 R >> "
               "/AcroForm << /Fields [30 0 R] >> /OpenAction 22 0 R >>");
    raw.object(5, "<< /Kids [6 0 R] >>");
    raw.object(6, "<< /Kids [5 0 R 6 0 R] /Names [(big) 7 0 R (bomb) 9 0 R] >>");
    raw.object(7, "<< /Type /Filespec /F (big) /EF << /F 8 0 R >> >>");
    raw.stream(8,
               "/Type /EmbeddedFile /Filter /FlateDecode /Params << /Size 9223372036854775808 >>",
               zv::testing::deflated_zeros(2000));
    raw.object(9, "<< /Type /Filespec /F (bomb) /EF << /F 10 0 R >> >>");
    raw.stream(10, "/Type /EmbeddedFile /Filter /FlateDecode",
               zv::testing::deflated_zeros((64u << 20) + 4096));
    raw.object(20, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A 22 0 R >>");
    raw.object(21, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] /FS 9 0 R >>");
    raw.object(22, "<< /S /GoTo /D [3 0 R /Fit] /Next 23 0 R >>");
    raw.object(23,
               "<< /S /GoTo /D [3 0 R /Fit] /Next [22 0 R 23 0 R << /S /JavaScript /JS (x) >>] "
               ">>");
    raw.object(30, "<< /T (f) /Kids [30 0 R 31 0 R] /AA << /K 22 0 R >> >>");
    raw.object(31, "<< /Parent 30 0 R /Kids 32 0 R >>");
    raw.object(32, "[30 0 R 31 0 R]");
    out.emplace_back("hostile-attachments-actions", raw.build());
  }
  return out;
}

zv::codec::Pixels gradient(std::uint32_t w, std::uint32_t h, zv::codec::PixelFormat format) {
  zv::codec::Pixels p;
  p.width = w;
  p.height = h;
  p.format = format;
  p.data.resize(std::size_t{w} * h * zv::codec::channels(format));
  for (std::size_t i = 0; i < p.data.size(); ++i) p.data[i] = static_cast<std::uint8_t>(i * 7);
  return p;
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// A PNG chunk with its length and CRC.
std::string png_chunk(const std::string& type, const std::string& data) {
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(data.size()));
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
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
                          png_chunk("IDAT", zv::testing::deflated_zeros(idat_zeros)) +
                          png_chunk("IEND", "");
  return zv::testing::to_bytes(png);
}

std::vector<std::pair<std::string, Bytes>> image_seeds() {
  using zv::codec::PixelFormat;
  std::vector<std::pair<std::string, Bytes>> out;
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
  out.emplace_back("huge.svg",
                   zv::testing::to_bytes("<svg xmlns='http://www.w3.org/2000/svg' width='100000' "
                                         "height='100000'><circle cx='50' cy='50' r='40'/></svg>"));
  out.emplace_back("external.svg",
                   zv::testing::to_bytes("<svg xmlns='http://www.w3.org/2000/svg' "
                                         "xmlns:xlink='http://www.w3.org/1999/xlink' width='10' "
                                         "height='10'><image xlink:href='file:///etc/hostname' "
                                         "width='10' height='10'/></svg>"));
  // Broken ones.
  for (std::size_t i = 0, n = out.size(); i < n; ++i) {
    const auto& [name, bytes] = out[i];
    if (name.ends_with(".svg")) continue;
    out.emplace_back("truncated-" + name, zv::testing::truncated(bytes, bytes.size() * 2 / 3));
  }
  out.emplace_back("lying-huge.png", png_claiming(100000, 100000, 4096));
  out.emplace_back("lying-short.png", png_claiming(64, 64, 100));
  out.emplace_back("lying-long.png", png_claiming(4, 4, 1u << 20));
  {
    // A JPEG whose frame header claims 65535 × 65535 pixels.
    auto jpeg = zv::codec::encode_jpeg(gradient(8, 8, PixelFormat::Rgb), 80);
    if (jpeg) {
      Bytes b = *jpeg;
      for (std::size_t i = 0; i + 8 < b.size(); ++i) {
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

void write_all(const std::filesystem::path& dir,
               const std::vector<std::pair<std::string, Bytes>>& seeds) {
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
  for (auto& s : broken_seeds()) pdfs.push_back(std::move(s));
  for (auto& [name, bytes] : pdfs) name += ".pdf";
  write_all(dir / "pdf", pdfs);
  const auto images = image_seeds();
  write_all(dir / "images", images);
  std::printf("%zu PDF and %zu image seeds in %s\n", pdfs.size(), images.size(), dir.c_str());
  return 0;
}
