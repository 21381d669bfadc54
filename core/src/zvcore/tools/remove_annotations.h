// Removing annotations by group (comments, marks, stamps, links) with the
// popups that belong to them, and counting a document's annotations per
// group beforehand.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "zvcore/types.h"

namespace zv::remove_annotations {

// The groups to remove. None set removes nothing; the document is still
// saved anew.
struct RemoveAnnotationsOptions {
  bool comments = false;
  bool marks = false;
  bool stamps = false;
  bool links = false;
};

struct AnnotationGroupCounts {
  std::uint32_t comments = 0;
  std::uint32_t marks = 0;
  std::uint32_t stamps = 0;
  std::uint32_t links = 0;
  std::uint32_t widgets = 0;
  std::uint32_t popups = 0;
  std::uint32_t other = 0;
  std::uint32_t total = 0;

  bool operator==(const AnnotationGroupCounts&) const = default;
};

enum class AnnotationGroup : std::uint8_t {
  Comments = 0,
  Marks = 1,
  Stamps = 2,
  Links = 3,
  Popups = 4,
  Widgets = 5,
  Other = 6,
};

// The group of a /Subtype name (its bytes, without the slash).
AnnotationGroup annotation_group(std::string_view subtype);

// Each annotation object counts once, however often the pages list it.
Result<AnnotationGroupCounts> count_annotation_groups(std::span<const std::uint8_t> pdf);

Result<Bytes> remove_annotations(std::span<const std::uint8_t> pdf,
                                 const RemoveAnnotationsOptions& options);

}  // namespace zv::remove_annotations
