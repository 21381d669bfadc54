/*
 * Recognises PNG, JPEG and WebP bytes, reads their size, decodes them to 8-bit grey or colour
 * pixels and encodes pixels back to those formats. The format found by sniff_raster can be passed
 * to read_header and decode, which dispatch on it. JpegRows decodes a JPEG row by row instead:
 * open it, call next until the rows run out, then finish. libpng and libjpeg report errors by
 * longjmp, so their state lives in reader and writer structs whose destructors release it. The
 * decoders compare the needed bytes with the caller's limit before they allocate the pixel buffer.
 */
#include "zvcore/images/codec.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace zv::codec {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

std::string too_large(std::uint64_t need, std::uint64_t limit) {
  return "the decoded image needs " + std::to_string(need) + " bytes, over the limit of " +
         std::to_string(limit);
}

// Expects 1 to 4; the default branch would also map anything else to Rgba, so png_decode_rows
// checks the range first.
PixelFormat format_for_channels(unsigned n) {
  switch (n) {
    case 1:
      return PixelFormat::Gray;
    case 2:
      return PixelFormat::GrayAlpha;
    case 3:
      return PixelFormat::Rgb;
    default:
      return PixelFormat::Rgba;
  }
}

// ---- PNG --------------------------------------------------------------------
//
// libpng reports errors by longjmp. The functions that call it keep all
// state in a caller-owned struct and create no objects with destructors
// after setjmp, so a jump leaves nothing half-built on their frames.

struct PngReader {
  // A view of the caller's bytes, which must outlive the reader. pos counts what libpng has
  // consumed and never passes the end.
  std::span<const std::uint8_t> in;
  std::size_t pos = 0;
  std::string error;
  png_structp png = nullptr;
  png_infop info = nullptr;
  Pixels out;
  // Pointers into out.data, one per row; resizing the data would leave them dangling.
  std::vector<png_bytep> rows;
  // Set instead of error by the code that runs under setjmp, which keeps
  // clear of std::string: a buffer the limit refuses, or a fixed text.
  std::uint64_t refused = 0;
  std::uint64_t limit = 0;
  const char* fixed_error = nullptr;

  // The size refusal and the fixed texts come first, because they are set without a libpng error
  // and leave the error string empty.
  std::string message() const {
    if (refused) return too_large(refused, limit);
    if (fixed_error) return fixed_error;
    return error;
  }

  // The reader may be half built: png is null if its creation failed, and info is null if only the
  // second step did.
  ~PngReader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// The error pointer is a std::string belonging to a reader or a writer, so both share this
// callback. Assigning may throw; the exception is swallowed so that the jump still happens, as
// libpng does not allow an error handler to return.
void png_error_cb(png_structp png, png_const_charp msg) {
  auto* self = static_cast<std::string*>(png_get_error_ptr(png));
  try {
    *self = msg ? msg : "PNG error";
  } catch (...) {
  }
  png_longjmp(png, 1);
}

// Warnings are dropped; an empty callback keeps libpng from printing them to stderr.
void png_warning_cb(png_structp, png_const_charp) {}

void png_read_cb(png_structp png, png_bytep out, std::size_t len) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  // Compares with what is left rather than adding len to pos, which could overflow. With 100 bytes
  // and pos at 96, a request for 8 exceeds the 4 left, and png_error jumps out before the copy.
  if (len > r->in.size() - r->pos) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, r->in.data() + r->pos, len);
  r->pos += len;
}

// Creates the libpng structs, connects the input and reads the header chunks, so that size and
// colour type can be queried. On failure the structs stay in the reader for its destructor.
bool png_open(PngReader& r) {
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.error, png_error_cb, png_warning_cb);
  if (!r.png) {
    r.fixed_error = "cannot create the PNG reader";
    return false;
  }
  r.info = png_create_info_struct(r.png);
  if (!r.info) {
    r.fixed_error = "cannot create the PNG reader";
    return false;
  }
  // Must precede the libpng calls below, whose errors jump to this point. It serves only while
  // this function is running.
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, &r, png_read_cb);
  // The caller's pixel cap judges the size, not libpng's default limits.
  png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
  // Stops at the start of the image data; no pixels are decoded yet.
  png_read_info(r.png, r.info);
  return true;
}

// Kept out of line so that the function calling setjmp holds no C++
// temporaries.
[[gnu::noinline]] void png_allocate_rows(PngReader& r, std::uint32_t w, std::uint32_t h,
                                         unsigned channels_out) {
  // One byte per sample, since the transforms have reduced the image to 8 bits by now.
  const std::size_t rowbytes = std::size_t{w} * channels_out;
  r.out.width = w;
  r.out.height = h;
  r.out.format = format_for_channels(channels_out);
  r.out.data.resize(rowbytes * h);
  r.rows.resize(h);
  // The rows lie back to back without padding, the layout the encoders and convert expect.
  for (std::uint32_t y = 0; y < h; ++y) r.rows[y] = r.out.data.data() + rowbytes * y;
}

