// Bookmarks: give a document a new flat outline.
#pragma once

#include <string>

#include <cstdint>
#include <span>

#include "zvcore/types.h"

namespace zv {

struct NewBookmark {
  std::string title;       // UTF-8
  std::uint32_t page = 0;  // 1-based target page
};

namespace bookmarks {

// Replaces the document outline with one top-level entry per bookmark, in
// order, each showing its whole target page. The old outline is dropped.
Result<Bytes> add_bookmarks(std::span<const std::uint8_t> pdf,
                            std::span<const NewBookmark> entries);

}  // namespace bookmarks
}  // namespace zv
