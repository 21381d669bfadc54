# Image recompression resamples with stb_image_resize (Catmull-Rom), whose
# implementation Debian ships compiled into libstb; its workers are threads.
pkg_check_modules(ZV_STB REQUIRED IMPORTED_TARGET stb)
find_package(Threads REQUIRED)
target_link_libraries(zvcore PUBLIC PkgConfig::ZV_STB Threads::Threads)