// Second half of the PNG decoding; needs a reader that png_open has accepted.
bool png_decode_rows(PngReader& r, std::uint64_t max_bytes) {
  // Set anew because the jump point from png_open belongs to a frame that has already returned.
  if (setjmp(png_jmpbuf(r.png))) return false;
  const png_uint_32 w = png_get_image_width(r.png, r.info);
  const png_uint_32 h = png_get_image_height(r.png, r.info);
  const int depth = png_get_bit_depth(r.png, r.info);
  const int color = png_get_color_type(r.png, r.info);
  // A tRNS chunk turns into an alpha channel on expansion, so it adds one to the channel counts
  // below.
  const bool trns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
  // Channels after expansion, judged before libpng allocates its row
  // buffers.
  unsigned n = 0;
  switch (color) {
    case PNG_COLOR_TYPE_GRAY:
      n = trns ? 2 : 1;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      n = 2;
      break;
    case PNG_COLOR_TYPE_PALETTE:
      n = trns ? 4 : 3;
      break;
    case PNG_COLOR_TYPE_RGB:
      n = trns ? 4 : 3;
      break;
    default:
      n = 4;
      break;
  }
  // 16-bit images are charged two bytes a sample although the result has one: 1000 by 1000 RGB at
  // 16 bits counts as 6,000,000 bytes, while the output takes 3,000,000.
  const std::uint64_t native = static_cast<std::uint64_t>(w) * h * n * (depth == 16 ? 2u : 1u);
  if (native > max_bytes) {
    // Only the numbers are stored here; message() builds the text after this function has
    // returned.
    r.refused = native;
    r.limit = max_bytes;
    return false;
  }
  // Expansion turns palettes into RGB, widens grey below 8 bits and makes tRNS an alpha channel;
  // the next call reduces 16-bit samples to 8.
  png_set_expand(r.png);
  png_set_scale_16(r.png);
  png_set_interlace_handling(r.png);
  // Must follow the transforms: it applies them to the info struct, and the channel count and row
  // size read next describe the output only after it.
  png_read_update_info(r.png, r.info);
  const unsigned channels_out = png_get_channels(r.png, r.info);
  const std::size_t rowbytes = png_get_rowbytes(r.png, r.info);
  // libpng writes rowbytes into each row, so a size other than the one png_allocate_rows uses
  // would overrun the buffer.
  if (channels_out < 1 || channels_out > 4 || rowbytes != std::size_t{w} * channels_out) {
    r.fixed_error = "unexpected PNG sample layout";
    return false;
  }
  png_allocate_rows(r, w, h, channels_out);
  // Handles the interlace passes as well. png_read_end is not called, so chunks after the image
  // data are not looked at.
  png_read_image(r.png, r.rows.data());
  return true;
}

// Takes the size from the header alone, without applying a byte limit, since no pixel buffer is
// allocated.
Outcome<ImageSize> png_header(std::span<const std::uint8_t> bytes) {
  PngReader r;
  r.in = bytes;
  if (!png_open(r)) return std::unexpected(r.message());
  return ImageSize{png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info)};
}

Outcome<Pixels> png_decode(std::span<const std::uint8_t> bytes, std::uint64_t max_bytes) {
  PngReader r;
  r.in = bytes;
  try {
    // message() is used for both steps; whichever failed has left its reason in the reader.
    if (!png_open(r) || !png_decode_rows(r, max_bytes)) return std::unexpected(r.message());
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory decoding the PNG"));
  }
  return std::move(r.out);
}

// The state of one PNG encoding. The pixels are borrowed, and encode_png must fill rows before
// png_write_all runs. The destructor copes with a writer that was only partly created.
struct PngWriter {
  const Pixels* in = nullptr;
  Bytes out;
  std::string error;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_bytep> rows;
  const char* fixed_error = nullptr;

  ~PngWriter() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

void png_write_cb(png_structp png, png_bytep data, std::size_t len) {
  auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
  try {
    // The output grows as libpng delivers its chunks, so its final size need not be known
    // beforehand.
    w->out.insert(w->out.end(), data, data + len);
  } catch (...) {
    png_error(png, "out of memory writing the PNG");
  }
}

// The output goes to memory, so there is nothing to flush; giving a callback replaces libpng's
// default, which works on a FILE.
void png_flush_cb(png_structp) {}

// Writes the whole image from w.rows into w.out. On false the reason is in fixed_error or error,
// and whatever w.out holds is incomplete.
bool png_write_all(PngWriter& w) {
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w.error, png_error_cb, png_warning_cb);
  if (!w.png) {
    w.fixed_error = "cannot create the PNG writer";
    return false;
  }
  w.info = png_create_info_struct(w.png);
  if (!w.info) {
    w.fixed_error = "cannot create the PNG writer";
    return false;
  }
  if (setjmp(png_jmpbuf(w.png))) return false;
  const Pixels& p = *w.in;
  int color = PNG_COLOR_TYPE_RGBA;
  switch (p.format) {
    case PixelFormat::Gray:
      color = PNG_COLOR_TYPE_GRAY;
      break;
    case PixelFormat::GrayAlpha:
      color = PNG_COLOR_TYPE_GRAY_ALPHA;
      break;
    case PixelFormat::Rgb:
      color = PNG_COLOR_TYPE_RGB;
      break;
    case PixelFormat::Rgba:
      color = PNG_COLOR_TYPE_RGBA;
      break;
  }
  png_set_write_fn(w.png, &w, png_write_cb, png_flush_cb);
  // Lifts libpng's default limit on image sides for writing too.
  png_set_user_limits(w.png, 0x7fffffff, 0x7fffffff);
  // The depth is fixed at 8 because Pixels holds one byte per sample; the colour type chosen above
  // tells libpng how many samples make a pixel.
  png_set_IHDR(w.png, w.info, p.width, p.height, 8, color, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The order is fixed by the file format: header chunks, then image data, then the closing chunk,
  // without which the file would be cut short.
  png_write_info(w.png, w.info);
  png_write_image(w.png, w.rows.data());
  png_write_end(w.png, nullptr);
  return true;
}

// ---- JPEG -------------------------------------------------------------------

// Progressive files with absurd scan counts cost time without bound; real
// encoders write a dozen scans at most.
constexpr int kMaxJpegScans = 500;

// pub has to stay the first member: libjpeg only knows a pointer to it, and the callbacks cast
// that pointer back to the whole struct. message keeps the text after the jump.
struct JpegErrorMgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  // While pixels are produced, warnings that mean missing data are fatal:
  // libjpeg would otherwise fill the rest of the image with grey.
  bool strict = false;
};

