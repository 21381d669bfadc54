/*
 * Works out what the image conversion window shows and which options the conversion gets. The
 * selected index becomes a target format, and the target together with the detected source format
 * decides which rows and notes appear. The slider values are turned into a caption and into
 * options separately, with the same rounding in both for values the options can hold. Suggested
 * names and folders come from the source path, and failures are worded by the shared error texts.
 */
#include "zvlogic/view/image_convert.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zvcore/utf8.h"
#include "zvlogic/i18n.h"
#include "zvlogic/view/document.h"
#include "zvlogic/view/error_text.h"
#include "zvlogic/view/tools/report.h"

namespace zv::image_convert_window {
namespace {

std::string_view format_key(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "imageConvert.formatPng";
    case ImageFormat::Jpeg:
      return "imageConvert.formatJpeg";
    case ImageFormat::WebP:
      return "imageConvert.formatWebp";
    case ImageFormat::Svg:
      break;
  }
  return "imageConvert.formatSvg";
}

bool same_format(Target target, ImageFormat format) {
  switch (target) {
    case Target::Png:
      return format == ImageFormat::Png;
    case Target::Jpeg:
      return format == ImageFormat::Jpeg;
    case Target::Webp:
      return format == ImageFormat::WebP;
  }
  // No target stands for SVG, so an SVG source never counts as already being in the chosen format.
  return false;
}

}  // namespace

Target target_of(std::uint32_t selected) {
  // The toolkit's "nothing selected" is the largest index.
  if (selected == std::numeric_limits<std::uint32_t>::max()) return Target::Png;
  // The remainder keeps the index within 0 to 2 whatever the toolkit hands over: 4 becomes 1.
  return static_cast<Target>(selected % 3);
}

FormatRows format_rows(Target target, std::optional<ImageFormat> format, bool has_path) {
  FormatRows rows;
  rows.quality = target == Target::Jpeg;
  rows.alpha_warning = target == Target::Jpeg;
  rows.lossless_note = target != Target::Jpeg;
  // An undetected format compares unequal to Svg, so the rows stay hidden without a separate
  // check.
  rows.svg_rows = format == ImageFormat::Svg;
  rows.same_format_note = format.has_value() && same_format(target, *format);
  rows.can_convert = has_path && format.has_value();
  return rows;
}

std::string_view lossless_note_key(Target target) {
  return target == Target::Webp ? "imageConvert.losslessNoteWebp" : "imageConvert.losslessNote";
}

std::string quality_caption(double value) {
  // NaN has no integer value and converting it is undefined, hence the test first. Fractions are
  // cut off, not rounded: 84.9 is shown as 84.
  const long long whole = std::isnan(value) ? 0 : static_cast<long long>(std::trunc(value));
  return i18n::fill_placeholders(i18n::tr("imageConvert.qualityLabel"), {whole});
}

std::string svg_scale_caption(double value) {
  return i18n::fill_placeholders(i18n::tr("imageConvert.svgScaleLabel"),
                                 {i18n::one_decimal(value)});
}

ImageConvertOptions options_from(std::uint32_t selected, double quality, double svg_scale) {
  ImageConvertOptions o;
  o.format = static_cast<std::uint8_t>(target_of(selected));
  // Clamping comes before the cast because converting a double outside the range of the byte is
  // undefined: 300 becomes 255, -5 becomes 0. NaN would pass through the clamp unchanged, so it is
  // caught beforehand.
  o.quality = std::isnan(quality) ? 0 : static_cast<std::uint8_t>(std::clamp(quality, 0.0, 255.0));
  o.svg_scale = static_cast<float>(svg_scale);
  return o;
}

std::string_view extension_of(Target target) {
  switch (target) {
    case Target::Jpeg:
      return "jpg";
    case Target::Webp:
      return "webp";
    case Target::Png:
      break;
  }
  return "png";
}

std::string suggested_name(const std::filesystem::path& image, Target target) {
  const std::filesystem::path name = image.filename();
  std::string stem = "imagen";
  // A path ending in a separator has no file name, and "." and ".." name folders; these keep the
  // fallback stem. Otherwise "photo.tar.gz" with the Webp target gives "photo.tar.webp".
  if (!name.empty() && name != "." && name != "..") {
    stem = utf8::encode(utf8::decode(name.stem().native()));
  }
  return stem + "." + std::string(extension_of(target));
}

std::optional<std::filesystem::path> initial_folder(const std::filesystem::path& image) {
  auto folder = document::folder_of(image);
  // A bare file name yields an empty folder path, which names no folder to start in and is
  // reported as none.
  if (folder && folder->empty()) return std::nullopt;
  return folder;
}

std::string detection_text(std::optional<ImageFormat> format, std::uint64_t size) {
  if (!format) return std::string(i18n::tr("imageConvert.unsupported"));
  return i18n::fill_placeholders(i18n::tr("imageConvert.detected"),
                                 {i18n::tr(format_key(*format)), i18n::byte_size(size)});
}

std::string success_text(std::string_view saved_name, std::uint64_t size) {
  return i18n::fill_placeholders(i18n::tr("imageConvert.success"),
                                 {saved_name, i18n::byte_size(size)});
}

// Under the Image cause a size limit, a failed write and an unreadable file each get image
// wording, while password errors keep their own.
std::string failure_text(const CoreError& error) {
  // Everything this window reads and writes is an image.
  return tools_panel::engine_error_text(about(error, CoreErrorCause::Image));
}

}  // namespace zv::image_convert_window
