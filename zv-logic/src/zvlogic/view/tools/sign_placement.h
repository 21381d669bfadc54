// Where the signature page puts the image, without widgets: the scale of the
// small page preview, the rectangle's pixels in it, dragging, the width and
// the image's proportions, the page's rotation, and the page the stepper
// names.
//
// Lengths are points of the page as displayed (after its rotation), origin at
// its bottom-left corner, y upward.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "zvcore/tools/scale_pages.h"
#include "zvcore/types.h"
#include "zvlogic/tools/signature_image.h"

namespace zv::tools_panel {

// The preview area, in pixels; nothing inside it ever asks for more.
inline constexpr int kSignPreviewWidth = 250;
inline constexpr int kSignPreviewHeight = 220;
// The rectangle stays visible however small the scale makes it.
inline constexpr int kSignRectMinPixels = 4;
// The width slider's range; its top follows the page, never below 80.
inline constexpr double kSignWidthMin = 40;
inline constexpr double kSignWidthMax = 600;
inline constexpr double kSignWidthFloor = 80;

struct SignPlacementState {
  float x = 60;  // the image's lower-left corner
  float y = 60;
  float width = 180;
  float height = 60;
  float page_width = 595.28F;  // the chosen page as displayed
  float page_height = 841.89F;
  float origin_x = 0;  // x and y when the current drag began
  float origin_y = 0;
  std::uint32_t page = 0;     // 0-based
  std::int32_t rotation = 0;  // 0, 90, 180 or 270
  float scale = 0.25F;        // preview pixels per point
  float aspect = 3.0F;        // the image's width / height
};

// A rectangle in the preview area's pixels.
struct PreviewRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PreviewRect&) const = default;
};

// min(250 / width, 220 / height); the first term when the second is not a
// number. May be infinite or not a number for a page without size.
float sign_preview_scale(float page_width, float page_height);
// Only a finite, positive scale is drawn with.
bool drawable_scale(float scale);
// A length as whole pixels: not a number 0, past the 32-bit range its end.
int whole_pixels(double value);

// The page picture: the page at the scale, centred across the area. None
// when the scale cannot be drawn with.
std::optional<PreviewRect> sign_page_rect(const SignPlacementState& s);
// The rectangle picture: the image's place at the scale, at least 4 pixels a
// side, its top edge where the image's top lies on the page; position and
// size kept inside the area. None when the scale cannot be drawn with.
std::optional<PreviewRect> sign_image_rect(const SignPlacementState& s);

// A drag of (dx, dy) pixels since it began (screen y downward): the image
// moves from the drag origin and stops flush with each edge of the page.
void drag_sign_image(SignPlacementState& s, double dx, double dy);
// The slider's width; the height follows the image's proportions. The
// position is left as it is.
void set_sign_width(SignPlacementState& s, double width);
// A decoded image's pixel size: the aspect (at least 0.05) and the height.
void set_sign_image_size(SignPlacementState& s, int pixel_width, int pixel_height);

// The width slider's top for the page: its width, at least 80.
double sign_width_top(float page_width);

// A rotation in degrees as 0 … 359.
using tools::rotation_degrees;
// The page's rotation from a size summary; `fallback` when the summary
// failed or has no such page.
std::int32_t summary_rotation(const Result<PageSizeSummary>& summary, std::uint32_t page,
                              std::int32_t fallback = 0);

// The placement the stamp takes: the state's rectangle on its page, that
// page 1-based.
tools::DisplayedSignature displayed_signature(const SignPlacementState& s);

// The pixel size of a picked image the preview may decode: a PNG or a JPEG
// whose header reads and stays within the core's pixel cap. None for
// anything else: nothing is decoded, and its bytes still go to the stamp,
// which reports the core's error.
struct ImagePixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
std::optional<ImagePixels> previewable_image(std::span<const std::uint8_t> bytes);

// The 0-based page of a page stepper's value (clamped to 0 … 2^32 − 1 and
// truncated; 0 and 1 both give the first page).
std::uint32_t stepper_page_index(double value);

}  // namespace zv::tools_panel
