/*
 * Builds repeatable PDF reports and the small ICC profiles they embed. report_pdf() first puts the
 * shared fonts, profiles, resources and image into a RawPdf, then adds the page object, its
 * content stream and an optional image and link for each page. The text comes from report_lines(),
 * which seeds its own generator from the document seed and page number, so a page's lines can be
 * had without building the file. Image grain comes from a second generator that runs on from image
 * to image, so the order of the photo_pixels() calls decides the bytes.
 */
#include "zvtest/shaped_pdfs.h"

#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "zvtest/pdf_fixtures.h"

namespace zv::testing {
namespace {

// Stores v big-endian, as ICC profiles require, over four bytes that must already exist:
// 0x02100000 becomes 02 10 00 00.
void put32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void append32(Bytes& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  put32(out, out.size() - 4, v);
}

void append_text(Bytes& out, std::string_view text) {
  for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
}

void append_tag_type(Bytes& out, const char* type) {
  append_text(out, type);
  append32(out, 0);  // reserved
}

// Converts to the signed 16.16 fixed-point form of ICC. Half a unit is added away from zero
// because the cast alone would truncate: 0.9642 scales to 63189.8 and is stored as 63190 (0xF6D6).
// Going through int32_t keeps the two's complement bits of a negative value.
std::uint32_t s15(double v) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536.0 + (v < 0 ? -0.5 : 0.5)));
}

Bytes xyz(double x, double y, double z) {
  Bytes out;
  append_tag_type(out, "XYZ ");
  append32(out, s15(x));
  append32(out, s15(y));
  append32(out, s15(z));
  return out;
}

// A curve with a single entry is read as a plain gamma exponent; 0x0233 is 2 + 51/256, about
// 2.199. The data proper is 14 bytes, and the zero padding to 16 keeps the next tag on a four-byte
// boundary, since icc_profile() packs the tags without padding of its own.
Bytes gamma_curve() {
  Bytes out;
  append_tag_type(out, "curv");
  append32(out, 1);
  out.push_back(0x02);  // 2.2 as u8Fixed8: 0x0233
  out.push_back(0x33);
  out.resize(16);
  return out;
}

// Produces a zlib stream, the format /FlateDecode reads. size goes in as the capacity, enough for
// the worst case, and comes back as the length used, so the unused tail has to be cut off.
std::string deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                6) != Z_OK) {
    throw std::runtime_error("deflate failed");
  }
  out.resize(size);
  return out;
}

// A small deterministic generator (xorshift), so the fixtures never change.
struct Random {
  // Must not start at zero, or xorshift returns zero for ever; the callers add a constant so that
  // seed 0 works too.
  std::uint32_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Gives 0 to n - 1 and needs n above zero; the remainder is taken unsigned so that it cannot be
  // negative.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

constexpr const char* kWords[] = {
    "quarterly", "report",    "revenue", "the",      "of",    "and",   "growth",
    "market",    "customers", "Zorvia",  "shipping", "a",     "in",    "to",
    "forecast",  "margin",    "north",   "region",   "2026",  "table", "see",
    "figure",    "increase",  "costs",   "were",     "lower", "than",  "planned"};

// A photograph-like image: smooth colour fields with grain.
std::string photo_pixels(int w, int h, Random& rng) {
  std::string px;
  px.reserve(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // One grain value from -12 to 11 shifts all three channels of a pixel, so the noise changes
      // its brightness more than its hue. Clamping keeps a sum such as 0 - 12 from wrapping round
      // to a bright byte.
      const int grain = rng.below(24) - 12;
      px.push_back(static_cast<char>(std::clamp(x * 255 / w + grain, 0, 255)));
      px.push_back(static_cast<char>(std::clamp(y * 255 / h + grain, 0, 255)));
      px.push_back(static_cast<char>(std::clamp((x + y) * 128 / (w + h) + 64 + grain, 0, 255)));
    }
  }
  return px;
}

// The PDF source strings in report_pdf() spell many of these numbers out, such as "6 0 R" and
// "/Info 10 0 R", so a value changed here must be changed there as well. The catalog has to be
// object 1 because RawPdf takes that as the root by default. Fixed objects stay below kFirstPage,
// clear of the page groups.
constexpr std::uint32_t kCatalog = 1, kPages = 2, kFont = 3, kRgbProfile = 4, kGrayProfile = 5,
                        kRgbSpace = 6, kResources = 7, kSharedImage = 8, kBoldFont = 9, kInfo = 10,
                        kFirstPage = 20;
