# Toolchain of the fuzz build (make fuzz): clang 16 with libFuzzer, ASan and
# UBSan over the whole tree. The normal build stays on GCC.
#
# Two workarounds make clang 16 accept libstdc++ 12 and qpdf 11.3 in C++23:
# - libstdc++'s <expected> wants __cpp_concepts >= 202002L, which clang 16
#   implements but does not announce;
# - clang 16 instantiates the defaulted destructors of qpdf's JSON_array and
#   JSON_dictionary while JSON is still incomplete. A copy of JSON.hh in the
#   build tree gives them empty bodies instead, which are compiled once JSON
#   is complete; the classes and their layout are unchanged.
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)

set(ZV_QPDF_SHIM ${CMAKE_BINARY_DIR}/qpdf-shim)
if(NOT EXISTS ${ZV_QPDF_SHIM}/qpdf/JSON.hh)
  file(READ /usr/include/qpdf/JSON.hh ZV_JSON_HH)
  string(REGEX REPLACE "virtual ~(JSON_array|JSON_dictionary)\\(\\) = default;"
                       "virtual ~\\1() {}" ZV_JSON_HH "${ZV_JSON_HH}")
  file(WRITE ${ZV_QPDF_SHIM}/qpdf/JSON.hh "${ZV_JSON_HH}")
endif()

# FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION: the usual libFuzzer convention for
# code that lowers a limit in fuzz builds only (the SVG canvas).
set(ZV_FUZZ_FLAGS
    "-DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION -isystem ${ZV_QPDF_SHIM} -U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined \
-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
-fno-omit-frame-pointer -gline-tables-only")
set(CMAKE_CXX_FLAGS_INIT "${ZV_FUZZ_FLAGS}")
set(CMAKE_C_FLAGS_INIT "-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fsanitize=address,undefined")
set(ZV_FUZZ ON CACHE BOOL "Build the libFuzzer targets" FORCE)
