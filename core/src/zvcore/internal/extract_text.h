// The text extractor proper: poppler reading the listed pages of a file the
// object model has checked. It is a part of its own so that a program can
// load it, with poppler, only when it extracts text (see extract_text.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zvcore/types.h"

namespace zv::extract_text {

// The text of the pages in list order. With expected_pages, a document whose
// page count the extractor reads otherwise is not extracted: disagreed is
// set instead.
using Reader = Result<std::string> (*)(std::span<const std::uint8_t> pdf,
                                       const PageSelection& order,
                                       std::optional<std::size_t> expected_pages, bool& disagreed);

// The failure of an extraction: "no se pudo extraer texto: " and what.
CoreError extraction_error(std::string_view what);

// The module that holds the reader, for a program that does not link it
// (see zvcore/module.h).
inline constexpr const char* kReaderModule = "zorvia-text.so";

}  // namespace zv::extract_text

// The reader, where it is linked in (weak: absent from a program that loads
// it from its module instead, where this is the entry looked up by name).
extern "C" zv::extract_text::Reader zv_text_reader() __attribute__((weak));
