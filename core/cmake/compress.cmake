# Image recompression runs its workers on threads. stb_image_resize (whose
# implementation Debian ships compiled into libstb) is the reference that the
# tests hold our Catmull-Rom resampler to.
pkg_check_modules(ZV_STB REQUIRED IMPORTED_TARGET stb)
find_package(Threads REQUIRED)
target_link_libraries(zvcore PUBLIC PkgConfig::ZV_STB Threads::Threads)
