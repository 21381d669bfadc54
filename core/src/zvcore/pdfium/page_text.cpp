/*
 * Reads a page's characters, links and search hits, and the document's outline, into plain values.
 * Positions go through one conversion: FPDF_PageToDevice maps page space onto an integer grid of
 * 32 units per point, and dividing by 32 gives points from the top left of the displayed page.
 * Links and outline entries resolve their destinations through dest_top, which keeps target pages
 * in a DestPages map shared for one run. Each library call takes the process-wide lock separately,
 * so the lock is free between the steps of a walk.
 */
#include "zvcore/pdfium/page_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "zvcore/pdfium/library.h"
#include "zvcore/utf8.h"

namespace zv::pdfium {
namespace {

// Rounds to the nearest integer, saturated to int; NaN gives 0.
int round_saturated(double v) {
  // lround has no defined result for NaN or for values out of range, so those cases are settled
  // before it runs.
  if (std::isnan(v)) return 0;
  if (v >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(std::lround(v));
}

bool is_scalar_value(std::uint32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Code points above U+FFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
// bits 0x3D and lower ten bits 0x200 give D83D DE00.
std::u16string to_utf16(std::u32string_view text) {
  std::u16string out;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// UTF-16LE bytes without their terminator; unpaired surrogates become U+FFFD.
std::string utf16le_to_utf8(const std::vector<unsigned char>& bytes) {
  std::u16string units;
  // Units are built low byte first. An odd last byte is ignored, and the first zero unit ends the
  // text even if the buffer goes on.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (u == 0) break;
    units.push_back(u);
  }
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // The reverse of to_utf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra
      // increment skips the low half just used.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    utf8::append(out, c);
  }
  return out;
}

std::optional<std::uint32_t> page_in_range(int index, int page_count) {
  if (index < 0 || index >= page_count) return std::nullopt;
  return static_cast<std::uint32_t>(index);
}

// Turns a negative count into an empty run; without it the cast to size_t for reserve() would ask
// for a huge size.
int positive_count(int n) {
  return n < 0 ? 0 : n;
}

// The page a destination names, or -1.
int dest_page(const Api& fn, FPDF_DOCUMENT doc, FPDF_DEST dest) {
  return call(fn.FPDFDest_GetDestPageIndex, doc, dest);
}

// The page a destination points into, loaded on first use.
const PdfiumPage* dest_page_of(const PdfiumDocument& doc, std::uint32_t index, DestPages& pages) {
  // A failed load is stored as an empty entry, so further links to that page do not try again. The
  // returned pointer refers into the map and must not outlive it.
  auto found = pages.find(index);
  if (found == pages.end()) {
    auto loaded = load_page(doc, index);
    found = pages
                .emplace(index, loaded ? std::optional<PdfiumPage>(std::move(*loaded))
                                       : std::optional<PdfiumPage>())
                .first;
  }
  return found->second ? &*found->second : nullptr;
}

// The height a destination names on its page, in points from the top of the
// displayed page: the top of /XYZ, /FitH and /FitBH. None for the other
// kinds, a null top, or a page turned so that the height runs across it.
std::optional<float> dest_top(const Api& fn, const PdfiumDocument& doc, FPDF_DEST dest,
                              std::uint32_t index, DestPages& pages) {
  unsigned long count = 0;
  // FPDFDest_GetView writes up to four floats, so the array must not be smaller.
  float params[4] = {0, 0, 0, 0};
  const unsigned long view = call(fn.FPDFDest_GetView, dest, &count, params);
  std::optional<float> x;
  float y = 0;
  if (view == PDFDEST_VIEW_XYZ) {
    FPDF_BOOL has_x = 0, has_y = 0, has_zoom = 0;
    float px = 0, py = 0, zoom = 0;
    if (!call(fn.FPDFDest_GetLocationInPage, dest, &has_x, &has_y, &has_zoom, &px, &py, &zoom) ||
        !has_y) {
      return std::nullopt;
    }
    if (has_x) x = px;
    y = py;
  } else if ((view == PDFDEST_VIEW_FITH || view == PDFDEST_VIEW_FITBH) && count >= 1) {
    y = params[0];
  } else {
    return std::nullopt;
  }
  // Values come from the document and may be infinite or NaN; they are dropped before any page is
  // loaded or mapped.
  if (!std::isfinite(y) || (x && !std::isfinite(*x))) return std::nullopt;
  const PdfiumPage* page = dest_page_of(doc, index, pages);
  if (!page) return std::nullopt;
  const VirtualDevice device = virtual_device(*page);
  // Maps the point (px, y) on the target page and returns its distance from the top in points.
  auto height_of = [&](float px) -> std::optional<float> {
    int dx = 0, dy = 0;
    if (!call(fn.FPDF_PageToDevice, page->handle(), 0, 0, device.width, device.height, 0,
              static_cast<double>(px), static_cast<double>(y), &dx, &dy)) {
      return std::nullopt;
    }
    return static_cast<float>(dy) / 32.0f;
  };
  std::optional<float> top;
  if (x) {
    top = height_of(*x);
  } else {
    // Without a left the height only counts when it does not depend on it.
    const auto a = height_of(0);
    const auto b = height_of(1000);
    // On an upright page both probes give the same height. On a page turned by a quarter they lie
    // about 1000 points apart, and no height is reported.
    if (a && b && std::fabs(*a - *b) < 0.5f) top = a;
  }
  if (!top) return std::nullopt;
  const float bottom = static_cast<float>(device.height) / 32.0f;
  // A height outside the page is pulled to its edge: y = 900 on an upright page 792 points high
  // maps to -108 and becomes 0. The fmax keeps the upper bound from falling below the lower one,
  // which std::clamp requires.
  return std::clamp(*top, 0.0f, std::fmax(bottom, 0.0f));
}

std::optional<std::string> uri_of(const Api& fn, FPDF_DOCUMENT doc, FPDF_ACTION action) {
  // The first call, without a buffer, only asks for the length including the terminator; the
  // second fills a buffer of that size.
  const unsigned long length = call(fn.FPDFAction_GetURIPath, doc, action, nullptr, 0UL);
  if (length == 0) return std::nullopt;
  std::vector<char> buffer(length);
  if (call(fn.FPDFAction_GetURIPath, doc, action, static_cast<void*>(buffer.data()), length) == 0) {
    return std::nullopt;
  }
  // strnlen stops at the terminator but never reads past the buffer if there is none.
  std::string uri(buffer.data(), strnlen(buffer.data(), buffer.size()));
  if (uri.empty() || !utf8::is_valid(uri)) return std::nullopt;
  return uri;
}

LinkToPage to_page(const Api& fn, const PdfiumDocument& doc, FPDF_DEST dest, std::uint32_t index,
                   DestPages& pages) {
  return LinkToPage{index, dest_top(fn, doc, dest, index, pages)};
}

std::optional<LinkTarget> link_target(const Api& fn, const PdfiumDocument& document, FPDF_LINK link,
                                      int page_count, DestPages& pages) {
  const FPDF_DOCUMENT doc = document.handle();
  // A direct destination wins over an action. The action is consulted only when there is no
  // destination or its page index is negative.
  if (FPDF_DEST dest = call(fn.FPDFLink_GetDest, doc, link)) {
    const int index = dest_page(fn, doc, dest);
    if (index >= 0) {
      if (index < page_count) {
        return to_page(fn, document, dest, static_cast<std::uint32_t>(index), pages);
      }
      // A destination past the last page drops the link, action or not.
      return std::nullopt;
    }
  }
  FPDF_ACTION action = call(fn.FPDFLink_GetAction, link);
  if (!action) return std::nullopt;
  switch (call(fn.FPDFAction_GetType, action)) {
    case PDFACTION_GOTO: {
      FPDF_DEST dest = call(fn.FPDFAction_GetDest, doc, action);
      if (!dest) return std::nullopt;
      if (auto page = page_in_range(dest_page(fn, doc, dest), page_count)) {
        return to_page(fn, document, dest, *page, pages);
      }
      return std::nullopt;
    }
    case PDFACTION_URI:
      if (auto uri = uri_of(fn, doc, action)) return LinkToUri{std::move(*uri)};
      return std::nullopt;
    // Launch actions, links into other files and unsupported kinds yield no target, and page_links
    // then leaves the link out.
    default:
      return std::nullopt;
  }
}

// Closes a text page on every path.
struct TextPageHandle {
  FPDF_TEXTPAGE handle;
  ~TextPageHandle() {
    if (handle) call(api().FPDFText_ClosePage, handle);
  }
};

// Returns a raw handle that the caller owns; both callers put it into a TextPageHandle straight
// away.
Result<FPDF_TEXTPAGE> load_text_page(const PdfiumPage& page) {
  FPDF_TEXTPAGE text = call(api().FPDFText_LoadPage, page.handle());
  if (!text) {
    return fail(CoreError::parse("pdfium no pudo leer el texto: " +
                                 PdfiumFailure::of(PdfiumFailure::Kind::TextPage).text()));
  }
  return text;
}

}  // namespace

// The grid exists because FPDF_PageToDevice returns whole numbers: at 32 units per point a
// position is good to 1/32 point. A page of 612 by 792 points gives 19584 by 25344.
VirtualDevice virtual_device(const PdfiumPage& page) {
  const Api& fn = api();
  const double w = call(fn.FPDF_GetPageWidthF, page.handle());
  const double h = call(fn.FPDF_GetPageHeightF, page.handle());
  return {round_saturated(w * 32.0), round_saturated(h * 32.0)};
}

PageRect rect_to_page(const PdfiumPage& page, VirtualDevice device, PdfRect rect) {
  // The corners may come in either order, so they are sorted before mapping.
  const float left = std::fmin(rect.left, rect.right);
  const float right = std::fmax(rect.left, rect.right);
  const float bottom = std::fmin(rect.bottom, rect.top);
  const float top = std::fmax(rect.bottom, rect.top);
  const Api& fn = api();
  auto map = [&](float x, float y) {
    int dx = 0, dy = 0;
    if (!call(fn.FPDF_PageToDevice, page.handle(), 0, 0, device.width, device.height, 0,
              static_cast<double>(x), static_cast<double>(y), &dx, &dy)) {
      // A refused conversion counts as the point 0, 0, whatever the call may have left in dx and
      // dy.
      dx = 0, dy = 0;
    }
    return std::pair<float, float>(static_cast<float>(dx) / 32.0f, static_cast<float>(dy) / 32.0f);
  };
  const auto [ax, ay] = map(left, top);
  const auto [bx, by] = map(right, bottom);
  // Minimum and absolute difference are taken again because y flips and a turned page can swap the
  // corners. On an upright 612 by 792 page, left 72, bottom 700, right 172, top 720 maps to
  // corners (72, 72) and (172, 92), so x 72, y 72, width 100, height 20.
  return {std::fmin(ax, bx), std::fmin(ay, by), std::fabs(ax - bx), std::fabs(ay - by)};
}

Result<PageText> page_text(const PdfiumDocument& doc, std::uint32_t page_index) {
  auto page = load_page(doc, page_index);
  if (!page) return fail(std::move(page.error()));
  const VirtualDevice device = virtual_device(*page);
  auto loaded = load_text_page(*page);
  if (!loaded) return fail(std::move(loaded.error()));
  // Declared after page and so destroyed first: the text page is closed while its page still
  // exists.
  TextPageHandle text{*loaded};
  const Api& fn = api();
  const int n = positive_count(call(fn.FPDFText_CountChars, text.handle));
  PageText chars;
  chars.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    PageChar c;
    c.generated = call(fn.FPDFText_IsGenerated, text.handle, i) == 1;
    // Generated characters are ones the library inserted, such as spaces between words, so no box
    // is asked for. They still get an entry, which keeps positions in the result equal to the
    // library's character indices.
    if (!c.generated) {
      FS_RECTF box{};
      if (call(fn.FPDFText_GetLooseCharBox, text.handle, i, &box)) {
        // FS_RECTF stores top before bottom, while the braces here pass bottom before top.
        const PageRect r = rect_to_page(*page, device, {box.left, box.bottom, box.right, box.top});
        c.x = r.x, c.y = r.y, c.width = r.width, c.height = r.height;
      }
    }
    const std::uint32_t code = call(fn.FPDFText_GetUnicode, text.handle, i);
    // A code that is no Unicode scalar value, such as a lone surrogate, is replaced rather than
    // skipped, again to keep the indices aligned.
    c.code = is_scalar_value(code) ? code : 0xFFFD;
    chars.push_back(c);
  }
  return chars;
}

Result<std::vector<PageLink>> page_links(const PdfiumDocument& doc, std::uint32_t page_index) {
  auto page = load_page(doc, page_index);
  if (!page) return fail(std::move(page.error()));
  const VirtualDevice device = virtual_device(*page);
  const Api& fn = api();
  const int n = positive_count(call(fn.FPDF_GetPageCount, doc.handle()));
  std::vector<PageLink> links;
  // Shared by all links of this page, so a target page that many links name is loaded once.
  DestPages pages;
  int position = 0;
  FPDF_LINK link = nullptr;
  while (true) {
    const int before = position;
    if (!call(fn.FPDFLink_Enumerate, page->handle(), &position, &link)) break;
    if (position <= before) break;  // a walk that does not advance would never end
    FS_RECTF r{};
    // Skipping a link here cannot stall the walk, since position has already moved on.
    if (!call(fn.FPDFLink_GetAnnotRect, link, &r)) continue;
    auto target = link_target(fn, doc, link, n, pages);
    if (!target) continue;
    links.push_back(
        {rect_to_page(*page, device, {r.left, r.bottom, r.right, r.top}), std::move(*target)});
  }
  return links;
}

Result<std::vector<SearchHit>> search_text(const PdfiumDocument& doc, std::uint32_t page_index,
                                           std::string_view query, bool match_case) {
  const std::u32string code_points = utf8::decode(query);
  // An empty query leaves this true as well, so empty and all-space queries return no hits before
  // the page is even loaded.
  bool blank = true;
  for (char32_t c : code_points) blank = blank && is_white_space(c);
  if (blank) return std::vector<SearchHit>{};

  auto page = load_page(doc, page_index);
  if (!page) return fail(std::move(page.error()));
  const VirtualDevice device = virtual_device(*page);
  auto loaded = load_text_page(*page);
  if (!loaded) return fail(std::move(loaded.error()));
  TextPageHandle text{*loaded};
  const Api& fn = api();

  // c_str() supplies the terminator the search call relies on; a NUL inside the query therefore
  // ends the search text there.
  const std::u16string wide = to_utf16(code_points);
  FPDF_SCHHANDLE search =
      call(fn.FPDFText_FindStart, text.handle, reinterpret_cast<FPDF_WIDESTRING>(wide.c_str()),
           static_cast<unsigned long>(match_case ? FPDF_MATCHCASE : 0), 0);
  if (!search) {
    return fail(CoreError::invalid_argument("búsqueda no válida: " +
                                            PdfiumFailure::of(PdfiumFailure::Kind::Search).text()));
  }
  std::vector<SearchHit> hits;
  // The limit is tested first, so no further match is looked for once it is reached.
  while (hits.size() < kMaxSearchHits && call(fn.FPDFText_FindNext, search)) {
    const int start = call(fn.FPDFText_GetSchResultIndex, search);
    const int count = call(fn.FPDFText_GetSchCount, search);
    // FPDFText_CountRects prepares the rectangles that FPDFText_GetRect then reads by index, so it
    // must come first for each hit. A match running over a line break has several.
    const int rects = call(fn.FPDFText_CountRects, text.handle, start, count);
    SearchHit hit;
    for (int j = 0; j < rects; ++j) {
      double left = 0, top = 0, right = 0, bottom = 0;
      if (!call(fn.FPDFText_GetRect, text.handle, j, &left, &top, &right, &bottom)) break;
      hit.rects.push_back(rect_to_page(*page, device,
                                       {static_cast<float>(left), static_cast<float>(bottom),
                                        static_cast<float>(right), static_cast<float>(top)}));
    }
    hits.push_back(std::move(hit));
  }
  // The search is closed before text goes out of scope and closes the text page it runs on.
  call(fn.FPDFText_FindClose, search);
  return hits;
}

// Siblings are walked in the loop and children by recursion. The budget is one counter shared by
// reference across all levels, so it caps the whole tree and, with the depth limit, also ends a
// bookmark chain that loops back on itself. With a budget of 3 and entries A (children A1, A2) and
// B, the result keeps A, A1 and A2 and drops B.
std::vector<OutlineItem> outline_level(const PdfiumDocument& doc, FPDF_BOOKMARK first,
                                       std::uint32_t depth, std::size_t& budget,
                                       std::int32_t page_count, DestPages& pages) {
  const Api& fn = api();
  const FPDF_DOCUMENT d = doc.handle();
  std::vector<OutlineItem> items;
  for (FPDF_BOOKMARK b = first; b && budget > 0;) {
    --budget;
    OutlineItem item;

    FPDF_DEST dest = call(fn.FPDFBookmark_GetDest, d, b);
    int index = dest ? dest_page(fn, d, dest) : -1;
    if (!dest || index == -1) {
      // Cleared so that a destination without a page is not used for the height below when the
      // action offers none either.
      dest = nullptr;
      FPDF_ACTION action = call(fn.FPDFBookmark_GetAction, b);
      if (action && call(fn.FPDFAction_GetType, action) == PDFACTION_GOTO) {
        if (FPDF_DEST target = call(fn.FPDFAction_GetDest, d, action)) {
          index = dest_page(fn, d, target);
          dest = target;
        }
      }
    }
    item.page = page_in_range(index, page_count);
    if (item.page && dest) item.top = dest_top(fn, doc, dest, *item.page, pages);

    // Children first: within the budget, entries earlier in depth-first
    // order are the ones kept.
    if (depth < kMaxOutlineDepth) {
      if (FPDF_BOOKMARK child = call(fn.FPDFBookmark_GetFirstChild, d, b)) {
        item.children = outline_level(doc, child, depth + 1, budget, page_count, pages);
      }
    }

    const unsigned long length = call(fn.FPDFBookmark_GetTitle, b, nullptr, 0UL);
    // The length includes the two-byte terminator, so 2 means an empty title.
    if (length > 2) {
      std::vector<unsigned char> title(length);
      if (call(fn.FPDFBookmark_GetTitle, b, static_cast<void*>(title.data()), length) > 0) {
        item.title = utf16le_to_utf8(title);
      }
    }
    items.push_back(std::move(item));
    // Spares the lookup of a sibling that could not be kept.
    if (budget == 0) break;
    b = call(fn.FPDFBookmark_GetNextSibling, d, b);
  }
  return items;
}

std::vector<OutlineItem> outline(const PdfiumDocument& doc) {
  const Api& fn = api();
  std::size_t budget = kMaxOutlineEntries;
  const int n = positive_count(call(fn.FPDF_GetPageCount, doc.handle()));
  // A null bookmark asks for the first top-level entry.
  FPDF_BOOKMARK first = call(fn.FPDFBookmark_GetFirstChild, doc.handle(), FPDF_BOOKMARK{nullptr});
  if (!first) return {};
  DestPages pages;
  // Depth starts at 1 for the top level, so kMaxOutlineDepth is the number of levels kept, this
  // one included.
  return outline_level(doc, first, 1, budget, n, pages);
}

}  // namespace zv::pdfium
