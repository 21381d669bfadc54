// What the image-conversion window shows and reads, decided without
// widgets: which rows the target and the input format call for, the slider
// captions, the options read at a click, the suggested output name and the
// texts of detection, success and failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zvcore/tools/image_convert.h"
#include "zvcore/types.h"

namespace zv::image_convert_window {

enum class Target : std::uint8_t { Png = 0, Jpeg = 1, Webp = 2 };

// The target of a drop-down position: the index modulo 3; none selected
// (any index past the entries the toolkit reports as invalid) counts as PNG.
Target target_of(std::uint32_t selected);

// Which of the window's optional rows show, and whether it can convert.
struct FormatRows {
  bool quality = false;  // quality caption and slider
  bool lossless_note = false;
  bool alpha_warning = false;     // JPEG has no transparency
  bool svg_rows = false;          // scale caption, slider and hint
  bool same_format_note = false;  // input already in the target format
  bool can_convert = false;       // the convert button
};
FormatRows format_rows(Target target, std::optional<ImageFormat> format, bool has_path);
// The lossless note names the target it is about (PNG or WebP).
std::string_view lossless_note_key(Target target);

// "imageConvert.qualityLabel" with the value's whole part (0 for NaN).
std::string quality_caption(double value);
// "imageConvert.svgScaleLabel" with the value to one decimal ("2.5").
std::string svg_scale_caption(double value);

// The options of a conversion as the widgets stand at the click: quality
// clamped to 0..255 and truncated, scale narrowed to float.
ImageConvertOptions options_from(std::uint32_t selected, double quality, double svg_scale);

// The extension written for a target: "png", "jpg", "webp".
std::string_view extension_of(Target target);
// The image's stem (its file name without the last extension, invalid UTF-8
// replaced; "imagen" without a file name), a dot and the target's extension.
std::string suggested_name(const std::filesystem::path& image, Target target);
// The folder holding the image; none when the path has no parent.
std::optional<std::filesystem::path> initial_folder(const std::filesystem::path& image);

// The detection line: the format's name and the size read, or the
// "unsupported" text (format none, an unreadable file included).
std::string detection_text(std::optional<ImageFormat> format, std::uint64_t size);
// The status after a successful write: the saved file's name and the size
// of the converted bytes.
std::string success_text(std::string_view saved_name, std::uint64_t size);
// The status of a failed conversion: the image's sentence for the error's
// kind ("The image can’t be read."), never the core's own message.
std::string failure_text(const CoreError& error);

}  // namespace zv::image_convert_window
