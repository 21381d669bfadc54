/*
 * Builds small PDFs in memory, runs the image compressor on them and checks which images were
 * resampled or re-encoded and which kept their data. In most cases pages() lays out the document,
 * the caller adds its image as object 100, compress() runs with 150 dpi and quality 75 by default,
 * and facts() reads the image back from the output. Expected widths follow from pixels divided by
 * drawn inches, where 72 points are one inch. The last group skips the whole-document run and
 * calls the content scan and the image classifiers directly.
 */
#include "zvcore/internal/compress_images.h"
#include "zvcore/doc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <random>

#include "zvcore/tools/optimize.h"
#include "zvtest/image_fixtures.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using compress_images::compress_images;
using testing::RawPdf;
using testing::TestImage;

// ---- fixtures -----------------------------------------------------------------

// Smooth gradients plus noise: thousands of distinct colours, like a photo.
TestImage photo(std::uint32_t w, std::uint32_t h, unsigned channels = 3, std::uint32_t seed = 1) {
  // Fixed seeds make a picture repeatable within one build. The standard does not fix how the
  // distribution maps random numbers, so exact pixels and encoded sizes can differ between
  // standard libraries; expectations should not rest on them.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-10, 10);
  TestImage img{w, h, channels, Bytes(std::size_t{w} * h * channels)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // There are three base values, so channels must not exceed 3. A one-channel picture uses
      // just the first, a left-to-right ramp.
      const double base[3] = {255.0 * x / w, 255.0 * y / h,
                              128 + 100 * std::sin(x / 37.0 + y / 53.0)};
      for (unsigned c = 0; c < channels; ++c) {
        const double v = base[c] + noise(rng);
        img.data[(std::size_t{y} * w + x) * channels + c] =
            static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    }
  }
  return img;
}

// 8 x 8 blocks in four flat colours: a drawing, not a photo.
TestImage blocks(std::uint32_t w, std::uint32_t h) {
  const std::uint8_t colours[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {240, 240, 240}};
  std::mt19937 rng(7);
  // One block more in each direction covers sizes that are not multiples of 8: 300 rows need 38
  // block rows, while 300 / 8 gives 37. The lookup below has to use the same stride, w / 8 + 1.
  std::vector<int> pick((w / 8 + 1) * (h / 8 + 1));
  for (auto& p : pick) p = static_cast<int>(rng() % 4);
  TestImage img{w, h, 3, Bytes(std::size_t{w} * h * 3)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto* c = colours[pick[(y / 8) * (w / 8 + 1) + x / 8]];
      std::copy(c, c + 3,
                img.data.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * w + x) * 3));
    }
  }
  return img;
}

std::string deflated(const Bytes& data, int level = 6) {
  // compressBound gives the largest size the data can need; compress2 then overwrites size with
  // the real length, to which the string is cut. Without that cut the stream would carry trailing
  // zero bytes.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, data.data(),
            static_cast<uLong>(data.size()), level);
  out.resize(size);
  return out;
}

std::string str(const Bytes& b) {
  // Built from a range and not from a C string, so zero bytes inside the binary data survive.
  return std::string(b.begin(), b.end());
}

std::string jpeg_data(const TestImage& img, int quality = 90) {
  return str(testing::make_jpeg(img, quality));
}

std::string image_dict(std::uint32_t w, std::uint32_t h, const std::string& colour_space, int bits,
                       const std::string& filter, const std::string& extra = "") {
  // An empty filter leaves the /Filter key out altogether. That serves unfiltered streams and also
  // lets a caller pass its own /Filter array through extra without having the key twice.
  return "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
         std::to_string(h) + " /ColorSpace " + colour_space + " /BitsPerComponent " +
         std::to_string(bits) + (filter.empty() ? "" : " /Filter /" + filter) + " " + extra;
}

std::string image_dict(const TestImage& img, const std::string& filter,
                       const std::string& extra = "") {
  // Any channel count other than 1 is labelled /DeviceRGB, so this overload suits pictures of one
  // or three channels.
  return image_dict(img.width, img.height, img.channels == 1 ? "/DeviceGray" : "/DeviceRGB", 8,
                    filter, extra);
}

// Draws an XObject at w x h points.
std::string draw(double w, double h, const std::string& name = "Im0") {
  // An image fills the unit square, so the matrix alone sets its printed size: 1200 pixels drawn
  // 144 points wide cover 2 inches, which is 600 dpi. q and Q keep the scaling from reaching the
  // next drawing.
  return "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm /" + name + " Do Q\n";
}

// Letter pages; page i is object 10 + 2i and its content the next object.
// Every page has the given /XObject entries; objects from 100 on are the
// caller's.
RawPdf pages(const std::vector<std::string>& contents,
             const std::string& xobjects = "/Im0 100 0 R") {
  // Page objects and contents count up from 10 and 11, so 45 pages end at object 99. A 46th would
  // take number 100, which callers use for their image.
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < contents.size(); ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
  raw.object(
      2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const auto n = static_cast<std::uint32_t>(10 + 2 * i);
    raw.object(n,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << " +
                   xobjects + " >> >> /Contents " + std::to_string(n + 1) + " 0 R >>");
    // The first page's content is object 11. A case that needs a filter on that stream writes
    // object 11 itself after calling this.
    raw.stream(n + 1, "", contents[i]);
  }
  return raw;
}

struct ImageFacts {
  long long width = 0;
  long long height = 0;
  std::string filter;
  std::size_t stored = 0;
};

