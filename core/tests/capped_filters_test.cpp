/*
 * Checks stream decoding through doc::decode_stream, for Flate with predictors, LZW, hex and
 * run-length data. Most tests encode a known text with the small encoders here or spell out its
 * encoded bytes, wrap it as the page content of a minimal PDF, load that and compare the decoded
 * result with the original. Broken data and absurd predictor parameters must come back as errors.
 * The last test goes through whole documents instead, loading, saving and loading again.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

#include "zvcore/doc.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

std::string deflate(const std::string& data) {
  // compressBound gives the worst-case size to allocate; compress then overwrites size with the
  // real length, and the resize below cuts the string to it.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

// A one-page document whose page content is a stream with the given filter.
Result<Bytes> decoded_content(const std::string& dict, const std::string& data) {
  testing::RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>");
  raw.stream(4, dict, data);
  auto doc = doc::load_document(raw.build());
  if (!doc) return fail(doc.error());
  // The specialized level is needed for RunLengthDecode, which qpdf leaves encoded at the
  // generalized level.
  return doc::decode_stream(doc->pdf().getObject(4, 0), qpdf_dl_specialized);
}

std::string str(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// PNG-filters rows of `width` bytes with 3-byte pixels, one filter type per row.
std::string png_encode(const std::string& raw, std::size_t width, std::size_t bpp) {
  std::string out;
  // The row above the first one counts as all zeros, as the PNG filters require.
  std::string prev(width, '\0');
  for (std::size_t r = 0; r * width < raw.size(); ++r) {
    const std::string row = raw.substr(r * width, width);
    // The type cycles through 0 to 4, so any five rows in sequence use each PNG filter once.
    const unsigned char type = static_cast<unsigned char>(r % 5);
    out.push_back(static_cast<char>(type));
    for (std::size_t i = 0; i < row.size(); ++i) {
      const int x = static_cast<unsigned char>(row[i]);
      const int a = i >= bpp ? static_cast<unsigned char>(row[i - bpp]) : 0;
      const int b = static_cast<unsigned char>(prev[i]);
      const int c = i >= bpp ? static_cast<unsigned char>(prev[i - bpp]) : 0;
      int pred = 0;
      if (type == 1) pred = a;
      if (type == 2) pred = b;
      if (type == 3) pred = (a + b) / 2;
      // Paeth picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 10,
      // b = 20, c = 15, p is 15, the distances are 5, 5 and 0, and c is chosen.
      if (type == 4) {
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      // The difference wraps modulo 256: 5 - 10 is stored as 251, and the decoder's addition wraps
      // back to 5.
      out.push_back(static_cast<char>(x - pred));
    }
    // Prediction works on unfiltered bytes, so the raw row is kept, not the encoded one.
    prev = row;
  }
  return out;
}

TEST(CappedFilters, PngPredictorsRoundTrip) {
  std::string raw;
  // Five rows of 12 bytes, one for each filter type; 12 is the 4 columns times 3 colours declared
  // below.
  for (int i = 0; i < 5 * 12; ++i) raw.push_back(static_cast<char>((i * 37 + i * i) & 0xFF));
  const std::string encoded = deflate(png_encode(raw, 12, 3));
  auto out = decoded_content(
      "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /Columns 4 >>", encoded);
  ASSERT_TRUE(out) << error::fmt(out.error());
  EXPECT_EQ(str(*out), raw);
}

TEST(CappedFilters, TiffPredictor) {
  // Two RGB pixels per row: (10,20,30) then (+1,+2,+3).
  const std::string diff = std::string("\x0A\x14\x1E\x01\x02\x03", 6);
  // Unlike the PNG predictors, this one has no type byte in front of a row. The second pixel is
  // the first plus the difference: 0A + 01 = 0B, 14 + 02 = 16, 1E + 03 = 21.
  auto out = decoded_content(
      "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 2 >>", deflate(diff));
  ASSERT_TRUE(out) << error::fmt(out.error());
  EXPECT_EQ(str(*out), std::string("\x0A\x14\x1E\x0B\x16\x21", 6));
}

TEST(CappedFilters, Lzw) {
  // "-----A---B" in the usual PDF example encoding.
  const std::string lzw = std::string("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9);
  auto out = decoded_content("/Filter /LZWDecode", lzw);
  ASSERT_TRUE(out) << error::fmt(out.error());
  EXPECT_EQ(str(*out), "-----A---B");
}

// LZW with early change, 9 to 12 bit codes and a clear when the table fills.
std::string lzw_encode(const std::string& data) {
  std::string out;
  std::uint64_t acc = 0;
  int nbits = 0;
  int width = 9;
  auto emit = [&](unsigned code) {
    // Codes are packed highest bit first. Bits already written stay in acc and are shifted out at
    // the top; only the low nbits are still pending.
    acc = (acc << width) | code;
    nbits += width;
    while (nbits >= 8) {
      out.push_back(static_cast<char>((acc >> (nbits - 8)) & 0xFF));
      nbits -= 8;
    }
  };
  std::map<std::string, unsigned> table;
  auto reset = [&] {
    table.clear();
    for (unsigned c = 0; c < 256; ++c) table[std::string(1, static_cast<char>(c))] = c;
  };
  reset();
  // 256 is the clear code and 257 the end code, so the first free entry is 258.
  unsigned next = 258;
  emit(256);
  std::string w;
  for (char c : data) {
    // Extends the match while the table knows it; the code for w goes out only once w + c is new,
    // and c then starts the next match.
    if (table.count(w + c)) {
      w += c;
      continue;
    }
    emit(table[w]);
    table[w + c] = next++;
    // The reader adds each entry one code later, hence "next" and not next + 1.
    width = next >= 2048 ? 12 : next >= 1024 ? 11 : next >= 512 ? 10 : 9;
    if (next >= 4095) {
      // The clear code must go out at the current 12-bit width, before the width drops to 9,
      // because the reader switches only after seeing it.
      emit(256);
      reset();
      next = 258;
      width = 9;
    }
    w = std::string(1, c);
  }
  if (!w.empty()) emit(table[w]);
  emit(257);
  // Pads the last byte with zero bits on the right: 3 pending bits are shifted left by 5.
  if (nbits > 0) out.push_back(static_cast<char>((acc << (8 - nbits)) & 0xFF));
  return out;
}

TEST(CappedFilters, LzwAgreesWithAnIndependentDecoder) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += static_cast<char>('a' + (i * 7 + i / 13) % 23);
  const std::string encoded = lzw_encode(text);
  // qpdf's command-line tool has its own decoder: it checks the encoder.
  testing::RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>");
  raw.stream(4, "/Filter /LZWDecode", encoded);
  const std::string path = testing::write_temp(raw.build());
  auto shown = testing::run_command("qpdf --show-object=4 --filtered-stream-data '" + path + "'");
  // These checks come first so that an encoder mistake shows up here and is not blamed on the
  // decoder tested below.
  ASSERT_EQ(shown.status, 0) << shown.output;
  ASSERT_EQ(shown.output, text);

  auto out = decoded_content("/Filter /LZWDecode", encoded);
  ASSERT_TRUE(out) << error::fmt(out.error());
  EXPECT_EQ(str(*out), text);
}

TEST(CappedFilters, ChainedAndPlainFilters) {
  auto hex = decoded_content("/Filter [/ASCIIHexDecode /FlateDecode]", [] {
    std::string z = deflate("q 1 0 0 1 0 0 cm Q");
    std::string h;
    // The unsigned type keeps c >> 4 within 0 to 15; a negative char would index before the
    // digits.
    for (unsigned char c : z) {
      static const char* d = "0123456789ABCDEF";
      h += d[c >> 4];
      h += d[c & 15];
    }
    return h + ">";
  }());
  ASSERT_TRUE(hex) << error::fmt(hex.error());
  EXPECT_EQ(str(*hex), "q 1 0 0 1 0 0 cm Q");
  // Length byte 02 copies the next 3 bytes, FE repeats z 257 - 254 = 3 times, and 80 ends the
  // data. The literal is split because \x02 would otherwise swallow "abc" as hex digits.
  auto rle = decoded_content("/Filter /RunLengthDecode", std::string("\x02"
                                                                     "abc\xFE"
                                                                     "z\x80",
                                                                     7));
  ASSERT_TRUE(rle);
  EXPECT_EQ(str(*rle), "abczzz");
  auto broken = decoded_content("/Filter /FlateDecode", "not deflate data");
  EXPECT_FALSE(broken);
}

TEST(CappedFilters, HostilePredictorParameters) {
  // A row length past any sane image is refused, not allocated.
  auto huge = decoded_content(
      "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 1073741824 /Colors 60 >>",
      deflate("abc"));
  // The declared row would take 1073741824 * 60 = 64424509440 bytes, for a stream that holds
  // three.
  EXPECT_FALSE(huge);
}

TEST(CappedFilters, ObjectStreamFilesReadBack) {
  // qpdf writes cross-reference streams with a PNG predictor; they go
  // through the replaced decoder on every load.
  const Bytes in = testing::PdfBuilder().pages(30).object_streams().build();
  auto doc = doc::load_document(in);
  ASSERT_TRUE(doc) << error::fmt(doc.error());
  EXPECT_EQ(doc::get_pages_or_err(*doc)->size(), 30u);
  // The saved file is loaded again so that the writer's output is also checked against the
  // decoder.
  auto saved = doc::save_document(*doc);
  ASSERT_TRUE(saved);
  auto again = doc::load_document(*saved);
  ASSERT_TRUE(again);
  EXPECT_EQ(doc::get_pages_or_err(*again)->size(), 30u);
}

}  // namespace
}  // namespace zv
