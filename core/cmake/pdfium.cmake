# The renderer bridge loads libpdfium at run time (dynamic loader) and encodes
# exported pages as PNG or JPEG.
pkg_check_modules(ZV_PDFIUM_CODECS REQUIRED IMPORTED_TARGET libpng libturbojpeg)
target_link_libraries(zvcore PUBLIC ${CMAKE_DL_LIBS} PkgConfig::ZV_PDFIUM_CODECS)
# Where the packaged program finds the renderer (engine::pdfium_library_path).
target_compile_definitions(zvcore PRIVATE ZV_PDFIUM_DIR="${ZV_PDFIUM_DIR}")
