/*
 * Checks how PNG and JPEG bytes become image XObjects inside a loaded PDF, along with the size
 * limit, resource naming and input decoding around that. For accepted images, the id returned by
 * image_xobject is used to fetch the new stream from the same document, and its dictionary and its
 * raw or decoded bytes are compared with the expected ones. Reading the highest object number
 * before and after a call shows how many objects it added, and that refused images add none.
 */
#include "zvcore/images/images.h"
#include "zvcore/doc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "zvcore/images/jpeg.h"
#include "zvtest/image_fixtures.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::Bytes;
using testing::PngShape;

// Throws when the fixture does not load because gtest's ASSERT macros need a function returning
// void; gtest reports the exception as a failure of the calling test.
PdfDocument blank_document() {
  auto doc = doc::load_document(testing::simple_pdf(1));
  if (!doc) throw std::runtime_error("fixture did not load");
  return std::move(*doc);
}

// The handle refers into the document's QPDF object, so doc has to stay alive while the handle is
// in use.
QPDFObjectHandle object(PdfDocument& doc, ObjectRef ref) {
  return doc.pdf().getObject(ref.objgen());
}

// An absent key gives an empty string, so a test can assert absence with a plain comparison; a
// present one gives its PDF syntax, slash included.
std::string key(QPDFObjectHandle stream, const char* k) {
  auto d = stream.getDict();
  return d.hasKey(k) ? d.getKey(k).unparse() : "";
}

Bytes stored(QPDFObjectHandle stream) {
  auto buf = stream.getRawStreamData();
  return Bytes(buf->getBuffer(), buf->getBuffer() + buf->getSize());
}

// The generalized level undoes filters such as /FlateDecode but not /DCTDecode, so this suits
// images made from PNGs and their soft masks, not JPEG streams.
Bytes decoded(QPDFObjectHandle stream) {
  auto buf = stream.getStreamData(qpdf_dl_generalized);
  return Bytes(buf->getBuffer(), buf->getBuffer() + buf->getSize());
}

// A real JPEG whose frame header is patched to claim another size.
Bytes jpeg_claiming(std::uint16_t w, std::uint16_t h) {
  Bytes b = testing::make_jpeg(testing::solid_image(8, 8, {1, 2, 3}));
  // Starts past the two-byte start marker; the bound on i + 8 keeps the four patched bytes inside
  // the buffer.
  for (std::size_t i = 2; i + 8 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      // After the FF C0 marker come a two-byte length and one precision byte, then height and
      // width, both big-endian. A width of 20000 is 0x4E20, so b[i + 7] becomes 4E and b[i + 8]
      // becomes 20.
      b[i + 5] = static_cast<std::uint8_t>(h >> 8);
      b[i + 6] = static_cast<std::uint8_t>(h);
      b[i + 7] = static_cast<std::uint8_t>(w >> 8);
      b[i + 8] = static_cast<std::uint8_t>(w);
      break;
    }
  }
  return b;
}

TEST(ImageXObject, FormatDispatch) {
  auto doc = blank_document();
  const auto before = doc.highest_object_number();
  const CoreError unsupported =
      about(CoreError::invalid_argument("formato de imagen no soportado (solo JPEG y PNG)"),
            CoreErrorCause::Image);
  const Bytes png = testing::make_png(testing::solid_image(1, 1, {0, 0, 0}));
  // Covers a lone FF, empty input, another format's signature, seven of the eight PNG signature
  // bytes, and a WebP, which decode_input_image accepts but image_xobject does not.
  for (const Bytes& b : {Bytes{0xFF}, Bytes{}, testing::to_bytes("GIF89a\x01\x00\x01\x00"),
                         Bytes(png.begin(), png.begin() + 7),
                         testing::make_webp(testing::solid_image(1, 1, {1, 2, 3}))}) {
    auto r = images::image_xobject(doc, b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), unsupported);
  }
  // Two bytes FF D8 count as a JPEG, whose header then cannot be read.
  auto soi = images::image_xobject(doc, Bytes{0xFF, 0xD8});
  ASSERT_FALSE(soi);
  EXPECT_EQ(soi.error().kind, CoreErrorKind::Parse);
  EXPECT_TRUE(soi.error().message.starts_with("JPEG ilegible: ")) << soi.error().message;
  EXPECT_EQ(doc.highest_object_number(), before);
}

