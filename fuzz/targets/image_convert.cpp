// seeds: images
// The target format follows from the input's length, so that every encoder
// is reached without running all three on each input.
#include "zvcore/tools/image_convert.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(image_convert) {
  zv::ImageConvertOptions options;
  options.format = static_cast<std::uint8_t>(input.size() % 3);
  options.quality = 75;
  options.svg_scale = 1.5f;
  (void)zv::image_convert::convert_image(input, options);
}
