// The PDF information report: what a document says about itself and what it
// holds, read without changing anything.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <span>

#include "zvcore/types.h"

namespace zv {

struct PdfInfoPage {
  std::uint32_t number = 0;  // 1-based
  float width = 0;           // media box, points, to the nearest hundredth
  float height = 0;
  std::int64_t rotation = 0;  // /Rotate in force, as stored; 0 when none
};

struct PdfInfoReport {
  std::string version;  // from the file header, or "unknown"
  std::uint64_t file_size = 0;
  std::uint32_t page_count = 0;
  std::vector<PdfInfoPage> pages;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::optional<std::string> keywords;
  std::optional<std::string> creator;
  std::optional<std::string> producer;
  std::optional<std::string> created;   // ISO 8601
  std::optional<std::string> modified;  // ISO 8601
  bool has_xmp = false;
  bool encrypted = false;
  std::uint32_t form_fields = 0;
  std::uint32_t annotations = 0;
  std::vector<std::string> attachments;  // in name-tree order
  bool has_javascript = false;
  bool has_open_action = false;
};

namespace pdf_info {

// Only a load failure fails; broken structure leaves fields empty or zero.
// A protected file whose password is not known is reported too, from the
// structure it keeps in clear: its texts and attachment names stay empty.
Result<PdfInfoReport> pdf_info(std::span<const std::uint8_t> pdf);

// A PDF date (D:YYYYMMDDHHmmSSOHH'mm') as ISO 8601 text; text that does not
// start with a four-digit year is returned unchanged.
std::string pdf_date_to_iso(std::string_view text);

}  // namespace pdf_info
}  // namespace zv
