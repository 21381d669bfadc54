// Drives image recompression on files, so run.sh can time it next to
// Ghostscript doing the same work.
//
//   zv-bench-compress fixture PAGES OUT.pdf           photographic pages at 300 dpi
//   zv-bench-compress compress IN.pdf OUT.pdf DPI Q [WORKERS]
//                                     recompress to DPI at quality Q, with at
//                                     most WORKERS threads (default 4)
#include <zlib.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "zvcore/images/codec.h"
#include "zvcore/internal/compress_images.h"

namespace {

using zv::Bytes;

// Opening at the end makes tellg give the file size, so the buffer is allocated once and filled by
// a single read. A short read sets the stream's fail state and throws, as does a file that cannot
// be opened.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path);
  return bytes;
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Photo-like RGB: a few smooth colour fields, soft bands and sensor-like
// noise; no two pictures alike.
zv::codec::Pixels photo(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  // Everything random in the picture follows from the seed, so equal seeds and sizes give equal
  // pixels and a fixture can be made again.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  // Dividing squared distances by the squared diagonal keeps their sum at 1 or less wherever the
  // centre falls inside the picture.
  const double diag = std::hypot(w, h);
  // Per channel: squared distances to a centre by column and by row, and
  // the two factors of a band pattern.
  std::vector<float> dx2[3], dy2[3], bx[3], by[3];
  // The costly sine and cosine work is done once per column and once per row here, w + h steps a
  // channel, so the pixel loop below only combines table entries. The order of the u(rng) draws is
  // part of the result: moving one changes the picture.
  for (int c = 0; c < 3; ++c) {
    const double cx = u(rng) * w, cy = u(rng) * h, fx = 2 + 6 * u(rng), fy = 2 + 6 * u(rng);
    const double phase = 6.283 * u(rng);
    for (std::uint32_t x = 0; x < w; ++x) {
      dx2[c].push_back(static_cast<float>((x - cx) * (x - cx) / (diag * diag)));
      // With fx between 2 and 8, this makes two to eight full waves across the width, swinging by
      // 40 either way.
      bx[c].push_back(static_cast<float>(40 * std::sin(fx * 6.283 * x / w + phase)));
    }
    for (std::uint32_t y = 0; y < h; ++y) {
      dy2[c].push_back(static_cast<float>((y - cy) * (y - cy) / (diag * diag)));
      by[c].push_back(static_cast<float>(std::cos(fy * 6.283 * y / h)));
    }
  }
  // Roughly Gaussian noise (sum of four uniforms), standard deviation ~4.
  std::uint32_t state = seed * 2654435761u + 1;
  // Each round is an xorshift step, much cheaper than the distribution above for a call per
  // channel of each pixel. Such a generator stays at zero once its state is zero, which the + 1
  // prevents for a seed of 0.
  auto noise = [&state] {
    int sum = 0;
    for (int i = 0; i < 4; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      sum += static_cast<int>(state & 0xff);
    }
    // Four bytes average 127.5 each, so taking off 510 centres the sum on zero. The result lies
    // between about -27.6 and 27.6.
    return static_cast<float>(sum - 510) / 18.5f;
  };
  zv::codec::Pixels p{w, h, zv::codec::PixelFormat::Rgb, Bytes(std::size_t{w} * h * 3)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        // The first term falls from 200 at the channel's centre towards 0 a full diagonal away.
        // Bands and noise can carry the sum to about 268 or below zero, so it must be clamped
        // before the cast to a byte.
        const float v =
            200 * (1 - std::sqrt(dx2[c][x] + dy2[c][y])) + bx[c][x] * by[c][y] + noise();
        // Pixels are packed row by row, three bytes each. In a picture 4 wide, the green byte of x
        // = 2, y = 1 is at (1 * 4 + 2) * 3 + 1 = 19. Widening y first keeps the product out of
        // 32-bit arithmetic.
        p.data[(std::size_t{y} * w + x) * 3 + static_cast<unsigned>(c)] =
            static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    }
  }
  return p;
}