TEST(ImageXObject, PixelCapFromTheHeaderAlone) {
  auto doc = blank_document();
  const auto before = doc.highest_object_number();
  // The exact cap passes the size check (the missing data fails later).
  const Bytes at_cap = PngShape{.width = 10000, .height = 8000, .write_idat = false}.build();
  // 10000 x 8000 is exactly 80,000,000 pixels, so the limit is inclusive; one more row, as in the
  // first case below, makes 80,010,000 and is refused.
  EXPECT_TRUE(images::check_image_size(at_cap, ImageFormat::Png, "PNG"));

  struct Case {
    Bytes bytes;
    std::string message;
  };
  // The PNGs have no pixel data and the JPEG really holds 8 x 8 pixels, so a limit error here, not
  // a parse error, shows that the declared size is judged before decoding.
  const Case cases[] = {
      {PngShape{.width = 10000, .height = 8001, .write_idat = false}.build(),
       "la imagen PNG mide 10000x8001 px, por encima del tope de 80000000 píxeles"},
      {PngShape{.width = 100000, .height = 100000, .write_idat = false}.build(),
       "la imagen PNG mide 100000x100000 px, por encima del tope de 80000000 píxeles"},
      {jpeg_claiming(20000, 20000),
       "la imagen JPEG mide 20000x20000 px, por encima del tope de 80000000 píxeles"},
  };
  for (const auto& c : cases) {
    auto r = images::image_xobject(doc, c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), about(CoreError::limit_exceeded(c.message), CoreErrorCause::Image,
                               images::kMaxImagePixels));
  }
  EXPECT_EQ(doc.highest_object_number(), before);

  auto unreadable =
      images::check_image_size(testing::to_bytes("nonsense"), ImageFormat::WebP, "WebP");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, CoreErrorKind::Parse);
  EXPECT_TRUE(unreadable.error().message.starts_with("WebP ilegible: "));
}

TEST(ImageXObject, PngTransparencyBecomesASoftMask) {
  struct Case {
    const char* name;
    testing::TestImage image;
    const char* colour_space;
    // Whether a soft mask is expected. Alpha that is 255 throughout counts as no transparency, so
    // the first case expects none despite its four channels.
    bool mask;
  };
  const Case cases[] = {
      {"opaque alpha", testing::solid_image(4, 4, {10, 20, 30, 255}), "/DeviceRGB", false},
      {"RGBA", testing::split_image(4, 4, {10, 20, 30, 0}, {10, 20, 30, 255}), "/DeviceRGB", true},
      {"grey+alpha", testing::solid_image(4, 4, {77, 128}), "/DeviceGray", true},
      {"grey", testing::solid_image(4, 4, {77}), "/DeviceGray", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = blank_document();
    const auto before = doc.highest_object_number();
    auto r = images::image_xobject(doc, testing::make_png(c.image));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->width, 4u);
    EXPECT_EQ(r->height, 4u);
    EXPECT_EQ(r->has_alpha, c.mask);
    auto image = object(doc, r->id);
    EXPECT_EQ(key(image, "/ColorSpace"), c.colour_space);
    EXPECT_EQ(key(image, "/BitsPerComponent"), "8");
    EXPECT_EQ(key(image, "/Subtype"), "/Image");
    EXPECT_EQ(doc.highest_object_number(), before + (c.mask ? 2 : 1));
    // Alpha is kept out of the colour samples: 3 or 4 channels leave 3, and 1 or 2 leave 1. RGBA
    // at 4 x 4 therefore decodes to 48 bytes, and grey with alpha to 16.
    const unsigned colour_channels = c.image.channels >= 3 ? 3 : 1;
    EXPECT_EQ(decoded(image).size(), 16u * colour_channels);
    if (c.mask) {
      auto smask = image.getDict().getKey("/SMask");
      ASSERT_TRUE(smask.isIndirect());
      // The mask has the number just below the image's, which accounts for the two new objects
      // counted above.
      EXPECT_EQ(smask.getObjectID() + 1, image.getObjectID());
      EXPECT_EQ(key(smask, "/ColorSpace"), "/DeviceGray");
      const Bytes alpha = decoded(smask);
      ASSERT_EQ(alpha.size(), 16u);
      // Alpha is a pixel's last channel, so the first mask byte is data[3], which is 0, for RGBA
      // and data[1], which is 128, for grey with alpha.
      EXPECT_EQ(alpha[0], c.image.data[c.image.channels - 1]);
    } else {
      EXPECT_EQ(key(image, "/SMask"), "");
    }
  }
}