// Replaces libjpeg's default handler, which would end the process. The text is formatted before
// the jump, while the error code and its parameters are still in cinfo.
[[noreturn]] void jpeg_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorMgr*>(cinfo->err);
  cinfo->err->format_message(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void jpeg_emit_message(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<JpegErrorMgr*>(cinfo->err);
  // Levels of 0 and up are trace messages; only negative ones are warnings about damaged data.
  if (level >= 0) return;
  const int code = cinfo->err->msg_code;
  // These codes stand for a premature end of file, a marker met inside image data and a lost
  // restart position. Other warnings, or these outside strict mode, are only counted.
  if (err->strict && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC))
    jpeg_error_exit(cinfo);
  cinfo->err->num_warnings++;
}

// The default would print to stderr.
void jpeg_output_message(j_common_ptr) {}

// Runs as libjpeg's progress callback, which gives a chance to stop while the scans are still
// being read. With the limit at 500, the 501st scan jumps out.
void jpeg_scan_limit(j_common_ptr cinfo) {
  if (cinfo->is_decompressor) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) {
      auto* err = reinterpret_cast<JpegErrorMgr*>(cinfo->err);
      // Writes the message itself because the jump bypasses jpeg_error_exit, which would otherwise
      // format it.
      std::snprintf(err->message, sizeof err->message, "JPEG with more than %d scans",
                    kMaxJpegScans);
      std::longjmp(err->jump, 1);
    }
  }
}

// The state of one JPEG decoding, whole or by rows. Once the handlers are set, cinfo points at err
// and later at progress, so the struct must stay at one address. The input is borrowed and must
// outlive the decoding.
struct JpegReader {
  std::span<const std::uint8_t> in;
  jpeg_decompress_struct cinfo{};
  JpegErrorMgr err{};
  jpeg_progress_mgr progress{};
  // Tells the destructor whether there is a decompressor to destroy; a failed creation leaves it
  // false.
  bool created = false;
  JpegHeader header;
  Pixels out;
  // Four-channel pixels waiting for cmyk_to_rgb; stays empty for other images, which is how decode
  // knows whether to convert.
  Bytes cmyk;
  std::uint64_t max_bytes = kMaxPixelBufferBytes;
  std::uint64_t refused = 0;  // a buffer the limit refuses

