// The report's readers, for the tools that read the same entries.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "zvcore/doc.h"
#include "zvcore/tools/pdf_info.h"

namespace zv::pdf_info {

// One text entry of an information dictionary: a string, decoded and trimmed
// of white space; none for any other type or for blank text.
std::optional<std::string> info_text(PdfDocument& doc, QPDFObjectHandle dict, std::string_view key);

// Terminal form fields under one field node; depth counts from 0. Each field
// object is counted once, so shared or cyclic /Kids cannot multiply the walk.
std::uint32_t count_fields(PdfDocument& doc, QPDFObjectHandle node, std::uint32_t depth);
std::uint32_t count_fields(PdfDocument& doc, QPDFObjectHandle node, std::uint32_t depth,
                           std::set<ObjectRef>& visited);

}  // namespace zv::pdf_info