TEST(ImageXObject, SixteenBitPngIsStoredAtEightBits) {
  auto doc = blank_document();
  // Two RGB pixels at two bytes per sample take 12 bytes; at eight bits they take 6, and the first
  // red sample FF FF becomes 255.
  const Bytes png = PngShape{
      .width = 2,
      .height = 1,
      .bit_depth = 16,
      .color_type = 2,
      .samples = {0xFF, 0xFF, 0, 0, 0x80, 0x00, 1, 2, 3, 4, 5,
                  6}}.build();
  auto r = images::image_xobject(doc, png);
  ASSERT_TRUE(r) << r.error().message;
  auto image = object(doc, r->id);
  EXPECT_EQ(key(image, "/BitsPerComponent"), "8");
  EXPECT_EQ(decoded(image).size(), 6u);
  EXPECT_EQ(decoded(image)[0], 255);
}

TEST(ImageXObject, SmallSamplesStayUncompressed) {
  auto doc = blank_document();
  // Three raw bytes cannot shrink by 20: stored as they are.
  auto tiny = images::image_xobject(doc, testing::make_png(testing::solid_image(1, 1, {9, 8, 7})));
  ASSERT_TRUE(tiny);
  auto t = object(doc, tiny->id);
  EXPECT_EQ(key(t, "/Filter"), "");
  EXPECT_EQ(stored(t), (Bytes{9, 8, 7}));
  auto big = images::image_xobject(doc, testing::make_png(testing::solid_image(50, 50, {9, 8, 7})));
  ASSERT_TRUE(big);
  auto b = object(doc, big->id);
  EXPECT_EQ(key(b, "/Filter"), "/FlateDecode");
  // 50 x 50 pixels of 3 bytes are 7500 raw bytes. Less than 7481 means at most 7480, a saving of
  // at least 20.
  EXPECT_LT(stored(b).size(), 7500u - 19);
  EXPECT_EQ(decoded(b).size(), 7500u);
}

TEST(ImageXObject, JpegIsStoredWithoutItsMetadata) {
  const Bytes base = testing::make_jpeg(testing::split_image(16, 8, {255, 0, 0}, {0, 0, 255}));
  Bytes meta;
  for (auto seg :
       {testing::jpeg_segment(0xE1, "Exif"), testing::jpeg_segment(0xEC, "Ducky"),
        testing::jpeg_segment(0xED, "Photoshop 3.0"), testing::jpeg_segment(0xFE, "comment")}) {
    meta.insert(meta.end(), seg.begin(), seg.end());
  }
  // The segments go between the start marker and the rest of base, so dropping them has to give
  // back base exactly; any other change to the bytes would show.
  const Bytes with_meta = testing::insert_after_soi(base, meta);
  auto doc = blank_document();
  auto r = images::image_xobject(doc, with_meta);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->width, 16u);
  EXPECT_EQ(r->height, 8u);
  EXPECT_FALSE(r->has_alpha);
  auto image = object(doc, r->id);
  EXPECT_EQ(key(image, "/Filter"), "/DCTDecode");
  EXPECT_EQ(key(image, "/ColorSpace"), "/DeviceRGB");
  EXPECT_EQ(stored(image), base);

  // Without metadata the file goes in byte for byte.
  auto plain = images::image_xobject(doc, base);
  ASSERT_TRUE(plain);
  EXPECT_EQ(stored(object(doc, plain->id)), base);

  auto grey = images::image_xobject(doc, testing::make_jpeg(testing::solid_image(4, 4, {50})));
  ASSERT_TRUE(grey);
  EXPECT_EQ(key(object(doc, grey->id), "/ColorSpace"), "/DeviceGray");
}

