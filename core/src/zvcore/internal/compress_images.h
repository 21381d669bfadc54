// The steps of image recompression: the content scan, the per-image
// preparation, and the workers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <qpdf/Buffer.hh>

#include <memory>

#include "zvcore/doc.h"
#include "zvcore/images/codec.h"
#include "zvcore/tools/compress_images.h"

namespace zv::compress_images {

// The current transformation matrix [a b c d e f].
using Matrix = std::array<float, 6>;
inline constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};

// One drawing of an image: its size in default user space (points).
struct ImageUse {
  ObjectRef id;
  float width = 0;   // length of the image of (1, 0) under the CTM
  float height = 0;  // length of the image of (0, 1)
};

// The content scan of one page.
struct ScanState {
  explicit ScanState(PdfDocument& doc, std::uint32_t limit) : document(doc), forms_limit(limit) {}

  PdfDocument& document;
  std::vector<ImageUse> uses;
  // Every entry into a Form XObject counts, also of a form met before.
  std::uint32_t forms_entered = 0;
  std::uint32_t forms_limit = 0;
  // The allowance was exceeded, or the page draws a stencil mask or a
  // bilevel image: the page's uses are then discarded.
  bool page_unusable = false;
  // Forms being scanned by the enclosing calls (cycle guard).
  std::set<ObjectRef> path;
};

// Records the images drawn by one content stream and by the Form XObjects it
// draws, nested at most kMaxFormDepth levels.
void scan_content(ScanState& state, std::span<const std::uint8_t> content,
                  const std::optional<QPDFObjectHandle>& resources, const Matrix& ctm,
                  std::uint8_t depth);

// /Filter as a list of names: a name gives itself, an array its name items.
std::vector<std::string> filter_names(QPDFObjectHandle dict);
// /ImageMask true, or a CCITT or JBIG2 filter.
bool is_mask_or_bilevel(QPDFObjectHandle dict);
// 1 or 3 for DeviceGray, DeviceRGB and ICCBased with /N 1 or 3; none else.
std::optional<unsigned> color_components(PdfDocument& doc, QPDFObjectHandle dict);
// More than 2,048 distinct colours among about 20,000 sampled pixels.
bool is_photographic(const codec::Pixels& image);

enum class ImageFilter : std::uint8_t { Dct, Flate };

// The predictor settings of a Flate image, as plain values, so that a
// worker can decode without the document.
struct FlateParms {
  std::optional<long long> predictor;
  std::optional<long long> colors;
  std::optional<long long> bits_per_component;
  std::optional<long long> columns;
};

// One image that passed every test that needs the document: what a worker
// needs to decode, resample and encode it.
struct ImageJob {
  ObjectRef id;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned components = 0;  // 1 or 3
  ImageFilter filter = ImageFilter::Flate;
  FlateParms parms;
  float scale = 1;  // below 1 downsamples
  // The stream's encoded data, as the reader handed it over (not copied).
  std::shared_ptr<Buffer> stored;

  std::span<const std::uint8_t> stored_bytes() const {
    if (!stored) return {};
    return {stored->getBuffer(), stored->getSize()};
  }
};

// A new encoding of an image, to replace it under the same ObjectRef.
struct RecompressionResult {
  ObjectRef id;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ImageFilter filter = ImageFilter::Flate;
  Bytes data;
};

// Reads the image from the document; none when it stays unchanged whatever
// its pixels are.
std::optional<ImageJob> prepare_image(PdfDocument& doc, ObjectRef id, float drawn_width,
                                      float drawn_height, float max_dpi);
// Decodes, resamples and encodes; needs no document and may run on any
// thread. quality is 1 to 100. None leaves the image unchanged; never fails.
std::optional<RecompressionResult> recompress_job(ImageJob& job, int quality);
// Both steps on the calling thread.
std::optional<RecompressionResult> recompress_image(PdfDocument& doc, ObjectRef id, int quality,
                                                    float drawn_width, float drawn_height,
                                                    float max_dpi);

// One image of the work list: its largest drawn width and height.
struct WorkItem {
  ObjectRef id;
  float width = 0;
  float height = 0;
};

// What the workers share. Each takes the next item, reads that image's
// stored bytes from the document under the lock (the object model is not
// thread-safe, and no other thread touches it meanwhile), then decodes,
// resamples and encodes without it. So only as many images are held as there
// are workers, however many the document has.
struct SharedWork {
  PdfDocument& doc;
  std::span<const WorkItem> items;
  float max_dpi = 0;
  int quality = 75;
  std::mutex doc_lock;
  std::atomic<std::size_t> next{0};
};

// The body of one worker: takes item indexes from work.next until the list
// is done.
std::vector<RecompressionResult> worker_loop(SharedWork& work);

struct WorkerHandle {
  std::thread thread;
  std::future<std::vector<RecompressionResult>> results;
};
// Joins the workers in start order and concatenates their lists. A worker
// that ended abnormally stops the program.
std::vector<RecompressionResult> join_workers(std::vector<WorkerHandle>& workers);

}  // namespace zv::compress_images
