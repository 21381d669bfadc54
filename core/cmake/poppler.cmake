# Text extraction reads pages through poppler's C++ binding.
pkg_check_modules(ZV_POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
target_link_libraries(zvcore PRIVATE PkgConfig::ZV_POPPLER_CPP)
