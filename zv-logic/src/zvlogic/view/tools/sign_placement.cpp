/*
 * Converts between page points and preview pixels for the signature image, and edits its
 * placement. The functions share one SignPlacementState owned by the caller: the setters and the
 * drag change it, the two rectangle functions read it for drawing, and displayed_signature copies
 * it out for the stamp. The caller has to store the scale, and the origin at the start of a drag,
 * before the functions that read them run.
 */
#include "zvlogic/view/tools/sign_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zvcore/images/codec.h"
#include "zvcore/images/images.h"
#include "zvlogic/view/tools/kit.h"

namespace zv::tools_panel {
namespace {

// Not a number counts as the low end.
double clamped(double value, double low, double high) {
  // Written as a negated comparison because every comparison with not a number is false; value <
  // low would let it through.
  if (!(value >= low)) return low;
  return std::min(value, high);
}

// A position and a size along one side of the area, both inside it.
std::pair<int, int> inside(double position, double size, int area) {
  // The start stops 4 pixels short of the far side, so the range for the length below is never
  // inverted. In an area of 250, position 249 becomes 246 and leaves a length of 4.
  const int start = whole_pixels(clamped(position, 0, area - kSignRectMinPixels));
  const int length = whole_pixels(clamped(std::max(size, double{kSignRectMinPixels}),
                                          kSignRectMinPixels, static_cast<double>(area - start)));
  return {start, length};
}

}  // namespace

// A page of 595.28 by 841.89 gives about 0.420 across and 0.261 down, so its height decides.
float sign_preview_scale(float page_width, float page_height) {
  const float across = static_cast<float>(kSignPreviewWidth) / page_width;
  const float down = static_cast<float>(kSignPreviewHeight) / page_height;
  if (std::isnan(down)) return across;
  return std::min(across, down);
}

bool drawable_scale(float scale) {
  return std::isfinite(scale) && scale > 0;
}

int whole_pixels(double value) {
  return value <= 0 ? 0 : saturated_to<int>(value);
}

std::optional<PreviewRect> sign_page_rect(const SignPlacementState& s) {
  if (!drawable_scale(s.scale)) return std::nullopt;
  const double width = static_cast<double>(s.page_width) * s.scale;
  const double height = static_cast<double>(s.page_height) * s.scale;
  const auto [x, w] = inside((kSignPreviewWidth - width) / 2, width, kSignPreviewWidth);
  const auto [y, h] = inside(0, height, kSignPreviewHeight);
  return PreviewRect{x, y, w, h};
}

std::optional<PreviewRect> sign_image_rect(const SignPlacementState& s) {
  if (!drawable_scale(s.scale)) return std::nullopt;
  const double scale = s.scale;
  const double offset = (kSignPreviewWidth - s.page_width * scale) / 2;
  const double left = s.x * scale + offset;
  // Page y runs upward and pixel y downward, so the top edge is measured from the page's top. With
  // the default state, (841.89 - 60 - 60) * 0.25 is about 180.5, and left is 15 plus an offset of
  // about 50.6.
  const double top = std::max((static_cast<double>(s.page_height) - s.y - s.height) * scale, 0.0);
  const auto [x, w] = inside(left, s.width * scale, kSignPreviewWidth);
  const auto [y, h] = inside(top, s.height * scale, kSignPreviewHeight);
  return PreviewRect{x, y, w, h};
}

void drag_sign_image(SignPlacementState& s, double dx, double dy) {
  // The floor keeps the divisions below finite for a zero scale, and also catches one that is not
  // a number.
  const double k = s.scale >= 0.001F ? s.scale : 0.001;
  // Starts from the drag origin, not from the current x, because dx and dy are totals since the
  // drag began; adding them to x would count earlier movement again. At scale 0.25, 50 pixels are
  // 200 points.
  const double x = s.origin_x + dx / k;
  const double y = s.origin_y - dy / k;
  s.x =
      static_cast<float>(clamped(x, 0, std::max(static_cast<double>(s.page_width) - s.width, 0.0)));
  s.y = static_cast<float>(
      clamped(y, 0, std::max(static_cast<double>(s.page_height) - s.height, 0.0)));
}

void set_sign_width(SignPlacementState& s, double width) {
  s.width = static_cast<float>(width);
  s.height = s.width / s.aspect;
}

void set_sign_image_size(SignPlacementState& s, int pixel_width, int pixel_height) {
  const float aspect =
      static_cast<float>(pixel_width) / static_cast<float>(std::max(pixel_height, 1));
  // The floor keeps the divisor in the height above zero and limits the height to 20 times the
  // width: an image of 10 by 1000 pixels gets 0.05, not 0.01.
  s.aspect = std::max(aspect, 0.05F);
  s.height = s.width / s.aspect;
}

double sign_width_top(float page_width) {
  return clamped(page_width, kSignWidthFloor, std::numeric_limits<double>::max());
}

std::int32_t summary_rotation(const Result<PageSizeSummary>& summary, std::uint32_t page,
                              std::int32_t fallback) {
  if (!summary || page >= summary->pages.size()) return fallback;
  return summary->pages[page].rotation;
}

tools::DisplayedSignature displayed_signature(const SignPlacementState& s) {
  return {.page = s.page + 1,
          .page_width = s.page_width,
          .page_height = s.page_height,
          .x = s.x,
          .y = s.y,
          .width = s.width,
          .height = s.height,
          .rotation = s.rotation};
}

std::optional<ImagePixels> previewable_image(std::span<const std::uint8_t> bytes) {
  const std::optional<ImageFormat> format = codec::sniff_raster(bytes);
  // An empty optional differs from both values, so unrecognised bytes leave here too and *format
  // is valid below.
  if (format != ImageFormat::Png && format != ImageFormat::Jpeg) return std::nullopt;
  if (!images::check_image_size(bytes, *format, "firma")) return std::nullopt;
  const codec::Outcome<codec::ImageSize> size = codec::read_header(bytes, *format);
  if (!size) return std::nullopt;
  return ImagePixels{size->width, size->height};
}

std::uint32_t stepper_page_index(double value) {
  const auto number = saturated_to<std::uint32_t>(value);
  // Without the test for 0 the unsigned subtraction would wrap to the largest page index.
  return number == 0 ? 0 : number - 1;
}

}  // namespace zv::tools_panel
