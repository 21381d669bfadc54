# The renderer bridge loads libpdfium at run time (dynamic loader) and encodes
# exported pages as PNG or JPEG.
pkg_check_modules(ZV_PDFIUM_CODECS REQUIRED IMPORTED_TARGET libpng libturbojpeg)
target_link_libraries(zvcore PUBLIC ${CMAKE_DL_LIBS} PkgConfig::ZV_PDFIUM_CODECS)
# Where the program finds the renderer (engine::pdfium_library_path): the
# installed directory, or the build tree's stand-in for development builds.
# Only the one source sees it, so changing it rebuilds one file.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/src/pdfium/library.cpp PROPERTIES
                            COMPILE_DEFINITIONS "ZV_PDFIUM_DIR=\"${ZV_PDFIUM_DIR}\"")
