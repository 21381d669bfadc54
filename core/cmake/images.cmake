# Image codecs (PNG, JPEG, WebP), the SVG rasteriser and the XML reader that
# screens SVG references before the rasteriser sees them.
pkg_check_modules(ZV_IMAGES REQUIRED IMPORTED_TARGET
                  libpng libjpeg libturbojpeg libwebp librsvg-2.0 cairo libxml-2.0 gio-2.0)
target_link_libraries(zvcore PUBLIC PkgConfig::ZV_IMAGES)