std::string deflated(const Bytes& data) {
  // compressBound gives the worst-case size, so the output always fits. compress2 then overwrites
  // size with the length really used, and the resize below cuts the string to it.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, data.data(),
            static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

// Builds an image XObject whose data is already encoded. qpdf takes the bytes given to newStream
// as they are, so /Filter has to name the encoding chosen here, and the width, height and colour
// space have to match the pixels.
QPDFObjectHandle image(QPDF& pdf, const zv::codec::Pixels& p, bool jpeg) {
  std::string data;
  if (jpeg) {
    auto encoded = zv::codec::encode_jpeg(p, 92);
    if (!encoded) throw std::runtime_error(encoded.error());
    data.assign(encoded->begin(), encoded->end());
  } else {
    data = deflated(p.data);
  }
  auto stream = QPDFObjectHandle::newStream(&pdf, data);
  stream.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  auto d = stream.getDict();
  d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  d.replaceKey("/Width", QPDFObjectHandle::newInteger(p.width));
  d.replaceKey("/Height", QPDFObjectHandle::newInteger(p.height));
  d.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
  d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  d.replaceKey("/Filter", QPDFObjectHandle::newName(jpeg ? "/DCTDecode" : "/FlateDecode"));
  return stream;
}

// Letter pages, each with a 6.5 x 4.5 in JPEG photo and a 4 x 3 in Flate
// photo, both at 300 dpi, and a caption.
void make_fixture(int pages, const std::string& path) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper helper(pdf);
  auto font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  for (int i = 0; i < pages; ++i) {
    // Each page takes two seeds in a row, 1 and 2 for the first page, 3 and 4 for the second, so
    // no seed is used twice.
    const auto seed = static_cast<std::uint32_t>(2 * i + 1);
    // The sizes here and the cm operators below belong together: 1950 pixels over 468 points, or
    // 6.5 inches, is 300 dpi, and so is 1200 over 288. Changing one without the other changes the
    // resolution that the recompression finds.
    auto big = image(pdf, photo(1950, 1350, seed), true);
    auto small = image(pdf, photo(1200, 900, seed + 1), false);
    // The big photo covers 396 to 720 points from the bottom and the small one 108 to 324, with
    // the caption's baseline at 80, so nothing overlaps.
    const std::string content =
        "q 468 0 0 324 72 396 cm /Photo Do Q\n"
        "q 288 0 0 216 72 108 cm /Figure Do Q\n"
        "BT /F1 11 Tf 72 80 Td (Figure " +
        std::to_string(i + 1) + ") Tj ET\n";
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /XObject << >> /Font << >> >> >>"));
    // getKey hands back a handle to the same dictionary, not a copy, so the replacements below
    // change the page itself.
    auto res = page.getKey("/Resources");
    res.getKey("/XObject").replaceKey("/Photo", big);
    res.getKey("/XObject").replaceKey("/Figure", small);
    res.getKey("/Font").replaceKey("/F1", font);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    // The false appends the page at the end, which keeps the captions in counting order.
    helper.addPage(QPDFPageObjectHelper(page), false);
  }
  QPDFWriter w(pdf, path.c_str());
  w.write();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Without arguments the command is empty, matches neither branch and ends at the usage text
    // with status 2. Failures of the work itself return 1.
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "fixture" && argc == 4) {
      make_fixture(std::stoi(argv[2]), argv[3]);
      return 0;
    }
    if (cmd == "compress" && (argc == 6 || argc == 7)) {
      auto out = zv::compress_images::detail::compress_images(
          read_file(argv[2]), static_cast<std::uint32_t>(std::stoul(argv[4])),
          static_cast<std::uint8_t>(std::stoul(argv[5])),
          argc == 7 ? static_cast<unsigned>(std::stoul(argv[6])) : 4u);
      if (!out) {
        std::cerr << zv::error::fmt(out.error()) << "\n";
        return 1;
      }
      write_file(argv[3], *out);
      return 0;
    }
    std::cerr << "usage: zv-bench-compress fixture PAGES OUT.pdf | compress IN OUT DPI QUALITY "
                 "[WORKERS]\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