  std::string message() const {
    if (refused) return too_large(refused, max_bytes);
    return err.message;
  }

  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// Whatever is not named here, unknown colour spaces included, is reported as YCbCr.
JpegColorspace colorspace_of(J_COLOR_SPACE cs) {
  switch (cs) {
    case JCS_GRAYSCALE:
      return JpegColorspace::Gray;
    case JCS_RGB:
      return JpegColorspace::Rgb;
    case JCS_CMYK:
      return JpegColorspace::Cmyk;
    case JCS_YCCK:
      return JpegColorspace::Ycck;
    default:
      return JpegColorspace::YCbCr;
  }
}

// CMYK rows go to a buffer of their own because the RGB result has a different size. Kept out of
// line so the frame that calls setjmp holds no C++ temporaries. A failed resize throws to the
// catch in decode.
[[gnu::noinline]] std::uint8_t* jpeg_allocate(JpegReader& r, bool cmyk, std::uint64_t size) {
  Bytes& target = cmyk ? r.cmyk : r.out.data;
  target.resize(size);
  return target.data();
}

// The reader's error handlers; set before the caller's setjmp.
void jpeg_set_handlers(JpegReader& r) {
  // Fills in libjpeg's defaults first; the handlers have to be assigned afterwards or they would
  // be overwritten.
  r.cinfo.err = jpeg_std_error(&r.err.pub);
  r.err.pub.error_exit = jpeg_error_exit;
  r.err.pub.emit_message = jpeg_emit_message;
  r.err.pub.output_message = jpeg_output_message;
}

// Creates the decompressor over the input and reads the header. Called after
// the caller's setjmp, whose frame a decoder error jumps back to.
void jpeg_open_input(JpegReader& r) {
  // Clears the struct except for the error manager and client data, so the memory limit and the
  // progress hook can only be set after it.
  jpeg_create_decompress(&r.cinfo);
  r.created = true;
  // Bounds the decoder's own working memory (progressive coefficient
  // buffers); without a backing store a larger need is an error.
  r.cinfo.mem->max_memory_to_use = static_cast<long>(r.max_bytes);
  r.progress.progress_monitor = jpeg_scan_limit;
  r.cinfo.progress = &r.progress;
  // Keeps a pointer into the input instead of copying it.
  jpeg_mem_src(&r.cinfo, r.in.data(), static_cast<unsigned long>(r.in.size()));
  // TRUE asks for an image: a stream that holds only tables is an error.
  jpeg_read_header(&r.cinfo, TRUE);
}

// Reads up to the first scan; with decode set, also the pixels.
bool jpeg_run(JpegReader& r, bool decode) {
  jpeg_set_handlers(r);
  // Errors in the calls below land here with their text already in err.message.
  if (setjmp(r.err.jump)) return false;
  jpeg_open_input(r);
  // The header is stored before decode is looked at, so read_jpeg_header gets it without
  // decompressing anything.
  r.header = {r.cinfo.image_width, r.cinfo.image_height, colorspace_of(r.cinfo.jpeg_color_space)};
  if (!decode) return true;

  // libjpeg converts YCCK to CMYK but not CMYK to RGB, so both come out as CMYK and cmyk_to_rgb
  // does the rest. One component stays grey and the others become RGB.
  const bool cmyk = r.cinfo.jpeg_color_space == JCS_CMYK || r.cinfo.jpeg_color_space == JCS_YCCK;
  if (r.cinfo.num_components == 1) {
    r.cinfo.out_color_space = JCS_GRAYSCALE;
  } else if (cmyk) {
    r.cinfo.out_color_space = JCS_CMYK;
  } else {
    r.cinfo.out_color_space = JCS_RGB;
  }
  // Works out the output size and component count without starting, so the limit is judged before
  // the decompressor allocates its buffers.
  jpeg_calc_output_dimensions(&r.cinfo);
  const unsigned n = static_cast<unsigned>(r.cinfo.output_components);
  const std::uint64_t need =
      static_cast<std::uint64_t>(r.cinfo.output_width) * r.cinfo.output_height * n;
  if (n < 1 || n > 4) {
    std::snprintf(r.err.message, sizeof r.err.message, "unsupported JPEG with %u components", n);
    return false;
  }
  // An RGB image of 4000 by 3000 needs 36,000,000 bytes, while the same one in CMYK is measured
  // with four channels and needs 48,000,000.
  if (need > r.max_bytes) {
    r.refused = need;
    return false;
  }
  // Switched on only now, so the same warnings during the header are just counted. Progressive
  // files read their scans during the start call below, which strict mode must cover.
  r.err.strict = true;
  jpeg_start_decompress(&r.cinfo);
  std::uint8_t* target = jpeg_allocate(r, cmyk, need);
  const std::size_t stride = std::size_t{r.cinfo.output_width} * n;
  while (r.cinfo.output_scanline < r.cinfo.output_height) {
    // libjpeg advances output_scanline itself, so the row address follows what has really been
    // delivered.
    JSAMPROW row = target + stride * r.cinfo.output_scanline;
    jpeg_read_scanlines(&r.cinfo, &row, 1);
  }
  // A file that ends right after its last scan still decoded completely.
  r.err.strict = false;
  jpeg_finish_decompress(&r.cinfo);
  r.out.width = r.cinfo.output_width;
  r.out.height = r.cinfo.output_height;
  // A CMYK image is labelled Rgb in advance: its pixels are still in r.cmyk, and decode converts
  // them right after this returns.
  r.out.format = n == 1 ? PixelFormat::Gray : PixelFormat::Rgb;
  return true;
}

// Reads the header and starts the decompression with decode's settings;
// false for what decode refuses before its first row, and for CMYK.
bool jpeg_start_rows(JpegReader& r) {
  jpeg_set_handlers(r);
  if (setjmp(r.err.jump)) return false;
  jpeg_open_input(r);
  // The row path hands libjpeg's rows straight to the caller, with no step that could turn CMYK
  // into RGB.
  if (r.cinfo.jpeg_color_space == JCS_CMYK || r.cinfo.jpeg_color_space == JCS_YCCK) return false;
  r.cinfo.out_color_space = r.cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_calc_output_dimensions(&r.cinfo);
  const unsigned n = static_cast<unsigned>(r.cinfo.output_components);
  const std::uint64_t need =
      static_cast<std::uint64_t>(r.cinfo.output_width) * r.cinfo.output_height * n;
  // Only grey and RGB pass. The byte limit still counts the whole image, although a single row is
  // held at a time, so that it refuses the same sizes as decode.
  if ((n != 1 && n != 3) || need > r.max_bytes) return false;
  r.err.strict = true;
  jpeg_start_decompress(&r.cinfo);
  return true;
}

// Reads one row into a buffer of output_width times output_components bytes. False means either
// that all rows are done or that decoding failed; jpeg_finish_rows tells the two apart.
bool jpeg_next_row(JpegReader& r, std::uint8_t* row) {
  if (r.cinfo.output_scanline >= r.cinfo.output_height) return false;
  // Each row call needs its own jump point, since the one set by jpeg_start_rows ended with that
  // function.
  if (setjmp(r.err.jump)) return false;
  JSAMPROW target = row;
  return jpeg_read_scanlines(&r.cinfo, &target, 1) == 1;
}

// After a failed row output_scanline is still short of the height, so this returns false and a
// damaged image cannot pass for a complete one.
bool jpeg_finish_rows(JpegReader& r) {
  if (r.cinfo.output_scanline < r.cinfo.output_height) return false;
  if (setjmp(r.err.jump)) return false;
  // The rows are all there by now, so a missing end marker is no longer a reason to fail.
  r.err.strict = false;
  jpeg_finish_decompress(&r.cinfo);
  return true;
}

// Turns r.cmyk into RGB in r.out.data, then releases it. The formula wants values where 255 means
// no ink, so each colour is simply scaled by the black channel.
void cmyk_to_rgb(JpegReader& r) {
  // Files with an Adobe segment store CMYK inverted (Photoshop convention).
  const bool inverted = r.cinfo.saw_Adobe_marker;
  const std::size_t count = r.cmyk.size() / 4;
  r.out.data.resize(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    unsigned c = r.cmyk[i * 4], m = r.cmyk[i * 4 + 1], y = r.cmyk[i * 4 + 2], k = r.cmyk[i * 4 + 3];
    // Files without the marker store 255 as full ink and are flipped: c = 55 and k = 127 become
    // 200 and 128.
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Adding 127 rounds to the nearest value: 200 and 128 give (25600 + 127) / 255 = 100. With k
    // at 0 the pixel is black, and at 255 the colour is unchanged.
    r.out.data[i * 3] = static_cast<std::uint8_t>((c * k + 127) / 255);
    r.out.data[i * 3 + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    r.out.data[i * 3 + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
  }
  // Swapping with an empty buffer gives the memory back at once, whereas clear would keep the
  // capacity.
  Bytes().swap(r.cmyk);
}

// ---- WebP -------------------------------------------------------------------

std::string webp_status_text(VP8StatusCode s) {
  // There is no default branch; a code outside this list falls through to the text at the end.
  switch (s) {
    case VP8_STATUS_OK:
      return "ok";
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
      return "decoding suspended";
    case VP8_STATUS_USER_ABORT:
      return "decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "not enough data";
  }
  return "unknown WebP error";
}

std::string webp_encode_error_text(WebPEncodingError e) {
  switch (e) {
    case VP8_ENC_OK:
      return "ok";
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory for the bitstream";
    case VP8_ENC_ERROR_NULL_PARAMETER:
      return "null parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION:
      return "invalid configuration";
    // The only text that states its limit; encode_webp_lossless reuses it when it refuses a size
    // before the encoder runs.
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "bad picture dimension: each side must be 1 to " + std::to_string(kMaxWebPSide) +
             " pixels";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
      return "partition 0 overflow";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return "partition overflow";
    case VP8_ENC_ERROR_BAD_WRITE:
      return "write error";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "file too big";
    case VP8_ENC_ERROR_USER_ABORT:
      return "encoding aborted";
    case VP8_ENC_ERROR_LAST:
      break;
  }
  return "unknown WebP encoder error";
}

// Parses only the header, so it serves both the size query and the checks ahead of a decode.
Outcome<WebPBitstreamFeatures> webp_features(std::span<const std::uint8_t> bytes) {
  WebPBitstreamFeatures f{};
  const VP8StatusCode s = WebPGetFeatures(bytes.data(), bytes.size(), &f);
  if (s != VP8_STATUS_OK) return std::unexpected(webp_status_text(s));
  return f;
}

// Checks the header, allocates the result and lets libwebp decode straight into it, which avoids a
// second pixel buffer. A failed allocation throws to decode.
Outcome<Pixels> webp_decode(std::span<const std::uint8_t> bytes, std::uint64_t max_bytes) {
  auto f = webp_features(bytes);
  if (!f) return std::unexpected(f.error());
  if (f->has_animation) return std::unexpected(std::string("animated WebP is not supported"));
  // The library gives signed sizes; they are tested before the casts to unsigned below.
  if (f->width <= 0 || f->height <= 0) return std::unexpected(std::string("bad WebP size"));
  const unsigned n = f->has_alpha ? 4 : 3;
  const std::uint64_t need = static_cast<std::uint64_t>(f->width) * f->height * n;
  if (need > max_bytes) return std::unexpected(too_large(need, max_bytes));
  Pixels out;
  out.width = static_cast<std::uint32_t>(f->width);
  out.height = static_cast<std::uint32_t>(f->height);
  out.format = f->has_alpha ? PixelFormat::Rgba : PixelFormat::Rgb;
  out.data.resize(need);
  WebPDecoderConfig config;
  // Initialising also compares the library's ABI version with the headers, and must come before
  // any field of config is set.
  if (!WebPInitDecoderConfig(&config)) return std::unexpected(std::string("WebP version mismatch"));
  config.output.colorspace = f->has_alpha ? MODE_RGBA : MODE_RGB;
  // Marks the buffer as the caller's: libwebp writes into it and WebPFreeDecBuffer does not free
  // it.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out.data.data();
  // Rows are packed without padding, as in the other decoders. An Rgb image 100 pixels wide has a
  // stride of 300 bytes.
  config.output.u.RGBA.stride = static_cast<int>(out.width * n);
  config.output.u.RGBA.size = out.data.size();
  const VP8StatusCode s = WebPDecode(bytes.data(), bytes.size(), &config);
  // Called before the status is looked at, so a failed decode is cleaned up as well.
  WebPFreeDecBuffer(&config.output);
  if (s != VP8_STATUS_OK) return std::unexpected(webp_status_text(s));
  return out;
}

// Returning 1 lets the encoder go on and 0 makes it stop with a write error. The exception is
// caught because it must not travel through libwebp's C frames.
int webp_write_cb(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* out = static_cast<Bytes*>(picture->custom_ptr);
  try {
    out->insert(out->end(), data, data + size);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace

unsigned channels(PixelFormat f) {
  switch (f) {
    case PixelFormat::Gray:
      return 1;
    case PixelFormat::GrayAlpha:
      return 2;
    case PixelFormat::Rgb:
      return 3;
    case PixelFormat::Rgba:
      return 4;
  }
  // Reached only by a value outside the enum.
  return 4;
}

bool has_alpha(PixelFormat f) {
  return f == PixelFormat::GrayAlpha || f == PixelFormat::Rgba;
}

// Looks only at the leading bytes, checking the length before each comparison, so short or empty
// input gives nothing. A match does not mean the rest of the file is intact.
std::optional<ImageFormat> sniff_raster(std::span<const std::uint8_t> b) {
  if (b.size() >= 8 && std::equal(std::begin(kPngSignature), std::end(kPngSignature), b.begin()))
    return ImageFormat::Png;
  // Two bytes are enough: every JPEG file begins with this start of image marker.
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return ImageFormat::Jpeg;
  // Bytes 4 to 7 hold the RIFF size and are not compared; other RIFF files are told apart by the
  // name at offset 8.
  if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 &&
      std::memcmp(b.data() + 8, "WEBP", 4) == 0)
    return ImageFormat::WebP;
  return std::nullopt;
}

Outcome<JpegHeader> read_jpeg_header(std::span<const std::uint8_t> bytes) {
  JpegReader r;
  r.in = bytes;
  if (!jpeg_run(r, false)) return std::unexpected(r.message());
  return r.header;
}

// Gets the size without decoding pixels, so it applies no limit to it. Svg has no reader here and
// ends in the error below the switch.
Outcome<ImageSize> read_header(std::span<const std::uint8_t> bytes, ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return png_header(bytes);
    case ImageFormat::Jpeg: {
      auto h = read_jpeg_header(bytes);
      if (!h) return std::unexpected(h.error());
      return ImageSize{h->width, h->height};
    }
    case ImageFormat::WebP: {
      auto f = webp_features(bytes);
      if (!f) return std::unexpected(f.error());
      return ImageSize{static_cast<std::uint32_t>(f->width), static_cast<std::uint32_t>(f->height)};
    }
    case ImageFormat::Svg:
      break;
  }
  return std::unexpected(std::string("not a raster image format"));
}

// The one entry point for whole images. Each branch turns a failed allocation into an error text,
// so running out of memory reaches the caller as an ordinary failure.
Outcome<Pixels> decode(std::span<const std::uint8_t> bytes, ImageFormat format,
                       std::uint64_t max_buffer_bytes) {
  switch (format) {
    case ImageFormat::Png:
      return png_decode(bytes, max_buffer_bytes);
    case ImageFormat::Jpeg: {
      JpegReader r;
      r.in = bytes;
      r.max_bytes = max_buffer_bytes;
      try {
        if (!jpeg_run(r, true)) return std::unexpected(r.message());
        // The buffer is filled only for CMYK images, so its being non-empty is the sign that a
        // conversion is due.
        if (!r.cmyk.empty()) cmyk_to_rgb(r);
      } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("out of memory decoding the JPEG"));
      }
      return std::move(r.out);
    }
    case ImageFormat::WebP:
      try {
        return webp_decode(bytes, max_buffer_bytes);
      } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("out of memory decoding the WebP"));
      }
    case ImageFormat::Svg:
      break;
  }
  return std::unexpected(std::string("not a raster image format"));
}

