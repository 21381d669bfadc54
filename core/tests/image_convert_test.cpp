/*
 * Checks the conversion of PNG, JPEG, WebP and SVG images to PNG, JPEG or WebP. Sources are
 * generated in memory, converted, decoded again and compared at chosen pixels, with a tolerance
 * where a lossy codec is involved. Further tests cover format detection, pixel caps decided from
 * headers alone, and the exact errors. The SVG tests also pin text to the built-in face, by
 * comparing its ink with an independent HarfBuzz measurement, and use a folder watch and a
 * loopback listener to show that a document cannot pull in outside files or addresses.
 */
#include "zvcore/tools/image_convert.h"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <hb.h>
#include <netinet/in.h>
#include <pango/pangocairo.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "zvcore/fonts.h"
#include "zvtest/image_fixtures.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

namespace zv {
namespace {

using testing::Bytes;

// In these tests format 0 is PNG, 1 is JPEG and 2 is WebP. The struct is filled in the order
// scale, quality, format, which differs from the parameter order here.
ImageConvertOptions to(std::uint8_t format, std::uint8_t quality = 90, float scale = 1.0f) {
  return ImageConvertOptions{scale, quality, format};
}

Bytes svg(const std::string& text) {
  return testing::to_bytes(text);
}

// g_base64_encode returns memory that the caller must release with g_free, so the text is copied
// into the string first. Base64 has no quotes or ampersands, so the result can stand inside a
// quoted SVG attribute as it is.
std::string data_url(const std::string& mime, const Bytes& bytes) {
  gchar* b64 = g_base64_encode(bytes.data(), bytes.size());
  std::string out = "data:" + mime + ";base64," + b64;
  g_free(b64);
  return out;
}

// An SVG of 20 x 20 whose only content is one image covering it.
Bytes svg_with_image(const std::string& href) {
  // With preserveAspectRatio='none' the image is stretched over the whole canvas, so pixel (10,
  // 10) shows it whatever its own size, even 1 x 1. The href goes in unescaped and must hold no
  // single quote or raw ampersand.
  return svg(
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
      "width='20' height='20'><image x='0' y='0' width='20' height='20' "
      "preserveAspectRatio='none' xlink:href='" +
      href + "'/></svg>");
}

// An error becomes an empty image, so the caller's check of the width reports it and the missing
// value is never dereferenced.
testing::TestImage as_png_rgba(const Result<Bytes>& r) {
  if (!r) return {};
  return testing::decode_png_rgba(*r);
}

TEST(DetectImageFormat, Signatures) {
  const Bytes png = testing::make_png(testing::solid_image(1, 1, {0, 0, 0}));
  // With the comment marks around it, this filler puts the <svg tag at byte 1109 (5 + 1100 + 4),
  // beyond the part of the file that detection searches.
  const std::string comment(1100, 'x');
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<ImageFormat> expected;
  };
  // Two bytes are enough for JPEG, but a PNG signature must be complete, and RIFF needs the WebP
  // tag after its size. SVG is found by its tag, after white space, a byte order mark, a
  // declaration or comments, provided the text starts with <.
  const Case cases[] = {
      {"PNG", png, ImageFormat::Png},
      {"PNG signature cut short", Bytes(png.begin(), png.begin() + 7), std::nullopt},
      {"two JPEG bytes", Bytes{0xFF, 0xD8}, ImageFormat::Jpeg},
      {"WebP", testing::make_webp(testing::solid_image(1, 1, {1, 2, 3})), ImageFormat::WebP},
      {"RIFF of another kind", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
       std::nullopt},
      {"one byte", Bytes{'<'}, std::nullopt},
      {"<s", svg("<s"), std::nullopt},
      {"<sv", svg("<sv"), std::nullopt},
      {"<svg after white space, any case", Bytes{0x20, 0x0A, 0x3C, 0x53, 0x56, 0x47},
       ImageFormat::Svg},
      {"byte order mark", Bytes{0xEF, 0xBB, 0xBF, 0x3C, 0x73, 0x76, 0x67}, ImageFormat::Svg},
      {"white space only", svg(" \t\r\n\f           "), std::nullopt},
      {"not starting with <", svg("x<svg xmlns='http://www.w3.org/2000/svg'/>"), std::nullopt},
      {"XML declaration first",
       svg("<?xml version='1.0'?>\n<!-- hi -->\n<svg xmlns='http://www.w3.org/2000/svg'/>"),
       ImageFormat::Svg},
      {"svg tag past the window",
       svg("<!-- " + comment + " --><svg xmlns='http://www.w3.org/2000/svg'/>"), std::nullopt},
      {"HTML", svg("<html><body>hello</body></html>"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(image_convert::detect_image_format(c.bytes), c.expected);
  }
}

TEST(ConvertImage, InputErrors) {
  // Every failure of a conversion is about an image.
  EXPECT_EQ(
      image_convert::convert_image({}, to(0)).error(),
      about(CoreError::invalid_argument("la imagen de entrada está vacía"), CoreErrorCause::Image));
  EXPECT_EQ(
      image_convert::convert_image(testing::to_bytes("GIF89a"), to(0)).error(),
      about(CoreError::invalid_argument(
                "formato de imagen no reconocido (se aceptan PNG, JPEG, WebP y SVG de entrada)"),
            CoreErrorCause::Image));
  // The header claims 10^10 pixels and there is no pixel data behind it. Getting the size error,
  // not a decoding error, shows that the claim is judged before any decoding.
  auto lying = image_convert::convert_image(
      testing::PngShape{.width = 100000, .height = 100000, .write_idat = false}.build(), to(1));
  ASSERT_FALSE(lying);
  EXPECT_EQ(
      lying.error(),
      about(CoreError::limit_exceeded(
                "la imagen PNG mide 100000x100000 px, por encima del tope de 80000000 píxeles"),
            CoreErrorCause::Image, 80'000'000));
  const Bytes jpeg = testing::make_jpeg(testing::solid_image(64, 64, {1, 2, 3}));
  // The first 200 bytes keep the JPEG signature, so the file is recognised and fails later, in the
  // decoder. The test pins the prefix of the message and leaves the rest open.
  Bytes garbage(jpeg.begin(), jpeg.begin() + 200);
  garbage.resize(600, 0x33);
  auto bad = image_convert::convert_image(garbage, to(0));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CoreErrorKind::Parse);
  EXPECT_TRUE(bad.error().message.starts_with("JPEG ilegible: ")) << bad.error().message;
}

// The start of a file is enough to refuse an image whose header claims too
// many pixels; a header that does not say so, or cannot be read from the
// start, passes for the whole file to decide.
TEST(CheckImageHeader, RefusesOnlyClaimsPastThePixelCap) {
  const Bytes huge =
      testing::PngShape{.width = 100000, .height = 100000, .write_idat = false}.build();
  auto refused = image_convert::check_image_header(huge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error(),
      about(CoreError::limit_exceeded(
                "la imagen PNG mide 100000x100000 px, por encima del tope de 80000000 píxeles"),
            CoreErrorCause::Image, 80'000'000));
  const Bytes jpeg = testing::make_jpeg(testing::solid_image(64, 64, {1, 2, 3}));
  // 8000 x 10000 is exactly 80000000 pixels, so the cap itself is still allowed. The other heads
  // give no raster size to judge: a JPEG cut short, an SVG, unknown bytes and no bytes at all.
  const Bytes cases[] = {
      testing::PngShape{.width = 8000, .height = 10000, .write_idat = false}.build(),
      Bytes(jpeg.begin(), jpeg.begin() + 20),  // cut before its frame header
      testing::to_bytes("<svg width='100000' height='100000'/>"),
      testing::to_bytes("not an image"),
      {},
  };
  for (const Bytes& head : cases) EXPECT_TRUE(image_convert::check_image_header(head));
}

TEST(ConvertImage, RasterFormatsConvertBothWays) {
  // The same two-colour picture exists with and without alpha, because the JPEG source is encoded
  // from RGB. Points (2, 2) and (30, 14) lie in different colours, so a mirrored or shifted result
  // would show.
  const auto image = testing::split_image(32, 16, {200, 30, 30, 255}, {20, 40, 220, 255});
  const auto rgb = testing::split_image(32, 16, {200, 30, 30}, {20, 40, 220});
  const Bytes sources[] = {testing::make_png(image), testing::make_jpeg(rgb, 100),
                           testing::make_webp(image)};
  for (const Bytes& src : sources) {
    SCOPED_TRACE(static_cast<int>(*image_convert::detect_image_format(src)));
    auto png = as_png_rgba(image_convert::convert_image(src, to(0)));
    ASSERT_EQ(png.width, 32u);
    EXPECT_TRUE(testing::near(png.at(2, 2), {200, 30, 30, 255}, 4));
    EXPECT_TRUE(testing::near(png.at(30, 14), {20, 40, 220, 255}, 4));

    // The tolerance is 8 here and 4 for the other targets, since a JPEG source has by now been
    // through lossy coding twice.
    auto jpeg = image_convert::convert_image(src, to(1, 100));
    ASSERT_TRUE(jpeg) << jpeg.error().message;
    auto j = testing::decode_jpeg_rgb(*jpeg);
    ASSERT_EQ(j.height, 16u);
    EXPECT_TRUE(testing::near(j.at(2, 2), {200, 30, 30}, 8));

    auto webp = image_convert::convert_image(src, to(2));
    ASSERT_TRUE(webp) << webp.error().message;
    auto w = testing::decode_webp_rgba(*webp);
    ASSERT_EQ(w.width, 32u);
    EXPECT_TRUE(testing::near(w.at(30, 14), {20, 40, 220, 255}, 4));
  }
  // Any other target value is PNG; PNG to PNG is re-encoded all the same.
  const Bytes png = testing::make_png(image);
  // Comparing the whole pixel buffer, with no tolerance, shows that the PNG round trip is
  // lossless.
  auto other = image_convert::convert_image(png, to(9));
  ASSERT_TRUE(other);
  EXPECT_EQ(testing::decode_png_rgba(*other).data, image.data);
}

TEST(ConvertImage, JpegIsCompositedOverWhite) {
  // The hidden colour is black, so dropping the alpha without blending would give a black JPEG
  // instead of a white one.
  const Bytes transparent = testing::make_png(testing::solid_image(16, 16, {0, 0, 0, 0}));
  auto white = testing::decode_jpeg_rgb(*image_convert::convert_image(transparent, to(1, 100)));
  EXPECT_TRUE(testing::near(white.at(8, 8), {255, 255, 255}, 1));
  const Bytes half = testing::make_png(testing::solid_image(16, 16, {255, 0, 0, 128}));
  auto pink = testing::decode_jpeg_rgb(*image_convert::convert_image(half, to(1, 100)));
  // Blending red at alpha 128 over white leaves red at 255, while green and blue become 255 x (255
  // - 128) / 255 = 127.
  EXPECT_TRUE(testing::near(pink.at(8, 8), {255, 127, 127}, 2));
  // PNG and WebP keep the alpha.
  auto kept = as_png_rgba(image_convert::convert_image(half, to(0)));
  EXPECT_TRUE(testing::near(kept.at(8, 8), {255, 0, 0, 128}, 0));
}

TEST(ConvertImage, QualityIsClamped) {
  const Bytes png = testing::make_png(testing::split_image(40, 40, {10, 200, 30}, {250, 0, 90}));
  // Quality is held to 1 to 100, so 0 encodes like 1 and 255 like 100, byte for byte. The last
  // check guards against a quality that has no effect, which would satisfy the two equalities as
  // well.
  auto q0 = image_convert::convert_image(png, to(1, 0));
  auto q1 = image_convert::convert_image(png, to(1, 1));
  auto q100 = image_convert::convert_image(png, to(1, 100));
  auto q255 = image_convert::convert_image(png, to(1, 255));
  ASSERT_TRUE(q0 && q1 && q100 && q255);
  EXPECT_EQ(*q0, *q1);
  EXPECT_EQ(*q255, *q100);
  EXPECT_NE(*q1, *q100);
}

TEST(ConvertImage, WideImagesAndSampleDepths) {
  // 20000 x 100 is just 2000000 pixels, far below the cap, but WebP allows at most 16383 pixels a
  // side. PNG and JPEG accept the width, so the failure belongs to the WebP writer and is a Write
  // error.
  const Bytes wide = testing::make_png(testing::solid_image(20000, 100, {5, 6, 7}));
  EXPECT_TRUE(image_convert::convert_image(wide, to(0)));
  EXPECT_TRUE(image_convert::convert_image(wide, to(1)));
  auto webp = image_convert::convert_image(wide, to(2));
  ASSERT_FALSE(webp);
  EXPECT_EQ(webp.error().kind, CoreErrorKind::Write);
  EXPECT_TRUE(webp.error().message.starts_with("no se pudo escribir el WebP: "));

  // Two 16-bit grey samples, 0xFFFF and 0x0000. They must come out as opaque white and opaque
  // black with 8 bits a channel.
  const Bytes grey16 = testing::PngShape{
      .width = 2,
      .height = 1,
      .bit_depth = 16,
      .color_type = 0,
      .samples = {0xFF, 0xFF, 0x00,
                  0x00}}.build();
  auto out = image_convert::convert_image(grey16, to(0));
  ASSERT_TRUE(out);
  // IHDR: bit depth 8, colour type 6 (RGBA).
  EXPECT_EQ((*out)[24], 8);
  // The offsets follow from the PNG layout: 8 bytes of signature, 4 of chunk length, 4 of chunk
  // type and 8 of width and height put the bit depth at 24 and the colour type at 25.
  EXPECT_EQ((*out)[25], 6);
  EXPECT_EQ(testing::decode_png_rgba(*out).data, (Bytes{255, 255, 255, 255, 0, 0, 0, 255}));
}

TEST(ConvertSvg, CanvasSizeFollowsTheScale) {
  const Bytes doc =
      svg("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
          "<rect x='0' y='0' width='50' height='50' fill='#00ff00'/></svg>");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float scale;
    std::uint32_t w, h;
  };
  // A scale of 2.5 turns 100 x 50 into 250 x 125. Zero, negative, infinite and NaN scales all
  // behave like 1, so a bad option cannot lead to an empty or unbounded canvas.
  for (const Case& c : {Case{2.5f, 250, 125}, Case{0, 100, 50}, Case{-3, 100, 50},
                        Case{inf, 100, 50}, Case{nan, 100, 50}, Case{1, 100, 50}}) {
    SCOPED_TRACE(c.scale);
    auto png = as_png_rgba(image_convert::convert_image(doc, to(0, 90, c.scale)));
    ASSERT_EQ(png.width, c.w);
    ASSERT_EQ(png.height, c.h);
    // Drawn with the scale; the background stays transparent.
    EXPECT_TRUE(testing::near(png.at(c.w / 4, c.h / 2), {0, 255, 0, 255}, 0));
    // The green rectangle covers the left half, so the point at a quarter of the width is inside
    // it and this one, near the right edge, is outside at either size.
    EXPECT_TRUE(testing::near(png.at(c.w - 2, c.h / 2), {0, 0, 0, 0}, 0));
  }
  // A canvas side never falls below one pixel, even when the document's size would round to zero.
  auto tiny = as_png_rgba(image_convert::convert_image(
      svg("<svg xmlns='http://www.w3.org/2000/svg' width='0.4' height='0.4'/>"), to(0)));
  EXPECT_EQ(tiny.width, 1u);
  EXPECT_EQ(tiny.height, 1u);
  // A viewBox alone gives the size too.
  auto boxed = as_png_rgba(image_convert::convert_image(
      svg("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 30 10'/>"), to(0)));
  EXPECT_EQ(boxed.width, 30u);
  EXPECT_EQ(boxed.height, 10u);
  // In JPEG the transparent background becomes white.
  auto jpeg = image_convert::convert_image(doc, to(1, 100));
  ASSERT_TRUE(jpeg);
  EXPECT_TRUE(testing::near(testing::decode_jpeg_rgb(*jpeg).at(95, 25), {255, 255, 255}, 2));
}

TEST(ConvertSvg, Limits) {
  const Bytes big = svg("<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000'/>");
  // The cap applies to the scaled size: 1000 x 9 is 9000 a side, or 81000000 pixels, just over
  // 80000000. The unscaled document would pass.
  auto over = image_convert::convert_image(big, to(0, 90, 9));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(),
            about(CoreError::limit_exceeded(
                      "el SVG pide 9000x9000 px al rasterizar, por encima del tope de "
                      "80000000 píxeles: baja svg_scale o recorta el SVG"),
                  CoreErrorCause::Image, image_convert::kMaxSvgPixels));
  // 40000 x 2 is only 80000 pixels and passes the cap, but cairo image surfaces cannot be wider
  // than 32767. The failed allocation must surface as a Write error and not as a blank image.
  auto cairo = image_convert::convert_image(
      svg("<svg xmlns='http://www.w3.org/2000/svg' width='40000' height='2'/>"), to(0));
  ASSERT_FALSE(cairo);
  EXPECT_EQ(cairo.error(),
            about(CoreError::write("no se pudo reservar el lienzo de 40000x2 px para el SVG"),
                  CoreErrorCause::Image));
}

