// Read-only page services of the renderer: the characters of a page with
// their boxes, its links, a search on one page and the document outline.
// Every position is in page view coordinates: points from the top-left
// corner of the page as displayed (after its own rotation), y downward.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zvcore/pdfium/document.h"

namespace zv::pdfium {

inline constexpr std::size_t kMaxSearchHits = 10000;
inline constexpr std::size_t kMaxOutlineEntries = 10000;
inline constexpr std::uint32_t kMaxOutlineDepth = 32;

// A rectangle in page view coordinates.
struct PageRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const PageRect&) const = default;
};

// A rectangle in PDF page space (y upward).
struct PdfRect {
  float left = 0;
  float bottom = 0;
  float right = 0;
  float top = 0;
};

// The device rect_to_page maps through: one pixel is 1/32 point.
struct VirtualDevice {
  int width = 0;
  int height = 0;
};

struct PageChar {
  std::uint32_t code = 0;  // a Unicode scalar value
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  // Inserted by the renderer (line breaks); such characters have an empty box.
  bool generated = false;
  bool operator==(const PageChar&) const = default;
};

// The characters of one page in the renderer's order.
using PageText = std::vector<PageChar>;

struct LinkToPage {
  std::uint32_t index = 0;  // 0-based, below the document's page count
  // The height on that page the destination names (/XYZ with a top, /FitH,
  // /FitBH), in points from the top of the displayed page; none for a
  // destination that names no position.
  std::optional<float> top;
  bool operator==(const LinkToPage&) const = default;
};
struct LinkToUri {
  std::string uri;
  bool operator==(const LinkToUri&) const = default;
};
using LinkTarget = std::variant<LinkToPage, LinkToUri>;

struct PageLink {
  PageRect rect;
  LinkTarget target;
  bool operator==(const PageLink&) const = default;
};

// The rectangles covering one match, in the renderer's order (maybe none).
struct SearchHit {
  std::vector<PageRect> rects;
};

struct OutlineItem {
  std::string title;                  // empty when unreadable
  std::optional<std::uint32_t> page;  // 0-based
  std::vector<OutlineItem> children;
  std::optional<float> top;  // on page, as LinkToPage::top
};

// The page's virtual device: its displayed size in 1/32 points, rounded.
VirtualDevice virtual_device(const PdfiumPage& page);

// Maps a PDF rectangle onto the displayed page through the renderer's own
// page-to-device mapping; results are multiples of 1/32 point.
PageRect rect_to_page(const PdfiumPage& page, VirtualDevice device, PdfRect rect);

Result<PageText> page_text(const PdfiumDocument& doc, std::uint32_t page_index);
Result<std::vector<PageLink>> page_links(const PdfiumDocument& doc, std::uint32_t page_index);
// At most kMaxSearchHits hits; a query of only white space finds nothing.
Result<std::vector<SearchHit>> search_text(const PdfiumDocument& doc, std::uint32_t page_index,
                                           std::string_view query, bool match_case);
// The top-level outline entries; never fails.
std::vector<OutlineItem> outline(const PdfiumDocument& doc);
// One sibling chain of the outline at depth (top level 1), sharing the
// budget of entries with the whole tree.
// The pages destinations point into, loaded once per read.
using DestPages = std::map<std::uint32_t, std::optional<PdfiumPage>>;
std::vector<OutlineItem> outline_level(const PdfiumDocument& doc, FPDF_BOOKMARK first,
                                       std::uint32_t depth, std::size_t& budget,
                                       std::int32_t page_count, DestPages& pages);

}  // namespace zv::pdfium
