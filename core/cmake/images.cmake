# Image codecs (PNG, JPEG, WebP), the SVG rasteriser, the XML reader that
# screens SVG references before the rasteriser sees them, and Pango with
# fontconfig, through which SVG text is held to the built-in face.
pkg_check_modules(ZV_IMAGES REQUIRED IMPORTED_TARGET
                  libpng libjpeg libturbojpeg libwebp librsvg-2.0 cairo libxml-2.0 gio-2.0
                  pangocairo pangofc fontconfig)
target_link_libraries(zvcore PUBLIC PkgConfig::ZV_IMAGES)