// Lives on the heap, so the reader keeps its address between calls; libjpeg holds pointers to its
// parts.
struct JpegRows::State {
  JpegReader reader;
};

JpegRows::JpegRows(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because deleting the state needs the complete State type.
JpegRows::~JpegRows() = default;

// Null stands for every refusal, with no reason given; decode on the same bytes supplies an error
// text and also handles CMYK. The bytes must stay alive until the last row has been read and
// finish has run.
std::unique_ptr<JpegRows> JpegRows::open(std::span<const std::uint8_t> bytes,
                                         std::uint64_t max_buffer_bytes) {
  auto state = std::make_unique<State>();
  state->reader.in = bytes;
  state->reader.max_bytes = max_buffer_bytes;
  if (!jpeg_start_rows(state->reader)) return nullptr;
  return std::unique_ptr<JpegRows>(new JpegRows(std::move(state)));
}

std::uint32_t JpegRows::width() const {
  return state_->reader.cinfo.output_width;
}
std::uint32_t JpegRows::height() const {
  return state_->reader.cinfo.output_height;
}
// jpeg_start_rows lets through only 1 or 3 components, so these two formats cover everything.
PixelFormat JpegRows::format() const {
  return state_->reader.cinfo.output_components == 1 ? PixelFormat::Gray : PixelFormat::Rgb;
}
// The buffer needs width() times channels(format()) bytes. After false, finish tells whether the
// image was complete.
bool JpegRows::next(std::uint8_t* row) {
  return jpeg_next_row(state_->reader, row);
}
bool JpegRows::finish() {
  return jpeg_finish_rows(state_->reader);
}

// Copies the pixels into another channel layout. Grey is repeated for red, green and blue, missing
// alpha becomes 255, and alpha the target has no room for is dropped without blending.
Pixels convert(const Pixels& p, PixelFormat target) {
  if (p.format == target) return p;
  const unsigned from = channels(p.format);
  const unsigned to = channels(target);
  const std::size_t count = std::size_t{p.width} * p.height;
  Pixels out;
  out.width = p.width;
  out.height = p.height;
  out.format = target;
  out.data.resize(count * to);
  const bool grey_in = from <= 2;
  const bool alpha_in = has_alpha(p.format);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* s = p.data.data() + i * from;
    std::uint8_t* d = out.data.data() + i * to;
    const std::uint8_t r = s[0];
    // A grey source has no second colour sample: s[1] would be its alpha or the next pixel, and
    // past the end for the last one.
    const std::uint8_t g = grey_in ? s[0] : s[1];
    const std::uint8_t b = grey_in ? s[0] : s[2];
    // Alpha is the last sample of a pixel in both layouts that have it.
    const std::uint8_t a = alpha_in ? s[from - 1] : 255;
    // The luma weights add up to 1000, so white stays 255, and the 500 rounds: pure red gives (299
    // * 255 + 500) / 1000 = 76.
    switch (target) {
      case PixelFormat::Gray:
      case PixelFormat::GrayAlpha:
        // Rec. 601 luma, as libjpeg and libpng use.
        d[0] = grey_in ? r
                       : static_cast<std::uint8_t>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
        if (target == PixelFormat::GrayAlpha) d[1] = a;
        break;
      case PixelFormat::Rgb:
      case PixelFormat::Rgba:
        d[0] = r;
        d[1] = g;
        d[2] = b;
        if (target == PixelFormat::Rgba) d[3] = a;
        break;
    }
  }
  return out;
}

