// Shared by the fuzz targets: the entry point and the fixed tool options.
//
// In the fuzz build a target is a libFuzzer entry point; in the normal build
// the same code is registered by name in the replay program, which runs the
// committed regression inputs as a unit test.
#pragma once

#include <qpdf/QPDFWriter.hh>

#include <cstddef>
#include <cstdint>
#include <span>

#include "zvcore/doc.h"

namespace zv::fuzz {

using Input = std::span<const std::uint8_t>;
using Entry = void (*)(Input);

// Records an entry under its name for the replay program.
bool register_target(const char* name, Entry entry);

// The fixed options every page tool runs with: the whole document, or a
// selection of page 1 that reaches the page-number checks.
inline const PageSelection kAllPages{};
inline const PageSelection kFirstPage{1};
constexpr float kFontSize = 12;

// Which of a target's n runs an input takes, by its length: one run an
// input keeps each execution as cheap as the cheapest tool call, and the
// mutations that change the length reach the others.
inline std::size_t choice(Input input, std::size_t n) {
  return input.size() % n;
}

// A valid one-page document, for the targets that fuzz an image put on a
// page.
inline const Bytes& one_page_pdf() {
  static const Bytes bytes = [] {
    QPDF pdf;
    pdf.emptyPDF();
    pdf.addPage(pdf.makeIndirectObject(QPDFObjectHandle::parse(
                    "<< /Type /Page /MediaBox [0 0 200 200] /Resources << >> >>")),
                false);
    QPDFWriter w(pdf);
    w.setOutputMemory();
    w.write();
    auto buf = w.getBufferSharedPointer();
    return Bytes(buf->getBuffer(), buf->getBuffer() + buf->getSize());
  }();
  return bytes;
}

}  // namespace zv::fuzz

#ifdef ZV_LIBFUZZER
#define ZV_FUZZ_TARGET(name)                                                          \
  static void zv_fuzz_one(zv::fuzz::Input input);                                     \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    zv_fuzz_one(zv::fuzz::Input(data, size));                                         \
    return 0;                                                                         \
  }                                                                                   \
  static void zv_fuzz_one(zv::fuzz::Input input)
#else
#define ZV_FUZZ_TARGET(name)                                     \
  static void zv_fuzz_##name(zv::fuzz::Input input);             \
  [[maybe_unused]] static const bool zv_fuzz_registered_##name = \
      zv::fuzz::register_target(#name, zv_fuzz_##name);          \
  static void zv_fuzz_##name(zv::fuzz::Input input)
#endif