// Page i (0-based) is object kFirstPage + 4i, then its content, its image
// and its link annotation.
std::uint32_t page_object(int i) {
  return kFirstPage + 4 * static_cast<std::uint32_t>(i);
}

// Puts a backslash before the characters that would otherwise nest or end a PDF literal string, or
// start an escape in it: a(b becomes a\(b.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

// Three components give an RGB profile; any other number gives a grey one with just a white point
// and one curve.
Bytes icc_profile(int components) {
  const bool rgb = components == 3;
  std::vector<std::pair<std::string, Bytes>> tags;
  tags.emplace_back("wtpt", xyz(0.9642, 1.0, 0.8249));
  if (rgb) {
    tags.emplace_back("rXYZ", xyz(0.4361, 0.2225, 0.0139));
    tags.emplace_back("gXYZ", xyz(0.3851, 0.7169, 0.0971));
    tags.emplace_back("bXYZ", xyz(0.1431, 0.0606, 0.7141));
    tags.emplace_back("rTRC", gamma_curve());
    tags.emplace_back("gTRC", gamma_curve());
    tags.emplace_back("bTRC", gamma_curve());
  } else {
    tags.emplace_back("kTRC", gamma_curve());
  }
  Bytes out(128, 0);
  put32(out, 8, 0x02100000);  // version 2.1
  std::copy_n("mntr", 4, out.begin() + 12);
  std::copy_n(rgb ? "RGB " : "GRAY", 4, out.begin() + 16);
  std::copy_n("XYZ ", 4, out.begin() + 20);
  std::copy_n("acsp", 4, out.begin() + 36);
  put32(out, 68, s15(0.9642));
  put32(out, 72, s15(1.0));
  put32(out, 76, s15(0.8249));
  append32(out, static_cast<std::uint32_t>(tags.size()));
  // Tag data starts after the 128-byte header, the four-byte count and 12 bytes per table entry.
  // With the seven RGB tags that is 216, so the 20-byte white point lies there and the red primary
  // at 236. The data must be appended in the order of the table, or the offsets lead to the wrong
  // tags.
  std::size_t offset = 128 + 4 + 12 * tags.size();
  for (const auto& [sig, data] : tags) {
    append_text(out, sig);
    append32(out, static_cast<std::uint32_t>(offset));
    append32(out, static_cast<std::uint32_t>(data.size()));
    offset += data.size();
  }
  for (const auto& tag : tags) {
    for (std::uint8_t byte : tag.second) out.push_back(byte);
  }
  // The total size is known only once the tag data is in, so this header field is filled last.
  put32(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

std::vector<std::string> report_lines(const ReportShape& shape, int page) {
  // The same seed and page give the same lines on each call; report_pdf() relies on this when it
  // asks twice for one page. Adding, removing or reordering draws changes the text of the
  // fixtures.
  Random rng{shape.seed * 2654435761u + static_cast<std::uint32_t>(page) * 40503u + 1};
  // 20 to 50 lines, the heading included.
  const int count = 20 + rng.below(31);
  std::vector<std::string> lines;
  lines.push_back("Page " + std::to_string(page) + " of the report");
  for (int i = 1; i < count; ++i) {
    std::string line;
    const int words = 6 + rng.below(9);
    for (int w = 0; w < words; ++w) {
      if (w > 0) line += ' ';
      line += kWords[rng.below(static_cast<int>(std::size(kWords)))];
    }
    lines.push_back(line);
  }
  return lines;
}

Bytes report_pdf(const ReportShape& shape) {
  RawPdf raw;
  Random rng{shape.seed * 747796405u + 7};
  raw.object(kCatalog, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < shape.pages; ++i) kids += std::to_string(page_object(i)) + " 0 R ";
  raw.object(kPages,
             "<< /Type /Pages /Count " + std::to_string(shape.pages) + " /Kids [" + kids + "] >>");
  raw.object(kFont,
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
             "/WinAnsiEncoding >>");
  raw.object(kBoldFont, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
  raw.object(kInfo, "<< /Title (Quarterly report) /Producer (zvtest) >>");
  raw.trailer("/Info 10 0 R");

  const Bytes rgb_profile = icc_profile(3);
  const Bytes gray_profile = icc_profile(1);
  raw.stream(kRgbProfile, "/N 3 /Alternate /DeviceRGB",
             std::string(rgb_profile.begin(), rgb_profile.end()));
  raw.stream(kGrayProfile, "/N 1", std::string(gray_profile.begin(), gray_profile.end()));
  raw.object(kRgbSpace, "[/ICCBased 4 0 R]");
  const std::string rgb_space = shape.icc ? "6 0 R" : "/DeviceRGB";
  const std::string color_spaces = shape.icc ? "/ColorSpace << /CS0 6 0 R /CS1 [/ICCBased 5 0 R] >>"
                                             : "/ColorSpace << /CS0 /DeviceRGB /CS1 /DeviceGray >>";
  raw.object(kResources, "<< /Font << /F1 3 0 R /F2 9 0 R >> " + color_spaces +
                             " /XObject << /Im0 8 0 R >> >>");
  // Takes its grain from rng before the pages do, so its pixels are the same with or without
  // page_images.
  raw.stream(kSharedImage,
             "/Type /XObject /Subtype /Image /Width 64 /Height 48 /BitsPerComponent 8 "
             "/ColorSpace " +
                 rgb_space + " /Filter /FlateDecode",
             deflate(photo_pixels(64, 48, rng)));

  for (int i = 0; i < shape.pages; ++i) {
    const std::uint32_t page = page_object(i);
    // Indexes 1, 4, 7 and so on, so page 2 is the first with its own image.
    const bool own_image = shape.page_images && i % 3 == 1;
    // CS1 has one component and so takes one operand for sc, where CS0 takes three. The q and Q
    // pair keeps the light grey from carrying over to the text.
    std::string content = "q /CS1 cs 0.9 sc 36 36 540 720 re f Q\n";
    content += "q 96 0 0 72 480 690 cm /Im0 Do Q\n";
    if (own_image) content += "q 240 0 0 180 300 420 cm /Im1 Do Q\n";
    content += "BT /F2 16 Tf 72 740 Td (" + escaped(report_lines(shape, i + 1)[0]) + ") Tj ET\n";
    // The ' operator moves down by the 12-point leading before it shows a line, so the first line
    // lands at y = 704. The longest page has 49 lines below its heading and ends at y = 128, still
    // above the link rectangle.
    content += "BT /F1 10 Tf 12 TL 72 716 Td\n";
    const auto lines = report_lines(shape, i + 1);
    for (std::size_t l = 1; l < lines.size(); ++l) {
      if (l % 7 == 0) content += "/CS0 cs 0.1 0.2 0.6 sc\n";
      if (l % 7 == 3) content += "/CS0 cs 0 0 0 sc\n";
      content += "(" + escaped(lines[l]) + ") '\n";
    }
    content += "ET\n";
    std::string entries = "/Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(page + 1) + " 0 R";
    if (own_image) {
      // A page's own /Resources replaces the shared dictionary instead of adding to it, so the
      // fonts, colour spaces and Im0 are repeated beside Im1.
      entries += " /Resources << /Font << /F1 3 0 R /F2 9 0 R >> " + color_spaces +
                 " /XObject << /Im0 8 0 R /Im1 " + std::to_string(page + 2) + " 0 R >> >>";
      raw.stream(page + 2,
                 "/Type /XObject /Subtype /Image /Width 160 /Height 120 /BitsPerComponent 8 "
                 "/ColorSpace " +
                     rgb_space + " /Filter /FlateDecode",
                 deflate(photo_pixels(160, 120, rng)));
    } else {
      entries += " /Resources 7 0 R";
    }
    // The last page gets no link, as its target object would not exist.
    if (shape.links && i + 1 < shape.pages) {
      entries += " /Annots [" + std::to_string(page + 3) + " 0 R]";
      raw.object(page + 3,
                 "<< /Type /Annot /Subtype /Link /Rect [72 40 200 60] /Border [0 0 0] "
                 "/Dest [" +
                     std::to_string(page_object(i + 1)) + " 0 R /XYZ 0 792 0] >>");
    }
    raw.object(page, "<< " + entries + " >>");
    // Writers mix compressed and plain content streams.
    if (i % 2 == 0) {
      raw.stream(page + 1, "/Filter /FlateDecode", deflate(content));
    } else {
      raw.stream(page + 1, "", content);
    }
  }
  return raw.build();
}

}  // namespace zv::testing