// Encodes the pixels in their own format, without conversion. The row pointers are set up here so
// that png_write_all creates no containers in the frame that calls setjmp.
Outcome<Bytes> encode_png(const Pixels& pixels) {
  if (pixels.width == 0 || pixels.height == 0)
    return std::unexpected(std::string("image has a zero side"));
  // An exact match is required: the row pointers are computed from width and height, so a shorter
  // buffer would be read past its end.
  if (pixels.data.size() != std::size_t{pixels.width} * pixels.height * channels(pixels.format))
    return std::unexpected(std::string("pixel buffer does not match the image size"));
  PngWriter w;
  w.in = &pixels;
  try {
    const std::size_t stride = std::size_t{pixels.width} * channels(pixels.format);
    w.rows.resize(pixels.height);
    for (std::uint32_t y = 0; y < pixels.height; ++y)
      w.rows[y] = const_cast<png_bytep>(pixels.data.data() + stride * y);
    if (!png_write_all(w)) return std::unexpected(w.fixed_error ? w.fixed_error : w.error);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory writing the PNG"));
  }
  return std::move(w.out);
}

// Encodes with TurboJPEG. JPEG has no alpha, so GrayAlpha is reduced to Gray and Rgba to Rgb
// first, dropping the alpha.
Outcome<Bytes> encode_jpeg(const Pixels& pixels, int quality) {
  if (pixels.width == 0 || pixels.height == 0)
    return std::unexpected(std::string("image has a zero side"));
  if (pixels.data.size() != std::size_t{pixels.width} * pixels.height * channels(pixels.format))
    return std::unexpected(std::string("pixel buffer does not match the image size"));
  if (pixels.width > 65535 || pixels.height > 65535)
    return std::unexpected(std::string("image too large for JPEG (65535 pixels a side at most)"));
  const bool grey = pixels.format == PixelFormat::Gray || pixels.format == PixelFormat::GrayAlpha;
  Pixels converted;
  // Points at the caller's pixels unless a conversion is needed, which avoids a copy in the common
  // case.
  const Pixels* src = &pixels;
  const PixelFormat want = grey ? PixelFormat::Gray : PixelFormat::Rgb;
  try {
    if (pixels.format != want) {
      converted = convert(pixels, want);
      src = &converted;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory writing the JPEG"));
  }
  tjhandle handle = tjInitCompress();
  // With no handle to ask, the null argument fetches the error of the failed creation.
  if (!handle) return std::unexpected(std::string(tjGetErrorStr2(nullptr)));
  // A null pointer lets tjCompress2 allocate the output, which then has to be released with
  // tjFree.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // The 0 after the width is the pitch and means packed rows. Colour is stored with halved chroma
  // in both directions, and a quality of 0 or 150 is clamped to 1 or 100.
  const int rc =
      tjCompress2(handle, src->data.data(), static_cast<int>(src->width), 0,
                  static_cast<int>(src->height), grey ? TJPF_GRAY : TJPF_RGB, &jpeg, &size,
                  grey ? TJSAMP_GRAY : TJSAMP_420, std::clamp(quality, 1, 100), 0);
  Outcome<Bytes> result;
  if (rc != 0) {
    result = std::unexpected(std::string(tjGetErrorStr2(handle)));
  } else {
    // Caught here rather than further out, so that a failed copy still passes the two release
    // calls below.
    try {
      result = Bytes(jpeg, jpeg + size);
    } catch (const std::bad_alloc&) {
      result = std::unexpected(std::string("out of memory writing the JPEG"));
    }
  }
  tjFree(jpeg);
  tjDestroy(handle);
  return result;
}

// libjpeg writes into a buffer that grows with realloc; failing to grow is
// the encoder's out-of-memory error.
struct JpegSink {
  // First member for the same reason as in JpegErrorMgr: the callbacks cast cinfo->dest back to
  // the whole sink.
  jpeg_destination_mgr pub;
  unsigned char* buffer = nullptr;
  std::size_t capacity = 0;
};

// Called by jpeg_start_compress; the buffer must already be allocated by then.
void sink_init(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  sink->pub.next_output_byte = sink->buffer;
  sink->pub.free_in_buffer = sink->capacity;
}

boolean sink_grow(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  // libjpeg calls this when the buffer is full and expects all of it to be taken, so the whole
  // capacity counts as used, whatever free_in_buffer says.
  const std::size_t used = sink->capacity;
  const std::size_t capacity = used * 2;
  auto* grown = static_cast<unsigned char*>(std::realloc(sink->buffer, capacity));
  // A failed realloc leaves the old buffer in the sink, where JpegWriter's destructor frees it;
  // error_exit jumps away and does not return.
  if (!grown) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  }
  sink->buffer = grown;
  sink->capacity = capacity;
  // realloc may have moved the data, so the write position is set afresh: growing from 4096 to
  // 8192 continues at offset 4096 with 4096 bytes free.
  sink->pub.next_output_byte = grown + used;
  sink->pub.free_in_buffer = capacity - used;
  return TRUE;
}

