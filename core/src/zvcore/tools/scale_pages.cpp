/*
 * Resizes the pages of a PDF to one target size and reports the sizes a PDF has. Both jobs measure
 * pages as displayed, through page_frame, and compare short side with short side and long with
 * long, so orientation does not count as a difference. Scaling resolves the target to two numbers,
 * returns the input bytes when the pages already match, and otherwise wraps the old pages as form
 * XObjects and places them on the pages of a new page tree. The wrapping has to come before the
 * new tree is built, and the tree must be finished before the document is saved.
 */
#include "zvcore/tools/scale_pages.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "zvcore/assembly/number_text.h"
#include "zvcore/assembly/page_tree.h"
#include "zvcore/doc.h"
#include "zvcore/form_xobject.h"

namespace zv::scale_pages {
namespace {

struct NamedPageSize {
  const char* name;
  float width;
  float height;
};

// Points, in portrait order: size_name compares the first number with a page's short side, so a
// landscape entry would never match.
constexpr std::array<NamedPageSize, 6> kNamedSizes{{
    {"a3", 841.89f, 1190.55f},
    {"a4", 595.28f, 841.89f},
    {"a5", 419.53f, 595.28f},
    {"letter", 612.0f, 792.0f},
    {"legal", 612.0f, 1008.0f},
    {"tabloid", 792.0f, 1224.0f},
}};

// The matcher tries the common sizes first.
constexpr std::array<const char*, 6> kMatchOrder{"a4", "letter", "legal", "a3", "a5", "tabloid"};

// Used only in the error text; a size added to kNamedSizes has to be added here by hand, and to
// kMatchOrder to be recognised.
constexpr const char* kValidNames = "a4, letter, legal, a3, a5, tabloid";

float round2(float v) {
  return std::round(v * 100.0f) / 100.0f;
}

Result<std::pair<float, float>> target_size(const ScaleTarget& target, const PageFrame& first) {
  float w = 0, h = 0;
  if (const auto* named = std::get_if<ScaleTarget::Named>(&target.kind)) {
    auto size = named_size(named->name);
    if (!size) {
      return fail(CoreError::invalid_argument("tamaño de página desconocido: " + named->name +
                                              " (válidos: " + kValidNames + ")"));
    }
    // Table sizes are positive constants, so they skip the check below.
    return *size;
  }
  if (const auto* custom = std::get_if<ScaleTarget::Custom>(&target.kind)) {
    w = custom->width;
    h = custom->height;
  } else {
    w = first.displayed_width;
    h = first.displayed_height;
  }
  // Also for the first page's size: a degenerate or reversed first page must
  // not become a MediaBox that no viewer can show.
  if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0)) {
    return fail(
        CoreError::invalid_argument("tamaño de página inválido: " + assembly::number_text(w) +
                                    " x " + assembly::number_text(h) + " puntos"));
  }
  return std::pair{w, h};
}

}  // namespace

std::optional<std::pair<float, float>> named_size(std::string_view name) {
  for (const auto& s : kNamedSizes) {
    if (name == s.name) return std::pair{s.width, s.height};
  }
  return std::nullopt;
}

std::optional<std::string> size_name(float width, float height) {
  const float short_side = std::min(width, height);
  const float long_side = std::max(width, height);
  for (const char* name : kMatchOrder) {
    // Dereferenced without a test, so each name in kMatchOrder must exist in kNamedSizes.
    const auto size = *named_size(name);
    if (std::fabs(short_side - size.first) <= 2.0f && std::fabs(long_side - size.second) <= 2.0f) {
      return std::string(name);
    }
  }
  return std::nullopt;
}