// The image XObject a page names, as the output stores it.
ImageFacts facts(const Bytes& pdf, const std::string& name = "Im0", int page = 1) {
  // Page numbers here start at 1 while the vector starts at 0. at() throws on a page that does not
  // exist instead of reading past the end.
  auto doc = testing::open_pdf(pdf);
  auto image = doc->pages.at(static_cast<std::size_t>(page - 1))
                   .getKey("/Resources")
                   .getKey("/XObject")
                   .getKey("/" + name);
  auto dict = image.getDict();
  ImageFacts f;
  f.width = dict.getKey("/Width").getIntValue();
  f.height = dict.getKey("/Height").getIntValue();
  auto filter = dict.getKey("/Filter");
  // A single filter keeps its leading slash, as in /DCTDecode. An array or an absent filter is
  // given as its PDF source text, so it cannot be mistaken for a plain name.
  f.filter = filter.isName() ? filter.getName() : filter.unparse();
  // Raw data is the stream before any filter is undone, so this is the encoded length, which shows
  // whether an image was re-encoded even when its size in pixels stayed the same.
  f.stored = image.getRawStreamData()->getSize();
  return f;
}

Bytes compress(const Bytes& pdf, std::uint32_t dpi = 150, std::uint8_t quality = 75) {
  auto out = compress_images(pdf, dpi, quality);
  EXPECT_TRUE(out) << error::fmt(out.error());
  // A failure is recorded above and an empty result returned, so the caller runs on; later
  // failures in the same case may just follow from this one.
  return out ? *out : Bytes{};
}

double mean_difference(const testing::Raster& a, const testing::Raster& b) {
  // Pages of different size, or empty ones, get a huge value so that each "less than" check on the
  // result fails instead of comparing unrelated pixels or dividing by zero.
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(a.rgb[i] - b.rgb[i]);
  return sum / static_cast<double>(a.rgb.size());
}

// ---- arguments and inputs -----------------------------------------------------

TEST(CompressImages, RefusesBadArgumentsAndInputs) {
  const Bytes pdf = testing::simple_pdf(1);
  // 35 is one below the smallest accepted limit, and 36 further down must pass. The whole message
  // is compared, so changing its wording breaks this check.
  auto low = compress_images(pdf, 35, 75);
  ASSERT_FALSE(low);
  EXPECT_EQ(low.error(), CoreError::invalid_argument("max_dpi tiene que ser al menos 36"));
  // The argument is checked before anything is read.
  EXPECT_EQ(compress_images(Bytes{}, 35, 75).error().kind, CoreErrorKind::InvalidArgument);
  EXPECT_TRUE(compress_images(pdf, 36, 75));

  EXPECT_EQ(compress_images(Bytes{}, 150, 75).error().kind, CoreErrorKind::Parse);
  // An empty user password lets a reader open the file without asking, yet the compressor still
  // has to report it as encrypted rather than process it.
  const Bytes locked = testing::PdfBuilder().pages(1).encrypt({.user_password = ""}).build();
  EXPECT_EQ(compress_images(locked, 150, 75).error(),
            CoreError::encrypted(std::string(kEncryptedInputMessage)));
}

TEST(CompressImages, DocumentWithoutEligibleImagesComesBackWhenNotSmaller) {
  // Optimizing first leaves nothing for a plain re-save to gain. The compressor then has to return
  // the input bytes themselves, not an equivalent file written anew.
  auto compact = optimize::optimize(testing::simple_pdf(2));
  ASSERT_TRUE(compact);
  EXPECT_EQ(compress(*compact), *compact);
  // A photo too small to be worth decoding stays too.
  auto raw = pages({draw(10, 10)});
  raw.stream(100, image_dict(photo(40, 40), "DCTDecode"), jpeg_data(photo(40, 40)));
  // 40 pixels over 10 points are 288 dpi, well above the limit, so it is the small amount of data
  // that keeps this image. The first run may still shrink the file around it; a second run must
  // then return its input byte for byte.
  const Bytes once = compress(raw.build());
  EXPECT_EQ(facts(once).width, 40);
  EXPECT_EQ(compress(once), once);
}

// ---- resolution -----------------------------------------------------------------