TEST(ConvertSvg, UnreadableSvg) {
  // Three ways to be recognised as SVG and still fail: an unclosed element, bytes that are not
  // valid UTF-8, and a document with neither a size nor a viewBox.
  const Bytes cases[] = {
      svg("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect></svg>"),
      Bytes{'<', 's', 'v', 'g', ' ', 0xFF, 0xFE, '/', '>'},
      svg("<svg xmlns='http://www.w3.org/2000/svg'/>"),
  };
  for (const Bytes& b : cases) {
    auto r = image_convert::convert_image(b, to(0));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CoreErrorKind::Parse);
    EXPECT_TRUE(r.error().message.starts_with("SVG ilegible: ")) << r.error().message;
  }
}

TEST(ConvertSvg, EmbeddedImagesAreMeasuredFirst) {
  const Bytes red = testing::make_png(testing::solid_image(2, 2, {255, 0, 0}));
  struct Case {
    const char* name;
    std::string href;
    bool drawn;
  };
  // Both oversized cases use 9000 x 9000, which is 81000000 pixels and over the cap. For the GIF
  // it is the declared screen size that counts.
  const Case cases[] = {
      {"small PNG", data_url("image/png", red), true},
      {"percent-encoded nested SVG",
       "data:image/svg+xml,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22 width=%2210%22 "
       "height=%2210%22%3E%3Crect width=%2210%22 height=%2210%22 fill=%22red%22/%3E%3C/svg%3E",
       true},
      // A real, decodable 9000 x 9000 image: it would be drawn if it were let
      // through.
      {"PNG over the cap",
       data_url("image/png", testing::make_large_solid_png(9000, 9000, {255, 0, 0})), false},
      {"small GIF", data_url("image/gif", testing::make_gif(1, 1)), true},
      {"GIF with a screen over the cap", data_url("image/gif", testing::make_gif(9000, 9000)),
       false},
      {"unrecognised bytes", data_url("image/bmp", testing::to_bytes("BM not really")), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto png = as_png_rgba(image_convert::convert_image(svg_with_image(c.href), to(0)));
    ASSERT_EQ(png.width, 20u);
    // A refused image does not fail the conversion. The document is still rendered, and the place
    // of the image stays transparent.
    if (c.drawn) {
      EXPECT_TRUE(testing::near(png.at(10, 10), {255, 0, 0, 255}, 0));
    } else {
      EXPECT_TRUE(testing::near(png.at(10, 10), {0, 0, 0, 0}, 0));
    }
  }
  // The guard reaches into nested documents too: the outer rectangle is
  // drawn, the oversized image inside the nested SVG is not.
  const std::string inner =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
      "width='20' height='20'><rect width='5' height='5' fill='#0000ff'/><image x='10' y='10' "
      "width='10' height='10' preserveAspectRatio='none' xlink:href='" +
      data_url("image/png", testing::make_large_solid_png(9000, 9000, {255, 0, 0})) + "'/></svg>";
  // The outer image carries the inner SVG unscaled, 20 x 20 on 20 x 20, so inner coordinates apply
  // directly: (2, 2) is in the blue rectangle and (15, 15) is where the oversized image would be.
  auto nested = as_png_rgba(image_convert::convert_image(
      svg_with_image(data_url("image/svg+xml", testing::to_bytes(inner))), to(0)));
  ASSERT_EQ(nested.width, 20u);
  EXPECT_TRUE(testing::near(nested.at(2, 2), {0, 0, 255, 255}, 0));
  EXPECT_TRUE(testing::near(nested.at(15, 15), {0, 0, 0, 0}, 0));
}

TEST(ResolveImageData, DecidesFromHeaders) {
  const Bytes lying =
      testing::PngShape{.width = 100000, .height = 100000, .write_idat = false}.build();
  const Bytes ok_png =
      testing::PngShape{.width = 10000, .height = 8000, .write_idat = false}.build();
  // A result with a value lets the image through and an empty one refuses it. SVG passes
  // unmeasured, whether the declared type or the content says so.
  EXPECT_TRUE(image_convert::resolve_image_data("image/svg+xml", testing::to_bytes("junk")));
  EXPECT_TRUE(image_convert::resolve_image_data("text/plain", testing::to_bytes("  <svg/>")));
  // 10000 x 8000 is exactly the cap and passes. One more row makes 80010000 pixels and is refused.
  EXPECT_TRUE(image_convert::resolve_image_data("image/gif", testing::make_gif(10000, 8000)));
  EXPECT_FALSE(image_convert::resolve_image_data("image/gif", testing::make_gif(10000, 8001)));
  EXPECT_TRUE(image_convert::resolve_image_data("image/png", ok_png));
  EXPECT_FALSE(image_convert::resolve_image_data("image/png", lying));
  // Twelve bytes hold the signature but not the size. Here an unreadable size means refusal, the
  // opposite of check_image_header, which leaves such a head for the whole file to decide.
  EXPECT_FALSE(
      image_convert::resolve_image_data("image/png", Bytes(ok_png.begin(), ok_png.begin() + 12)));
  EXPECT_FALSE(image_convert::resolve_image_data("image/x-icon", testing::to_bytes("\0\0\1\0")));
  // References to a local path or a web address are refused; embedded data is the route the drawn
  // images above take.
  EXPECT_FALSE(image_convert::resolve_image_href("/etc/passwd"));
  EXPECT_FALSE(image_convert::resolve_image_href("https://example.invalid/a.png"));
}

// Watches a folder for any file being opened or read.
class FolderWatch {
 public:
  // Events count from this point on, so files must be written before the watch is created or their
  // own opening would be reported. The watch covers the folder and its direct entries, not
  // subfolders.
  explicit FolderWatch(const std::filesystem::path& dir) {
    fd_ = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~FolderWatch() { close(fd_); }
  // The descriptor is non-blocking, so with no event pending the read fails at once and the answer
  // is false. Reading also consumes the events it returns, so a later call reports what has
  // happened since.
  bool touched() {
    char buf[4096];
    return read(fd_, buf, sizeof buf) > 0;
  }

 private:
  int fd_ = -1;
};

// A loopback listener that counts connection attempts.
class Listener {
 public:
  // The zeroed address asks for port 0, for which the kernel picks a free port, and getsockname
  // reads back the number chosen. Tests can then run side by side without agreeing on a port.
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 4);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  // The kernel completes a connection into the backlog by itself, which makes the listening socket
  // readable. The zero timeout keeps this from waiting. Nothing accepts the connection, so once
  // true the answer stays true.
  bool contacted() {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// One line of text at 40 px, its baseline at y 45, starting at x 10.
constexpr const char* kSample = "Hamburgefonstiv";
// These repeat the x, y and font-size written as text inside svg_text. Change both together, or
// the expected box no longer matches the drawing.
constexpr double kSampleSize = 40, kSampleX = 10, kSampleBaseline = 45;

Bytes svg_text(const std::string& attributes) {
  return svg(
      "<svg xmlns='http://www.w3.org/2000/svg' width='360' height='60'><text x='10' "
      "y='45' font-size='40' fill='#000000' " +
      attributes + ">" + kSample + "</text></svg>");
}

// The starting bounds are inverted so that the first inked pixel sets all four. If nothing is
// inked, right and bottom stay at -1.
struct Ink {
  int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;  // inclusive pixel bounds
};

Ink ink_of(const testing::TestImage& png) {
  Ink ink;
  for (std::uint32_t y = 0; y < png.height; ++y) {
    for (std::uint32_t x = 0; x < png.width; ++x) {
      // A pixel counts as ink from half coverage up, so faint antialiased edges do not widen the
      // box.
      if (png.at(x, y)[3] < 128) continue;
      ink.left = std::min(ink.left, int(x));
      ink.right = std::max(ink.right, int(x));
      ink.top = std::min(ink.top, int(y));
      ink.bottom = std::max(ink.bottom, int(y));
    }
  }
  return ink;
}

// The sample's ink box as the built-in face, shaped by HarfBuzz on its own,
// puts it.
struct Extent {
  double left, right, top, bottom;
};
Extent expected_sample_extent() {
  const auto data = fonts::embedded_font_table()[0].data;
  // In read-only mode the blob refers to the font table's bytes without copying them, and with no
  // destroy callback it never frees them. The table must outlive the blob, the face and the font.
  hb_blob_t* blob =
      hb_blob_create(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  // A new HarfBuzz font uses the face's units per em as its scale, so the positions below are in
  // font units and this factor turns them into pixels.
  const double scale = kSampleSize / hb_face_get_upem(face);
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, kSample, -1, 0, -1);
  // Shaping needs a direction and a script, and this call derives them from the text already in
  // the buffer, so it has to come after the text is added and before hb_shape.
  hb_buffer_guess_segment_properties(buf);
  hb_shape(font, buf, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  Extent e{1e9, -1e9, 1e9, -1e9};
  double pen = 0;
  for (unsigned i = 0; i < n; ++i) {
    // Font units count upwards from the baseline and SVG y counts downwards, hence the
    // subtraction. With 2000 units per em, for example, a y_bearing of 1400 puts the top at 45 -
    // 1400 x 40 / 2000 = 17. The glyph height is negative, so y_bearing plus height is the bottom
    // edge.
    hb_glyph_extents_t g{};
    hb_font_get_glyph_extents(font, info[i].codepoint, &g);
    const double x = pen + pos[i].x_offset;
    e.left = std::min(e.left, kSampleX + (x + g.x_bearing) * scale);
    e.right = std::max(e.right, kSampleX + (x + g.x_bearing + g.width) * scale);
    e.top = std::min(e.top, kSampleBaseline - g.y_bearing * scale);
    e.bottom = std::max(e.bottom, kSampleBaseline - (g.y_bearing + g.height) * scale);
    // The pen moves on only after the glyph is measured. x_offset shifts a single glyph and is not
    // carried over to the next.
    pen += pos[i].x_advance;
  }
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return e;
}

TEST(ConvertSvg, TextIsDrawnWithTheBuiltInFaceOnly) {
  auto reference = image_convert::convert_image(svg_text("font-family='Liberation Sans'"), to(0));
  ASSERT_TRUE(reference) << reference.error().message;
  // The text is there, where the built-in face puts it.
  const Ink ink = ink_of(testing::decode_png_rgba(*reference));
  const Extent want = expected_sample_extent();
  EXPECT_NEAR(ink.left, want.left, 1.5);
  // The ink bounds are inclusive pixel indexes and the expected ones are edges, so the last
  // pixel's far edge is its index plus one. The slack of 1.5 pixels allows for antialiasing and
  // the half-coverage threshold.
  EXPECT_NEAR(ink.right + 1, want.right, 1.5);
  EXPECT_NEAR(ink.top, want.top, 1.5);
  EXPECT_NEAR(ink.bottom + 1, want.bottom, 1.5);

  // Families the system has, generic families, other styles and no family
  // at all: every one is drawn with the same face, pixel for pixel.
  const char* const others[] = {
      "",
      "font-family='Noto Sans'",
      "font-family='DejaVu Sans'",
      "font-family='Liberation Serif'",
      "font-family='Liberation Mono'",
      "font-family='serif'",
      "font-family='monospace'",
      "style='font-family: \"Noto Sans\", sans-serif'",
      "font-family='Liberation Sans' font-weight='bold'",
      "font-family='Liberation Sans' font-style='italic'",
  };
  for (const char* attributes : others) {
    SCOPED_TRACE(attributes);
    auto r = image_convert::convert_image(svg_text(attributes), to(0));
    ASSERT_TRUE(r) << r.error().message;
    // Compares the encoded PNG files themselves, so a single differing pixel is enough to fail.
    EXPECT_TRUE(*r == *reference);
  }
}

TEST(ConvertSvg, TextFontsHoldOnEveryThread) {
  const Bytes doc = svg_text("font-family='Noto Sans'");
  auto reference = image_convert::convert_image(svg_text("font-family='Liberation Sans'"), to(0));
  ASSERT_TRUE(reference);
  // The calling thread's own font map is back in place after a conversion.
  PangoFontMap* before = pango_cairo_font_map_get_default();
  // Pango keeps a default font map for each thread. A conversion may use another map while it
  // runs, but afterwards the caller must find the same pointer as before.
  ASSERT_TRUE(image_convert::convert_image(doc, to(0)));
  EXPECT_EQ(pango_cairo_font_map_get_default(), before);

  // The vector gets its full size before any thread starts, so the references the workers capture
  // stay valid. Each worker writes to its own element and only reads doc, so no lock is needed.
  std::vector<Result<Bytes>> results(6);
  std::vector<std::thread> workers;
  for (auto& result : results) {
    workers.emplace_back([&result, &doc] {
      // Repeated runs make the six threads overlap and reuse whatever each keeps between
      // conversions. The result of the last run is the one compared.
      for (int i = 0; i < 3; ++i) result = image_convert::convert_image(doc, to(0));
    });
  }
  // The results may be read only after the join, which ends the workers' writes.
  for (auto& w : workers) w.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(*r == *reference);
  }
}

TEST(ConvertSvg, ReadsNothingOutsideTheDocument) {
  const testing::TempDir temp;
  const std::filesystem::path& dir = temp.path();
  const auto secret = dir / "secret.png";
  {
    // The picture is red and the style sheet fills with red, so a red centre pixel in the output
    // gives away a resource that was loaded. The streams are temporaries, closed at the end of
    // their statements and so before the watch begins.
    const Bytes red = testing::make_png(testing::solid_image(2, 2, {255, 0, 0}));
    std::ofstream(secret, std::ios::binary)
        .write(reinterpret_cast<const char*>(red.data()), static_cast<std::streamsize>(red.size()));
    std::ofstream(dir / "text.txt") << "secret text";
    std::ofstream(dir / "style.css") << "rect { fill: red }";
  }
  Listener listener;
  const std::string file = secret.string();
  const std::string web = "http://127.0.0.1:" + std::to_string(listener.port()) + "/a.png";
  const std::string head =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
      "xmlns:xi='http://www.w3.org/2001/XInclude' width='20' height='20'>";
  const std::string image = "<image width='20' height='20' xlink:href='";
  // Each document reaches outside in a different way: image by absolute path, file URL, relative
  // name or web address, then use, a paint server, a filter image, XInclude, a style sheet, an
  // external entity and an external DTD.
  const std::string cases[] = {
      head + image + file + "'/></svg>",
      head + image + "file://" + file + "'/></svg>",
      head + image + "secret.png'/></svg>",
      head + image + web + "'/></svg>",
      head + "<use href='file://" + dir.string() + "/other.svg#a'/></svg>",
      head + "<rect width='20' height='20' style='fill:url(file://" + dir.string() +
          "/p.svg#g)'/></svg>",
      head + "<filter id='f'><feImage href='" + web + "'/></filter><rect width='9' height='9' " +
          "filter='url(#f)'/></svg>",
      head + "<text><xi:include href='" + (dir / "text.txt").string() +
          "' parse='text'/></text></svg>",
      "<?xml-stylesheet type='text/css' href='" + (dir / "style.css").string() + "'?>" + head +
          "<rect width='20' height='20'/></svg>",
      "<!DOCTYPE svg [<!ENTITY ext SYSTEM 'file://" + (dir / "text.txt").string() + "'>]>" + head +
          "<text>&ext;</text></svg>",
      "<!DOCTYPE svg SYSTEM 'file://" + (dir / "style.css").string() + "'>" + head + "</svg>",
  };
  // Created after the fixture files are in place, so writing them leaves no events behind.
  FolderWatch watch(dir);
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto r = image_convert::convert_image(svg(text), to(0));
    // Either drawn without the outside resource or refused as unreadable.
    if (r) {
      auto png = testing::decode_png_rgba(*r);
      ASSERT_EQ(png.width, 20u);
      EXPECT_FALSE(testing::near(png.at(10, 10), {255, 0, 0, 255}, 0));
    } else {
      EXPECT_EQ(r.error().kind, CoreErrorKind::Parse);
    }
    // Checked for each document, whether it was drawn or refused: a refusal must not come after
    // the file was opened or the address contacted. The trace names the document responsible.
    EXPECT_FALSE(watch.touched());
    EXPECT_FALSE(listener.contacted());
  }
  // The two watches do see a read and a connection.
  std::ifstream(secret).get();
  EXPECT_TRUE(watch.touched());
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(listener.port()));
  // Connecting succeeds although nothing accepts, because the kernel finishes the handshake into
  // the listener's backlog. This and the read above show that a false answer in the loop meant no
  // access and not a deaf watch.
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_TRUE(listener.contacted());
  close(client);
}

}  // namespace
}  // namespace zv
