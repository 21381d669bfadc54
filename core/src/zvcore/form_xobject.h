// Form XObjects: wrapping pages into Form XObjects, importing pages of
// another document, and drawing Form XObjects on pages. The page tools
// scale, n-up and overlay and the flattening code are built on this.
//
// Nothing here saves: every function changes one in-memory document. A
// failure may leave that document partly changed; callers drop it then.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zvcore/doc.h"

namespace zv {

// A page's geometry as the Form XObject tools see it. Unlike PageGeometry,
// a media box used as the visible box keeps its corners as stored, so a
// reversed media box gives a negative width or height.
struct PageFrame {
  std::array<float, 4> media_box{0, 0, 595, 842};
  std::array<float, 2> visible_lower_left{0, 0};
  std::array<float, 2> visible_upper_right{595, 842};
  std::int32_t rotation = 0;  // 0, 90, 180 or 270
  float displayed_width = 595;
  float displayed_height = 842;
};

// A page wrapped into a Form XObject: the new object and its size in its own
// upright coordinates.
struct PageXObject {
  ObjectRef xobject;
  float width = 0;
  float height = 0;
};

// Drawing an XObject with the matrix sx 0 0 sy tx ty.
struct Placement {
  float tx = 0;
  float ty = 0;
  float sx = 1;
  float sy = 1;
};

namespace form_xobject {

// x0, y0, x1, y1.
using Box = std::array<float, 4>;

PageFrame page_frame(PdfDocument& doc, ObjectRef page);

// Wraps the page's content into a new Form XObject of doc. box defaults to
// the visible box; honour_rotation undoes the page's /Rotate inside the
// XObject so that it stands upright. A page without content streams gives
// no XObject.
Result<std::optional<PageXObject>> page_as_xobject(PdfDocument& doc, ObjectRef page,
                                                   std::optional<Box> box, bool honour_rotation);

// The same for the visible box, with the normal appearance of every
// annotation that is visible and printable (not Hidden, not NoView, Print
// set; no Popup, no Link) drawn over the content at its /Rect, as
// appearance_to_xobject maps it. For tools that keep the drawing of a page
// but not its annotations. A page with such annotations but no content still
// gives an XObject.
Result<std::optional<PageXObject>> page_as_xobject_with_annotations(PdfDocument& doc,
                                                                    ObjectRef page,
                                                                    bool honour_rotation);

// Wraps the given 1-based pages of other into Form XObjects of base, in the
// order given; their resources are copied into base. other is not changed,
// but base's copies read their stream data from it: keep other alive until
// base has been saved.
Result<std::vector<std::optional<PageXObject>>> import_pages_as_xobjects(
    PdfDocument& base, PdfDocument& other, std::span<const std::uint32_t> page_numbers,
    std::optional<Box> box, bool honour_rotation);

// q, [name gs], sx 0 0 sy tx ty cm, name Do, Q.
std::vector<doc::Operation> placement_operations(std::string_view xobject_name,
                                                 const Placement& placement,
                                                 std::optional<std::string_view> gstate_name);

// Registers xobject under name in the page's resources (an entry of the same
// name is replaced) and draws it over the page's content.
Status place_xobject(PdfDocument& doc, ObjectRef page, ObjectRef xobject, std::string_view name,
                     const Placement& placement, std::optional<std::string_view> gstate_name);
// The same, drawn before the page's own content, which paints over it.
Status place_xobject_behind(PdfDocument& doc, ObjectRef page, ObjectRef xobject,
                            std::string_view name, const Placement& placement,
                            std::optional<std::string_view> gstate_name);

// Inserts the encoded operations as a new first content stream of the page.
Status prepend_page_content(PdfDocument& doc, ObjectRef page, std::span<const doc::Operation> ops);

// Draws an appearance stream over the page so that its transformed bounding
// box fills rect, given as lower-left x, lower-left y, width, height.
Status appearance_to_xobject(PdfDocument& doc, ObjectRef page, ObjectRef appearance,
                             std::string_view name, const std::array<float, 4>& rect);

// Exactly n numbers from the array under key, or none.
std::optional<std::vector<float>> number_array(PdfDocument& doc, QPDFObjectHandle dict,
                                               std::string_view key, std::size_t n);

}  // namespace form_xobject
}  // namespace zv