Result<PageSizeSummary> summarize_page_sizes(std::span<const std::uint8_t> pdf) {
  auto doc = doc::load_document(pdf);
  if (!doc) return fail(doc.error());
  auto pages = doc::get_pages_or_err(*doc);
  if (!pages) return fail(pages.error());
  PageSizeSummary summary;
  for (std::size_t i = 0; i < pages->size(); ++i) {
    const PageFrame frame = form_xobject::page_frame(*doc, (*pages)[i]);
    PageSizeEntry entry;
    entry.page_number = static_cast<std::uint32_t>(i + 1);
    entry.width = round2(frame.displayed_width);
    entry.height = round2(frame.displayed_height);
    entry.rotation = frame.rotation;
    entry.size_name = size_name(entry.width, entry.height);
    entry.landscape = entry.width > entry.height;
    summary.pages.push_back(std::move(entry));
  }
  // front() needs at least one page in the list.
  const auto& first = summary.pages.front();
  const float first_short = std::min(first.width, first.height);
  const float first_long = std::max(first.width, first.height);
  for (const auto& entry : summary.pages) {
    // Sorted sides make 595 x 842 and 842 x 595 equal, so a document that only mixes orientations
    // does not set the flag.
    if (std::fabs(std::min(entry.width, entry.height) - first_short) > 1.0f ||
        std::fabs(std::max(entry.width, entry.height) - first_long) > 1.0f) {
      summary.sizes_differ = true;
      break;
    }
  }
  return summary;
}

namespace {

Result<Bytes> build_scaled(std::span<const std::uint8_t> pdf, const ScaleTarget& target,
                           bool stretch) {
  auto doc = doc::load_document(pdf);
  if (!doc) return fail(doc.error());
  auto pages = doc::get_pages_or_err(*doc);
  if (!pages) return fail(pages.error());
  std::vector<PageFrame> frames;
  frames.reserve(pages->size());
  for (ObjectRef page : *pages) frames.push_back(form_xobject::page_frame(*doc, page));

  auto size = target_size(target, frames.front());
  if (!size) return fail(size.error());
  const float tshort = std::min(size->first, size->second);
  const float tlong = std::max(size->first, size->second);

  // Half a point absorbs rounded page boxes: 595 x 842 passes as a4 (off by 0.28 and 0.11), and so
  // does 842 x 595. A single page outside the tolerance sends the whole document through the
  // rebuild.
  const bool already = std::all_of(frames.begin(), frames.end(), [&](const PageFrame& f) {
    const float s = std::min(f.displayed_width, f.displayed_height);
    const float l = std::max(f.displayed_width, f.displayed_height);
    return std::fabs(s - tshort) <= 0.5f && std::fabs(l - tlong) <= 0.5f;
  });
  if (already) return Bytes(pdf.begin(), pdf.end());

  auto xobjects = assembly::wrap_pages_upright(*doc, *pages);
  if (!xobjects) return fail(xobjects.error());

  assembly::NewPageTree tree(*doc);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The target's own orientation is dropped here: each page keeps its own, and a square page
    // gets the portrait form.
    const bool landscape = frames[i].displayed_width > frames[i].displayed_height;
    const float W = landscape ? tlong : tshort;
    const float H = landscape ? tshort : tlong;
    auto page = tree.add_page(W, H);
    if (!page) return fail(page.error());
    // Without an XObject the page just added stays blank, which keeps the page count and order.
    if (!(*xobjects)[i]) continue;
    const float w = (*xobjects)[i]->width;
    const float h = (*xobjects)[i]->height;
    Placement p;
    // Guards the divisions; for an unusable size the placement keeps its defaults.
    if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0) {
      const float rx = W / w;
      const float ry = H / h;
      // Letter onto a4: rx = 595.28 / 612 = 0.973 and ry = 841.89 / 792 = 1.063. Fitting takes
      // 0.973 for both, so the height becomes 770.36 and about 35.8 points stay free above and
      // below. Stretching uses both ratios and leaves no margin.
      p.sx = stretch ? rx : std::min(rx, ry);
      p.sy = stretch ? ry : std::min(rx, ry);
      p.tx = (W - w * p.sx) / 2;
      p.ty = (H - h * p.sy) / 2;
    }
    auto placed = form_xobject::place_xobject(*doc, *page, (*xobjects)[i]->xobject, "QuilletScaled",
                                              p, std::nullopt);
    if (!placed) return fail(placed.error());
  }
  if (auto st = tree.finish(); !st) return fail(st.error());
  return doc::save_document(*doc);
}

}  // namespace

// qpdf throws where it cannot number a new object (a file that already uses
// the highest object number); that is the file's fault, told as an error.
Result<Bytes> scale_pages(std::span<const std::uint8_t> pdf, const ScaleTarget& target,
                          bool stretch) {
  try {
    return build_scaled(pdf, target, stretch);
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
}

}  // namespace zv::scale_pages