TEST(ImageXObject, CmykJpegDecodeArrayFollowsTheAdobeSegment) {
  const Bytes adobe = testing::make_cmyk_jpeg(8, 8, {0, 255, 255, 255});
  // Both files hold the same compressed pixels and differ only in their 0xEE segments, so a
  // differing /Decode can only come from those.
  const Bytes plain = testing::remove_jpeg_segments(adobe, 0xEE);
  auto doc = blank_document();
  auto a = images::image_xobject(doc, adobe);
  auto p = images::image_xobject(doc, plain);
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(key(object(doc, a->id), "/ColorSpace"), "/DeviceCMYK");
  // Each pair 1 0 inverts one of the four channels: a stored 0 reads as 1 and a stored 255 as 0.
  EXPECT_EQ(key(object(doc, a->id), "/Decode"), "[ 1 0 1 0 1 0 1 0 ]");
  EXPECT_EQ(key(object(doc, p->id), "/ColorSpace"), "/DeviceCMYK");
  EXPECT_EQ(key(object(doc, p->id), "/Decode"), "");
}

TEST(UniqueXObjectName, FirstFreeNumber) {
  testing::RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2,
             "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Resources << /XObject << "
             "/QuilletSign0 6 0 R >> >> >>");
  // Own resources through a reference, holding the base with 0 and 1.
  raw.object(3, "<< /Type /Page /Parent 2 0 R /Resources 7 0 R >>");
  // No resources of its own: the inherited ones do not count.
  raw.object(4, "<< /Type /Page /Parent 2 0 R >>");
  // /XObject leads to a string here, which has to count as holding no names instead of causing a
  // failure.
  raw.object(5, "<< /Type /Page /Parent 2 0 R /Resources << /XObject 8 0 R >> >>");
  raw.object(6, "<< >>");
  raw.object(7, "<< /XObject << /QuilletSign0 6 0 R /QuilletSign1 6 0 R >> >>");
  raw.object(8, "(not a dictionary)");
  auto doc = doc::load_document(raw.build());
  ASSERT_TRUE(doc);
  auto pages = doc::get_pages_or_err(*doc);
  ASSERT_TRUE(pages);
  // This page already uses 0 and 1, so the first free number is 2.
  EXPECT_EQ(images::unique_xobject_name(*doc, (*pages)[0], "QuilletSign"), "QuilletSign2");
  EXPECT_EQ(images::unique_xobject_name(*doc, (*pages)[1], "QuilletSign"), "QuilletSign0");
  EXPECT_EQ(images::unique_xobject_name(*doc, (*pages)[2], "QuilletSign"), "QuilletSign0");
}

TEST(DecodeInputImage, NamesTheFormatInItsErrors) {
  const Bytes webp = testing::make_webp(testing::solid_image(3, 3, {1, 2, 3}));
  auto ok = images::decode_input_image(webp, ImageFormat::WebP, "WebP");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->width, 3u);
  auto broken =
      images::decode_input_image(Bytes(webp.begin(), webp.end() - 8), ImageFormat::WebP, "WebP");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, CoreErrorKind::Parse);
  EXPECT_TRUE(broken.error().message.starts_with("WebP ilegible: ")) << broken.error().message;
}

}  // namespace
}  // namespace zv
