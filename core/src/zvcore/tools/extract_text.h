// Text extraction: the plain text of a document's pages, in the order asked.
#pragma once

#include <optional>
#include <string>

#include <cstdint>
#include <span>

#include "zvcore/types.h"

namespace zv::extract_text {

// The UTF-8 text of the listed 1-based pages, in list order with duplicates
// kept (a page listed twice gives its text twice), or of every page in page
// order when the list is absent or empty. Nothing is added between pages.
Result<std::string> extract_text(std::span<const std::uint8_t> pdf,
                                 const std::optional<PageSelection>& pages = std::nullopt);
// The same for a caller that gives its bytes up: they are freed as soon as
// the extractor's own copy exists, before the text is extracted.
Result<std::string> extract_text(Bytes&& pdf,
                                 const std::optional<PageSelection>& pages = std::nullopt);

}  // namespace zv::extract_text