TEST(CompressImages, DownsamplesToTheLimitAtTheLargestDrawnSize) {
  struct Case {
    const char* what;
    std::uint32_t w, h;
    std::vector<std::pair<double, double>> drawn;
    long long out_w, out_h;
  };
  // 1800 pixels over 720 points, or 10 inches, are exactly 180 dpi and stay, as 180 is not above
  // 1.2 x 150. At 1810 both sides scale by 150 / 181, giving 1500 and 82.9, rounded to 83. In the
  // third case 600 pixels over 60 and 20 points give 720 and 2160 dpi; the lower one sets the
  // factor 150 / 720, so 600 becomes 125. The last case joins 144 points of width and of height
  // from two drawings: 181 dpi each way, so 300.
  const Case cases[] = {
      {"180 dpi is not above 1.2 x 150", 1800, 100, {{720, 36}}, 1800, 100},
      {"181 dpi is brought to 150", 1810, 100, {{720, 36}}, 1500, 83},
      {"the lower of two resolutions counts (720, not 2160)", 600, 600, {{60, 20}}, 125, 125},
      {"the largest drawing counts, first", 360, 360, {{144, 144}, {20, 20}}, 360, 360},
      {"the largest drawing counts, last", 360, 360, {{20, 20}, {144, 144}}, 360, 360},
      {"largest width and height from different drawings",
       362,
       362,
       {{144, 4}, {4, 144}},
       300,
       300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string content;
    for (auto [w, h] : c.drawn) content += draw(w, h);
    auto raw = pages({content});
    const TestImage img = photo(c.w, c.h);
    raw.stream(100, image_dict(img, "DCTDecode"), jpeg_data(img));
    const Bytes input = raw.build();
    const Bytes out = compress(input);
    const auto f = facts(out);
    EXPECT_EQ(f.width, c.out_w);
    EXPECT_EQ(f.height, c.out_h);
    EXPECT_EQ(f.filter, "/DCTDecode");
    EXPECT_EQ(testing::qpdf_check(out).status, 0);
  }
}

TEST(CompressImages, FlateImagesBecomeJpegOnlyWhenPhotographic) {
  struct Case {
    const char* what;
    TestImage img;
    double drawn;  // points across; 1200 px at 576 pt is 150 dpi
    long long out_w;
    const char* filter;
  };
  // A colour photo changes to JPEG even at 150 dpi, where nothing is resampled, while grey and
  // flat-coloured pictures stay in Flate whatever their resolution. At 288 points, or 4 inches,
  // 1200 pixels are 300 dpi and are halved to 600.
  const Case cases[] = {
      {"RGB photo at 150 dpi: JPEG at the same size", photo(1200, 300), 576, 1200, "/DCTDecode"},
      {"grey photo at 150 dpi: untouched", photo(1200, 300, 1), 576, 1200, "/FlateDecode"},
      {"grey photo at 300 dpi: Flate at 150", photo(1200, 300, 1), 288, 600, "/FlateDecode"},
      {"flat colours at 300 dpi: Flate at 150", blocks(1200, 300), 288, 600, "/FlateDecode"},
      {"flat colours at 150 dpi: untouched", blocks(1200, 300), 576, 1200, "/FlateDecode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A quarter of the width matches the 1200 x 300 pictures, so both directions have the same
    // resolution and neither one decides alone.
    auto raw = pages({draw(c.drawn, c.drawn / 4)});
    // Stored without compression, so that any re-encoding would be smaller.
    const std::string data = deflated(c.img.data, 0);
    raw.stream(100, image_dict(c.img, "FlateDecode"), data);
    const Bytes input = raw.build();
    const Bytes out = compress(input);
    const auto f = facts(out);
    EXPECT_EQ(f.width, c.out_w);
    EXPECT_EQ(f.filter, c.filter);
    // Same width and same filter could also mean a fresh Flate encoding, so the stored length is
    // compared too. The level 0 input is long enough that recompressing it would change that
    // length.
    if (f.width == static_cast<long long>(c.img.width) && f.filter == std::string("/FlateDecode")) {
      EXPECT_EQ(f.stored, data.size()) << "an untouched image keeps its data";
    }
    // Rendered at the drawn size, the page looks the same.
    EXPECT_LT(mean_difference(testing::render_page(input, 1, 50), testing::render_page(out, 1, 50)),
              3.0);
  }
}

TEST(CompressImages, FlatePredictorsAreDecoded) {
  // PNG "up" predictor on every row.
  const TestImage img = photo(600, 200);
  Bytes rows;
  for (std::uint32_t y = 0; y < img.height; ++y) {
    // Each row starts with its own PNG filter type, and 2 means "up". The /Predictor 15 entry
    // below only announces that such bytes are present.
    rows.push_back(2);
    for (std::uint32_t i = 0; i < img.width * 3; ++i) {
      // The row above the first one counts as all zeros. Differences wrap at 256: a sample of 10
      // under 250 is stored as 16, and 250 + 16 wraps back to 10.
      const std::uint8_t above = y ? img.data[(y - 1) * img.width * 3 + i] : 0;
      rows.push_back(static_cast<std::uint8_t>(img.data[y * img.width * 3 + i] - above));
    }
  }
  auto raw = pages({draw(144, 48)});  // 300 dpi
  raw.stream(
      100,
      image_dict(img, "FlateDecode", "/DecodeParms << /Predictor 15 /Colors 3 /Columns 600 >>"),
      deflated(rows));
  const Bytes input = raw.build();
  const Bytes out = compress(input);
  EXPECT_EQ(facts(out).width, 300);
  EXPECT_EQ(facts(out).filter, "/DCTDecode");
  auto doc = testing::open_pdf(out);
  // The old parameters describe rows of Flate data. Left beside the new /DCTDecode filter they
  // would no longer match the stream.
  EXPECT_FALSE(doc->pages[0]
                   .getKey("/Resources")
                   .getKey("/XObject")
                   .getKey("/Im0")
                   .getDict()
                   .hasKey("/DecodeParms"));
  EXPECT_LT(mean_difference(testing::render_page(input, 1, 100), testing::render_page(out, 1, 100)),
            3.0);
}

// ---- what is never changed ------------------------------------------------------

TEST(CompressImages, MasksAndUnsupportedImagesStayUnchanged) {
  const TestImage img = photo(1200, 300);
  const std::string jpeg = jpeg_data(img);
  Bytes samples16;
  // Doubling each byte makes 16-bit samples of the same picture, for instance 0x80 becomes 0x8080,
  // so the declared depth is true to the data.
  for (auto v : img.data) samples16.insert(samples16.end(), {v, v});
  // A flat CMYK JPEG is tiny: bytes after its end marker make it worth
  // decoding.
  std::string cmyk = str(testing::make_cmyk_jpeg(1200, 300, {0, 0, 0, 0}));
  cmyk.resize(100000, '\0');
  struct Case {
    const char* what;
    std::string dict;
    std::string data;
    bool masked_by_other = false;  // Im1 names Im0 as its /SMask
  };
  // Drawn at 600 dpi, each of these would shrink from 1200 to 300 pixels if it were eligible, so
  // an unchanged width shows that the rule for it held. The /Decode array is the default mapping
  // for RGB, and its mere presence is enough to leave the image alone. In the case of CMYK data
  // said to be RGB the dictionary looks eligible, and only the JPEG itself shows the mismatch.
  const Case cases[] = {
      {"the soft mask of another image", image_dict(img, "DCTDecode"), jpeg, true},
      {"/Decode", image_dict(img, "DCTDecode", "/Decode [0 1 0 1 0 1]"), jpeg},
      {"/Mask", image_dict(img, "DCTDecode", "/Mask [0 10 0 10 0 10]"), jpeg},
      {"CCITT", image_dict(img, "CCITTFaxDecode"), jpeg},
      {"unfiltered", image_dict(img, ""), str(img.data)},
      {"two filters", image_dict(img, "", "/Filter [/FlateDecode /DCTDecode]"),
       deflated(testing::make_jpeg(img, 90))},
      {"16-bit samples", image_dict(1200, 300, "/DeviceRGB", 16, "FlateDecode"),
       deflated(samples16)},
      {"CMYK", image_dict(1200, 300, "/DeviceCMYK", 8, "DCTDecode"), cmyk},
      {"CMYK data said to be RGB", image_dict(1200, 300, "/DeviceRGB", 8, "DCTDecode"), cmyk},
      {"a colour transform the JPEG decoder would not see",
       image_dict(img, "DCTDecode", "/DecodeParms << /ColorTransform 0 >>"), jpeg},
      {"a JPEG cut short", image_dict(img, "DCTDecode"), jpeg.substr(0, jpeg.size() * 2 / 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string content = draw(144, 36);  // 600 dpi
    if (c.masked_by_other) content += draw(144, 36, "Im1");
    auto raw = pages({content}, "/Im0 100 0 R /Im1 101 0 R");
    raw.stream(100, c.dict, c.data);
    // A different seed gives Im1 its own pixels. Except in the first case it is an ordinary image
    // with no link to the one under test.
    const TestImage other = photo(1200, 300, 3, 2);
    raw.stream(101, image_dict(other, "DCTDecode", c.masked_by_other ? "/SMask 100 0 R" : ""),
               jpeg_data(other));
    const Bytes out = compress(raw.build());
    const auto f = facts(out);
    EXPECT_EQ(f.width, 1200);
    EXPECT_EQ(f.height, 300);
    // Only an unfiltered stream is compressed by the re-save.
    if (std::string(c.what) != "unfiltered") {
      // Equal length together with equal dimensions shows that the stream was passed through and
      // not encoded again at the same size.
      EXPECT_EQ(f.stored, c.data.size());
    }
    if (c.masked_by_other) {
      // The image that owns the mask is itself resampled, while Im0 stays at 1200 although the
      // page also draws it directly: serving as a mask outweighs being drawn.
      EXPECT_EQ(facts(out, "Im1").width, 300);
    }
  }
}

TEST(CompressImages, AnImageWithItsOwnSoftMaskIsResampledAndTheMaskKeepsItsSize) {
  const TestImage img = photo(1200, 300);
  // The mask has the same 1200 pixels over the same area as the image, so its resolution alone
  // would call for resampling. PDF maps image and mask to the same unit square, so the two may
  // differ in pixel size afterwards.
  const TestImage alpha = photo(1200, 300, 1, 3);
  auto raw = pages({draw(144, 36)});
  raw.stream(100, image_dict(img, "DCTDecode", "/SMask 101 0 R"), jpeg_data(img));
  raw.stream(101, image_dict(alpha, "FlateDecode"), deflated(alpha.data));
  const Bytes out = compress(raw.build());
  EXPECT_EQ(facts(out).width, 300);
  auto doc = testing::open_pdf(out);
  auto mask = doc->pages[0]
                  .getKey("/Resources")
                  .getKey("/XObject")
                  .getKey("/Im0")
                  .getDict()
                  .getKey("/SMask");
  EXPECT_EQ(mask.getDict().getKey("/Width").getIntValue(), 1200);
  EXPECT_EQ(testing::qpdf_check(out).status, 0);
}

// ---- which drawings count ---------------------------------------------------------

TEST(CompressImages, PagesThatCannotBeJudgedContributeNothing) {
  // Im0 is 1200 px: 150 dpi at 576 pt on page 1, 1200 dpi at 72 pt on page
  // 2. With page 1 counted the image stays; judged by page 2 alone it is
  // brought down to 150 px.
  const TestImage img = photo(1200, 300);
  const TestImage grey = photo(64, 64, 1);
  struct Case {
    const char* what;
    std::string page1;
    std::string page1_filter;  // of page 1's content stream
    long long out_w;
  };
  // In the last four cases page 1 is dropped as a whole: its drawing of Im0 no longer counts, even
  // where it comes before the part that spoils the page. Page 2 then sets the size, and 1200
  // pixels over one inch come down to 150.
  const Case cases[] = {
      {"both pages count", draw(576, 144), "", 1200},
      {"a page drawing a stencil mask", draw(576, 144) + draw(10, 10, "Mk"), "", 150},
      {"a page drawing a CCITT image", draw(576, 144) + draw(10, 10, "Cc"), "", 150},
      {"a page whose content does not parse", draw(576, 144) + "<zz> Tj", "", 150},
      {"a page whose content cannot be decoded", draw(576, 144), "/Filter /FlateDecode", 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto raw = pages({c.page1, draw(72, 18)}, "/Im0 100 0 R /Mk 102 0 R /Cc 103 0 R");
    // Writes page 1's content again under its own number, this time with the case's filter. In the
    // last case plain text is labelled as Flate data, so decoding it fails.
    raw.stream(11, c.page1_filter, c.page1);
    raw.stream(100, image_dict(img, "DCTDecode"), jpeg_data(img));
    // 64 x 64 pixels at one bit each are 512 bytes, the length given here, so the mask's data
    // agrees with its dictionary.
    raw.stream(102,
               "/Type /XObject /Subtype /Image /Width 64 /Height 64 /ImageMask true "
               "/BitsPerComponent 1",
               std::string(512, '\x55'));
    raw.stream(103, image_dict(grey, "CCITTFaxDecode"), std::string(100, '\0'));
    EXPECT_EQ(facts(compress(raw.build())).width, c.out_w);
  }
}

// A form that draws `inner` with its own resources.
void form(RawPdf& raw, std::uint32_t number, const std::string& content,
          const std::string& xobjects, const std::string& extra = "") {
  // The content is stored exactly as given, so a caller that puts a /Filter in extra has to pass
  // content already encoded for it.
  raw.stream(number,
             "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << " + xobjects +
                 " >> >> " + extra,
             content);
}

TEST(CompressImages, FormXObjectsAreFollowedWithTheirMatrices) {
  const TestImage img = photo(1200, 300);
  struct Case {
    const char* what;
    std::string form_extra;
    std::string form_content;
    long long out_w;
  };
  // Halving the form brings the image to 288 points, or 4 inches, so 300 dpi and a new width of
  // 600. The stray /x is skipped and six numbers remain, which makes that matrix valid; with five
  // numbers it falls back to the identity. The form that draws itself must come to an end, and its
  // smaller inner copies do not matter because the largest drawing counts.
  const Case cases[] = {
      // The page draws the form at 576 x 144: 150 dpi without a matrix.
      {"identity", "", "/Im0 Do", 1200},
      {"a matrix halving the form", "/Matrix [0.5 0 0 0.5 0 0]", "/Im0 Do", 600},
      {"a matrix with a non-number item", "/Matrix [0.5 0 /x 0 0.5 0 0]", "/Im0 Do", 600},
      {"a matrix of five numbers is ignored", "/Matrix [0.5 0 0 0.5 0]", "/Im0 Do", 1200},
      {"a form that draws itself", "/Matrix [0.5 0 0 0.5 0 0]", "/Im0 Do /Fx Do", 600},
      {"a flate-compressed form", "/Filter /FlateDecode /Matrix [0.5 0 0 0.5 0 0]", "", 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto raw = pages({draw(576, 144, "Fx")}, "/Fx 110 0 R");
    std::string content = c.form_content;
    // An empty content in the table stands for the compressed case: the drawing operator is
    // deflated here to match the /Filter of that row.
    if (content.empty()) content = deflated(testing::to_bytes("/Im0 Do"));
    form(raw, 110, content, "/Im0 100 0 R /Fx 110 0 R", c.form_extra);
    raw.stream(100, image_dict(img, "DCTDecode"), jpeg_data(img));
    const Bytes out = compress(raw.build());
    auto doc = testing::open_pdf(out);
    auto image = doc->pages[0]
                     .getKey("/Resources")
                     .getKey("/XObject")
                     .getKey("/Fx")
                     .getDict()
                     .getKey("/Resources");
    EXPECT_EQ(image.getKey("/XObject").getKey("/Im0").getDict().getKey("/Width").getIntValue(),
              c.out_w);
  }
}

TEST(CompressImages, FormScanIsBoundedByDepthAndEntries) {
  const TestImage img = photo(1200, 300);
  const std::string jpeg = jpeg_data(img);
  // Width of Im0 after compression, the page drawing a chain of `levels`
  // nested forms at 72 pt, the last of which draws the image.
  auto nested = [&](int levels) {
    // Im0 is listed in the page's resources so that facts() can find it by name. The page does not
    // draw it itself, and a mere listing gives the scan no size.
    auto raw = pages({draw(72, 18, "F1")}, "/F1 111 0 R /Im0 100 0 R");
    for (int i = 1; i <= levels; ++i) {
      const auto n = static_cast<std::uint32_t>(110 + i);
      if (i == levels) {
        // Only the innermost form draws the image, so its use is found if the scan gets through
        // all the levels and is missed otherwise.
        form(raw, n, "/Im0 Do", "/Im0 100 0 R");
      } else {
        form(raw, n, "/F" + std::to_string(i + 1) + " Do",
             "/F" + std::to_string(i + 1) + " " + std::to_string(n + 1) + " 0 R");
      }
    }
    raw.stream(100, image_dict(img, "DCTDecode"), jpeg);
    return facts(compress(raw.build())).width;
  };
  // Eight nested forms are followed and the image comes down to 150 pixels. With a ninth the
  // drawing is out of reach, and an image without a known size is left as it is.
  EXPECT_EQ(nested(8), 150);
  EXPECT_EQ(nested(9), 1200);

  // Page entries: the page draws Fx `times` times at 72 pt; Fx draws Im0.
  auto entries = [&](int times) {
    std::string content = "q 72 0 0 18 0 0 cm\n";
    for (int i = 0; i < times; ++i) content += "/Fx Do\n";
    content += "Q\n";
    auto raw = pages({content}, "/Fx 110 0 R /Im0 100 0 R");
    form(raw, 110, "/Im0 Do", "/Im0 100 0 R");
    raw.stream(100, image_dict(img, "DCTDecode"), jpeg);
    return facts(compress(raw.build())).width;
  };
  // A page may enter forms 5,000 times. Images drawn inside do not use up entries, or half as many
  // forms would already be too many. One entry more and the page contributes nothing at all,
  // including the drawings found before the limit.
  EXPECT_EQ(entries(5000), 150);
  EXPECT_EQ(entries(5001), 1200);

  // Document entries: `full` pages use 5,000 entries each, then a page draws
  // Im0 at 72 pt.
  auto document = [&](int full) {
    std::string busy;
    for (int i = 0; i < 5000; ++i) busy += "/Fe Do\n";
    std::vector<std::string> contents(static_cast<std::size_t>(full), busy);
    contents.push_back(draw(72, 18));
    auto raw = pages(contents, "/Fe 110 0 R /Im0 100 0 R");
    // The form's content draws nothing and needs no resources, so these pages use up entries
    // without giving any image a size.
    form(raw, 110, "0 0 m", "");
    raw.stream(100, image_dict(img, "DCTDecode"), jpeg);
    return facts(compress(raw.build()), "Im0", full + 1).width;
  };
  // Nine busy pages use 45,000 entries and the last page is still read. Ten use 50,000, after
  // which even a page that draws its image directly and enters no form is no longer counted.
  EXPECT_EQ(document(9), 150);
  EXPECT_EQ(document(10), 1200);
}

// ---- what is kept -----------------------------------------------------------------

TEST(CompressImages, ANewEncodingMustSaveTenPercent) {
  // Bytes after the JPEG's end marker change its stored length, not its
  // pixels: first learn the new encoding's length, then put the stored
  // length on either side of 0.9 of it. A coarse source re-encoded finely
  // at 181 dpi grows, so the padding is never negative.
  const TestImage img = photo(1810, 100);
  const std::string jpeg = jpeg_data(img, 30);
  auto with_length = [&](std::size_t length) {
    auto raw = pages({draw(720, 36)});
    std::string data = jpeg;
    // The larger of the two lengths is taken, so a request below the JPEG's own size pads nothing
    // instead of cutting into its data.
    data.resize(std::max(length, jpeg.size()), '\0');
    raw.stream(100, image_dict(img, "DCTDecode"), data);
    return facts(compress(raw.build(), 150, 100));
  };
  // Twenty times the original length makes the saving certain, so this run does re-encode and
  // shows how long the new stream is. That length holds for the later runs, since the pixels, size
  // and quality are the same.
  const auto first = with_length(jpeg.size() * 20);
  ASSERT_EQ(first.width, 1500);
  const std::size_t encoded = first.stored;
  // The shortest stored length of which the new encoding is at most 90 %.
  auto at_most_90 = [&](std::size_t length) {
    return static_cast<double>(encoded) <= 0.9 * static_cast<double>(length);
  };
  // The division gives just a starting point, since it is cut to a whole number and done in
  // floating point. The two loops then walk to the exact edge under the same comparison: an
  // encoding of 90,000 bytes would put it at about 100,000.
  auto shortest = static_cast<std::size_t>(static_cast<double>(encoded) / 0.9);
  while (!at_most_90(shortest)) ++shortest;
  while (at_most_90(shortest - 1)) --shortest;
  // Makes sure that both lengths tried next are longer than the JPEG itself. Otherwise with_length
  // would raise them to the same size and the two sides of the edge could not be told apart.
  ASSERT_GT(shortest - 1, jpeg.size());
  EXPECT_EQ(with_length(shortest).width, 1500);
  EXPECT_EQ(with_length(shortest - 1).width, 1810);
  // Here the new encoding is about 91 % of the stored length: smaller, but not by enough, so the
  // original is kept.
  EXPECT_EQ(with_length(static_cast<std::size_t>(static_cast<double>(encoded) / 0.91)).width, 1810);
}

TEST(CompressImages, QualityIsClampedToOneAndHundred) {
  const TestImage img = photo(1200, 300);
  auto raw = pages({draw(144, 36)});
  raw.stream(100, image_dict(img, "DCTDecode"), jpeg_data(img));
  const Bytes input = raw.build();
  EXPECT_EQ(compress(input, 150, 0), compress(input, 150, 1));
  EXPECT_EQ(compress(input, 150, 255), compress(input, 150, 100));
  // Without this the two equalities above would also hold if the quality were ignored altogether.
  EXPECT_NE(compress(input, 150, 1), compress(input, 150, 100));
}

// Several images of both kinds on sparse object numbers.
Bytes mixed_document() {
  std::vector<std::string> contents;
  std::string xobjects;
  for (int i = 0; i < 6; ++i) {
    // The numbers run 500, 507 and so on up to 535, leaving gaps that the output has to close.
    xobjects += "/Im" + std::to_string(i) + " " + std::to_string(500 + 7 * i) + " 0 R ";
  }
  for (int p = 0; p < 3; ++p) {
    // Page p draws images 2p and 2p + 1. Even ones have 1200 x 900 pixels over 288 x 216 points,
    // odd ones are the same turned upright, so all six are at 300 dpi and due to be halved.
    contents.push_back("q 1 0 0 1 20 400 cm " + draw(288, 216, "Im" + std::to_string(2 * p)) +
                       "Q q 1 0 0 1 320 100 cm " +
                       draw(216, 288, "Im" + std::to_string(2 * p + 1)) + "Q");
  }
  auto raw = pages(contents, xobjects);
  for (int i = 0; i < 6; ++i) {
    const auto n = static_cast<std::uint32_t>(500 + 7 * i);
    // A separate seed for each image keeps the six pictures different, so a result written to the
    // wrong object would change the rendered page.
    const TestImage img = i % 2 ? photo(900, 1200, 3, 10 + i) : photo(1200, 900, 3, 10 + i);
    if (i % 3 == 0) {
      raw.stream(n, image_dict(img, "FlateDecode"), deflated(img.data));
    } else {
      raw.stream(n, image_dict(img, "DCTDecode"), jpeg_data(img));
    }
  }
  return raw.build();
}

TEST(CompressImages, OutputDoesNotDependOnTheWorkerCount) {
  const Bytes input = mixed_document();
  // Takes the number of workers as its last argument. The results must be equal byte for byte, so
  // the order in which workers finish must not reach the output; the public call has to agree as
  // well.
  auto serial = compress_images::detail::compress_images(input, 150, 75, 1);
  auto parallel = compress_images::detail::compress_images(input, 150, 75, 4);
  ASSERT_TRUE(serial && parallel);
  EXPECT_EQ(*serial, *parallel);
  EXPECT_EQ(compress(input), *serial);

  const Bytes& out = *serial;
  EXPECT_LT(out.size(), input.size() / 4);
  testing::expect_valid_pdf(out, 3);
  // Objects are numbered 1 to n.
  auto doc = testing::open_pdf(out);
  auto objects = doc->pdf.getAllObjects();
  int highest = 0;
  for (auto& o : objects) highest = std::max(highest, o.getObjectID());
  // Object numbers are distinct and start at 1, so a highest number equal to the count leaves no
  // room for a gap.
  EXPECT_EQ(static_cast<std::size_t>(highest), objects.size());
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    // Looks at the even, landscape image of each page: Im0, Im2 and Im4, each going from 1200 to
    // 600 pixels.
    EXPECT_EQ(facts(out, "Im" + std::to_string(2 * page - 2), page).width, 600);
    EXPECT_LT(
        mean_difference(testing::render_page(input, page, 72), testing::render_page(out, page, 72)),
        3.0);
  }
}

// ---- the scan itself ----------------------------------------------------------------

TEST(CompressImagesScan, FollowsTheTransformationMatrix) {
  // The page content is empty because each case hands its own content to the scan. The document is
  // there to supply resources in which Im0 leads to object 100.
  auto raw = pages({""});
  raw.stream(100, image_dict(photo(2, 2), "FlateDecode"), deflated(photo(2, 2).data));
  auto doc = doc::load_document(raw.build());
  ASSERT_TRUE(doc);
  auto page = doc::page_with_inherited(*doc, doc::get_pages_or_err(*doc)->front());
  auto resources = doc::get_dict(*doc, *page, "Resources");
  struct Case {
    std::string content;
    std::vector<std::pair<float, float>> uses;
    compress_images::Matrix start = compress_images::kIdentity;
  };
  // A use records the drawn width and height as the lengths of the matrix's two columns of
  // movement: 0 3 -4 0 turns the image and gives 3 and 4. An unmatched Q returns to the starting
  // matrix, so a start of 4 scaled by 2 is back at 4. A non-number among the operands of cm is
  // skipped, but five numbers or an array change nothing. A syntax error discards even the
  // drawings before it, as the last two cases show.
  const Case cases[] = {
      {"/Im0 Do", {{1, 1}}},
      {"2 0 0 3 0 0 cm /Im0 Do", {{2, 3}}},
      {"2 0 0 2 0 0 cm 3 0 0 3 5 5 cm /Im0 Do", {{6, 6}}},
      {"0 3 -4 0 10 10 cm /Im0 Do", {{3, 4}}},
      {"q 2 0 0 3 0 0 cm Q /Im0 Do", {{1, 1}}},
      {"q 2 0 0 2 0 0 cm q 3 0 0 3 0 0 cm Q /Im0 Do Q /Im0 Do", {{2, 2}, {1, 1}}},
      {"Q 2 0 0 2 0 0 cm Q /Im0 Do", {{1, 1}}},
      {"2 0 0 2 0 0 cm Q /Im0 Do", {{4, 4}}, {4, 0, 0, 4, 0, 0}},
      {"2 0 /X 0 2 0 0 cm /Im0 Do", {{2, 2}}},
      {"[2 0 0 2 0 0] cm /Im0 Do", {{1, 1}}},
      {"2 0 0 2 0 cm /Im0 Do", {{1, 1}}},
      {"+2 0 0 .5 0 0 cm /Im0 Do", {{2, 0.5f}}},
      {"BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI /Im0 Do", {{1, 1}}},
      {"(Im0) Do /Nope Do /Im0 Do", {{1, 1}}},
      {"/Im0 Do <zz> Tj", {}},
      {"/Im0 Do [1 2", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // A new state for each case, because uses pile up in it and would carry over to the next.
    compress_images::ScanState state(*doc, 5000);
    compress_images::scan_content(state, testing::to_bytes(c.content), resources, c.start, 0);
    ASSERT_EQ(state.uses.size(), c.uses.size());
    for (std::size_t i = 0; i < c.uses.size(); ++i) {
      EXPECT_EQ(state.uses[i].id, (ObjectRef{100, 0}));
      EXPECT_FLOAT_EQ(state.uses[i].width, c.uses[i].first);
      EXPECT_FLOAT_EQ(state.uses[i].height, c.uses[i].second);
    }
    // The flag stays clear for the broken contents too: they are seen from their empty list of
    // uses, so the flag alone does not tell whether the content could be parsed.
    EXPECT_FALSE(state.page_unusable);
  }
  // Without resources nothing is drawn.
  compress_images::ScanState state(*doc, 5000);
  compress_images::scan_content(state, testing::to_bytes("/Im0 Do"), std::nullopt,
                                compress_images::kIdentity, 0);
  EXPECT_TRUE(state.uses.empty());
}

TEST(CompressImagesScan, ColourComponentsAndFilters) {
  RawPdf raw = pages({""});
  // The profile data is no real ICC profile, so the number of components can come only from /N.
  raw.stream(100, "/N 3", "icc");
  raw.stream(101, "/N 4", "icc");
  raw.object(102, "/DeviceRGB");
  raw.object(103, "[/ICCBased 100 0 R]");
  auto doc = doc::load_document(raw.build());
  ASSERT_TRUE(doc);
  // Accepted are one or three components, written directly or through references, both for the
  // whole colour space and for its name. Four-component, indexed and calibrated spaces give
  // nullopt, which stands for a space that is not handled.
  const std::pair<const char*, std::optional<unsigned>> spaces[] = {
      {"/DeviceGray", 1u},
      {"/DeviceRGB", 3u},
      {"102 0 R", 3u},
      {"[/ICCBased 100 0 R]", 3u},
      {"103 0 R", 3u},
      {"[/ICCBased 101 0 R]", std::nullopt},
      {"/DeviceCMYK", std::nullopt},
      {"[/Indexed /DeviceRGB 1 <000000FFFFFF>]", std::nullopt},
      {"[/CalRGB << >>]", std::nullopt},
  };
  for (const auto& [source, expected] : spaces) {
    SCOPED_TRACE(source);
    // The document is passed to the parser because some sources hold references such as 102 0 R,
    // which mean nothing without it. The dictionaries parsed further down hold none.
    auto dict =
        QPDFObjectHandle::parse(&doc->pdf(), std::string("<< /ColorSpace ") + source + " >>");
    EXPECT_EQ(compress_images::color_components(*doc, dict), expected);
  }
  using Names = std::vector<std::string>;
  // Items that are not names are skipped, so the 3 disappears and the names around it keep their
  // order. A string that spells a filter is not a name and gives an empty list, just like a
  // missing key.
  const std::pair<const char*, Names> filters[] = {
      {"/Filter /DCTDecode", {"DCTDecode"}},
      {"/Filter [/FlateDecode 3 /DCTDecode]", {"FlateDecode", "DCTDecode"}},
      {"/Filter (DCTDecode)", {}},
      {"", {}},
  };
  for (const auto& [source, expected] : filters) {
    auto dict = QPDFObjectHandle::parse(std::string("<< ") + source + " >>");
    EXPECT_EQ(compress_images::filter_names(dict), expected) << source;
  }
  // Only the boolean true marks a mask, so the number 1 does not. A bilevel filter counts wherever
  // it stands in the array, here in second place.
  const std::pair<const char*, bool> masks[] = {
      {"/ImageMask true", true},         {"/ImageMask false", false},
      {"/ImageMask 1", false},           {"/Filter [/FlateDecode /JBIG2Decode]", true},
      {"/Filter /CCITTFaxDecode", true}, {"/Filter /DCTDecode", false},
  };
  for (const auto& [source, expected] : masks) {
    auto dict = QPDFObjectHandle::parse(std::string("<< ") + source + " >>");
    EXPECT_EQ(compress_images::is_mask_or_bilevel(dict), expected) << source;
  }
}

TEST(CompressImagesScan, PhotographicMeansMoreThan2048SampledColours) {
  // Colour k of an image: distinct for every k.
  auto distinct = [](std::uint32_t w, std::uint32_t h, std::uint32_t colours, std::uint32_t every) {
    codec::Pixels p{w, h, codec::PixelFormat::Rgb, Bytes(std::size_t{w} * h * 3)};
    for (std::uint32_t i = 0; i < w * h; ++i) {
      // New colours are placed on each multiple of every, and the other pixels get colour 0. The
      // low byte of k goes into red and the next into green, so values up to 65535 stay distinct.
      const std::uint32_t k = (i % every == 0) ? (i / every) % colours : 0;
      p.data[i * 3] = static_cast<std::uint8_t>(k);
      p.data[i * 3 + 1] = static_cast<std::uint8_t>(k >> 8);
      p.data[i * 3 + 2] = 7;
    }
    return p;
  };
  // Small images: every pixel is a sample.
  EXPECT_FALSE(compress_images::is_photographic(distinct(100, 100, 2048, 1)));
  // One colour more than the case above tips the answer, so 2048 itself still counts as a drawing.
  EXPECT_TRUE(compress_images::is_photographic(distinct(100, 100, 2049, 1)));
  // 200 x 200 = 40,000 pixels: every second pixel is sampled, so colours on
  // the odd pixels are never seen.
  EXPECT_TRUE(compress_images::is_photographic(distinct(200, 200, 20000, 2)));
  // Starts as a single colour throughout. The loop then gives the 20,000 odd pixels a colour each,
  // far above the threshold, but sampling pixels 0, 2, 4 and so on meets just the one.
  codec::Pixels odd = distinct(200, 200, 1, 1);
  for (std::uint32_t i = 1; i < 40000; i += 2) {
    odd.data[i * 3] = static_cast<std::uint8_t>(i);
    odd.data[i * 3 + 1] = static_cast<std::uint8_t>(i >> 8);
  }
  EXPECT_FALSE(compress_images::is_photographic(odd));
  // Eight-bit grey has at most 256 values and so cannot pass the threshold, which is why grey
  // photos are not turned into JPEG.
  codec::Pixels grey{200, 200, codec::PixelFormat::Gray, Bytes(40000)};
  for (std::size_t i = 0; i < grey.data.size(); ++i) grey.data[i] = static_cast<std::uint8_t>(i);
  EXPECT_FALSE(compress_images::is_photographic(grey));
}

}  // namespace
}  // namespace zv