// Nothing to do at the end; encode_jpeg_optimized works out the size from the space left over.
void sink_term(j_compress_ptr) {}

// The state of one encoding, kept outside jpeg_write so that a jump cannot lose it. As in
// JpegReader, cinfo points into the struct, so it must not move.
struct JpegWriter {
  jpeg_compress_struct cinfo{};
  JpegErrorMgr err{};
  JpegSink sink{};
  bool created = false;

  ~JpegWriter() {
    if (created) jpeg_destroy_compress(&cinfo);
    // Also right when no buffer was allocated, since free accepts null.
    std::free(sink.buffer);
  }
};

// Nothing with a destructor lives in this frame across setjmp.
bool jpeg_write(JpegWriter& w, const Pixels& src, bool grey, int quality) {
  // The same handlers as for reading. strict keeps its default of false, so warnings are only
  // counted.
  w.cinfo.err = jpeg_std_error(&w.err.pub);
  w.err.pub.error_exit = jpeg_error_exit;
  w.err.pub.emit_message = jpeg_emit_message;
  w.err.pub.output_message = jpeg_output_message;
  if (setjmp(w.err.jump)) return false;
  jpeg_create_compress(&w.cinfo);
  w.created = true;
  // Starts from an eighth of the raw size plus 4096: 1000 by 800 in RGB gives 300,000 + 4096 =
  // 304,096 bytes. The constant keeps tiny images from starting near zero, and sink_grow doubles
  // what falls short.
  w.sink.capacity = std::size_t{src.width} * src.height * (grey ? 1 : 3) / 8 + 4096;
  w.sink.buffer = static_cast<unsigned char*>(std::malloc(w.sink.capacity));
  if (!w.sink.buffer) {
    std::snprintf(w.err.message, sizeof w.err.message, "out of memory writing the JPEG");
    return false;
  }
  w.sink.pub.init_destination = sink_init;
  w.sink.pub.empty_output_buffer = sink_grow;
  w.sink.pub.term_destination = sink_term;
  w.cinfo.dest = &w.sink.pub;
  w.cinfo.image_width = src.width;
  w.cinfo.image_height = src.height;
  w.cinfo.input_components = grey ? 1 : 3;
  w.cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // Derives its defaults from in_color_space, so that must be set before; quality and
  // optimize_coding come after, or the defaults would overwrite them.
  jpeg_set_defaults(&w.cinfo);
  jpeg_set_quality(&w.cinfo, quality, TRUE);
  // Computes Huffman tables for this image instead of using the standard ones, which takes an
  // extra pass and gives a smaller file with the same pixels.
  w.cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&w.cinfo, TRUE);
  const std::size_t stride = std::size_t{src.width} * (grey ? 1 : 3);
  while (w.cinfo.next_scanline < w.cinfo.image_height) {
    // libjpeg only reads the rows it is given.
    JSAMPROW row = const_cast<JSAMPROW>(src.data.data() + stride * w.cinfo.next_scanline);
    jpeg_write_scanlines(&w.cinfo, &row, 1);
  }
  // With optimised tables the compressed data is written out here, so the sink can still grow or
  // fail at this point.
  jpeg_finish_compress(&w.cinfo);
  return true;
}

// Takes the same input, checks and conversion as encode_jpeg, but drives libjpeg directly to get
// optimised Huffman tables.
Outcome<Bytes> encode_jpeg_optimized(const Pixels& pixels, int quality) {
  if (pixels.width == 0 || pixels.height == 0)
    return std::unexpected(std::string("image has a zero side"));
  if (pixels.data.size() != std::size_t{pixels.width} * pixels.height * channels(pixels.format))
    return std::unexpected(std::string("pixel buffer does not match the image size"));
  if (pixels.width > 65535 || pixels.height > 65535)
    return std::unexpected(std::string("image too large for JPEG (65535 pixels a side at most)"));
  const bool grey = pixels.format == PixelFormat::Gray || pixels.format == PixelFormat::GrayAlpha;
  const PixelFormat want = grey ? PixelFormat::Gray : PixelFormat::Rgb;
  try {
    Pixels converted;
    const Pixels* src = &pixels;
    if (pixels.format != want) {
      converted = convert(pixels, want);
      src = &converted;
    }
    JpegWriter w;
    if (!jpeg_write(w, *src, grey, std::clamp(quality, 1, 100)))
      return std::unexpected(std::string(w.err.message));
    // What was written is the capacity less the free rest: 304,096 with 200,000 left makes 104,096
    // bytes.
    const std::size_t size = w.sink.capacity - w.sink.pub.free_in_buffer;
    // The bytes are copied out before w goes out of scope and frees its buffer.
    return Bytes(w.sink.buffer, w.sink.buffer + size);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory writing the JPEG"));
  }
}

// Whatever the input format, the pixels are widened to Rgba, imported into a WebPPicture and
// encoded into out through webp_write_cb.
Outcome<Bytes> encode_webp_lossless(const Pixels& pixels) {
  // Refused before the encoder copies the pixels.
  if (pixels.width == 0 || pixels.height == 0 || pixels.width > kMaxWebPSide ||
      pixels.height > kMaxWebPSide)
    return std::unexpected(webp_encode_error_text(VP8_ENC_ERROR_BAD_DIMENSION));
  if (pixels.data.size() != std::size_t{pixels.width} * pixels.height * channels(pixels.format))
    return std::unexpected(std::string("pixel buffer does not match the image size"));
  WebPConfig config;
  WebPPicture picture;
  // Both structs need their defaults before a field is set; the calls fail when header and library
  // versions do not agree.
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
    return std::unexpected(std::string("WebP version mismatch"));
  config.lossless = 1;
  // Keeps the colour values under fully transparent pixels, which the encoder could otherwise
  // change to compress better.
  config.exact = 1;
  // Set before the import so the picture stores ARGB; the alternative, YUV, would already lose
  // colour.
  picture.use_argb = 1;
  picture.width = static_cast<int>(pixels.width);
  picture.height = static_cast<int>(pixels.height);
  Bytes out;
  Outcome<Bytes> result;
  try {
    // The import function expects four bytes a pixel, so grey and RGB images are expanded as well.
    const Pixels rgba = convert(pixels, PixelFormat::Rgba);
    if (!WebPPictureImportRGBA(&picture, rgba.data.data(), static_cast<int>(rgba.width * 4))) {
      result = std::unexpected(webp_encode_error_text(picture.error_code));
    } else {
      // Set only once the import has worked, and before WebPEncode, which delivers its output
      // through this callback. out must stay in place until the encode returns.
      picture.writer = webp_write_cb;
      picture.custom_ptr = &out;
      if (!WebPEncode(&config, &picture)) {
        result = std::unexpected(webp_encode_error_text(picture.error_code));
      } else {
        result = std::move(out);
      }
    }
  } catch (const std::bad_alloc&) {
    result = std::unexpected(std::string("out of memory writing the WebP"));
  }
  // Success, encoder errors and a failed allocation all pass here, so the picture's copy of the
  // pixels is released on each of these paths.
  WebPPictureFree(&picture);
  return result;
}

}  // namespace zv::codec
