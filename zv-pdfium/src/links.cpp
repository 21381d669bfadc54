// Links, actions, destinations and the outline of the stand-in. The handles
// are owned by the document and stay valid until it closes; a page's links
// are read once.
#include <cmath>
#include <cstring>

#include "standin.h"

namespace zvp {

namespace {

// The destination a named one stands for; the destination itself otherwise.
const PopplerDest* resolve(Document& doc, const PopplerDest* dest) {
  // A null or already explicit destination comes back as it is, so callers still have to check the
  // result for null.
  if (!dest || dest->type != POPPLER_DEST_NAMED) return dest;
  // poppler's own lookup ignores the name tree when the catalog also has a
  // /Dests dictionary; its tree of all names holds both, the name tree's
  // entries winning as in PDFium.
  if (!dest->named_dest) return nullptr;
  // The tree is built on the first named lookup and kept in the document. The destination returned
  // below still belongs to the tree, so it must not be freed by the caller and the tree has to
  // outlive its use.
  if (!doc.named_dests) doc.named_dests = poppler_document_create_dests_tree(doc.doc);
  if (!doc.named_dests) return nullptr;
  dest = static_cast<const PopplerDest*>(g_tree_lookup(doc.named_dests, dest->named_dest));
  // A name whose entry is itself only a name counts as not found. Nothing is followed further, so
  // names pointing at each other cannot cause a loop.
  if (!dest || dest->type == POPPLER_DEST_NAMED) return nullptr;
  return dest;
}

// Fills in the view of a destination on page `index`. poppler gives left
// and top from the corner of the page's crop box; they are put back into
// PDF page space.
void read_view(Document& doc, const PopplerDest& src, int index, Dest& dest) {
  // With no page (index -1) the offsets stay zero and poppler's numbers pass through unshifted.
  double crop_x = 0, crop_y = 0;
  if (PopplerPage* page = index >= 0 ? poppler_document_get_page(doc.doc, index) : nullptr) {
    PopplerRectangle crop{};
    poppler_page_get_crop_box(page, &crop);
    // The smaller coordinate is the lower-left corner whichever way round the box was given. With
    // a crop box starting at x = 10, a poppler left of 5 becomes 15 in page space.
    crop_x = std::fmin(crop.x1, crop.x2);
    crop_y = std::fmin(crop.y1, crop.y2);
    g_object_unref(page);
  }
  const auto left = static_cast<float>(src.left + crop_x);
  const auto top = static_cast<float>(src.top + crop_y);
  switch (src.type) {
    case POPPLER_DEST_XYZ:
      dest.view = PDFDEST_VIEW_XYZ;
      // An XYZ view gets three parameters even when some are not given; those hold 0 and their
      // has_ flag is false. FPDFDest_GetLocationInPage indexes all three without checking the
      // size, so the count must stay at three.
      dest.has_x = src.change_left != 0;
      dest.has_y = src.change_top != 0;
      dest.has_zoom = src.change_zoom != 0;
      dest.params = {dest.has_x ? left : 0.0f, dest.has_y ? top : 0.0f,
                     dest.has_zoom ? static_cast<float>(src.zoom) : 0.0f};
      break;
    case POPPLER_DEST_FIT:
      dest.view = PDFDEST_VIEW_FIT;
      break;
    case POPPLER_DEST_FITB:
      dest.view = PDFDEST_VIEW_FITB;
      break;
    case POPPLER_DEST_FITH:
    case POPPLER_DEST_FITBH:
      dest.view = src.type == POPPLER_DEST_FITH ? PDFDEST_VIEW_FITH : PDFDEST_VIEW_FITBH;
      // When no top is given the list is left alone, because a stored 0 would read as a real
      // position.
      if (src.change_top) dest.params = {top};
      break;
    case POPPLER_DEST_FITV:
    case POPPLER_DEST_FITBV:
      dest.view = src.type == POPPLER_DEST_FITV ? PDFDEST_VIEW_FITV : PDFDEST_VIEW_FITBV;
      if (src.change_left) dest.params = {left};
      break;
    case POPPLER_DEST_FITR:
      // poppler moves the rectangle's other corner by mixed-up offsets; its
      // parameters are left out rather than given wrong.
      dest.view = PDFDEST_VIEW_FITR;
      break;
    default:
      break;
  }
}

}  // namespace

// Gives the zero-based page index: poppler's page 3 becomes 2. A name that does not resolve and a
// page poppler could not find both give -1.
int dest_page_index(Document& doc, const PopplerDest* dest) {
  dest = resolve(doc, dest);
  if (!dest) return -1;
  // poppler counts pages from 1 and gives 0 for a page it could not find.
  return dest->page_num >= 1 ? dest->page_num - 1 : -1;
}

namespace {

// Turns one of poppler's actions into the action (and destination) handles
// of the document.
void read_action(Document& doc, const PopplerAction* a, Dest*& dest, Action*& action) {
  // Both results are cleared first, so a link or bookmark without an action ends up with null
  // handles.
  dest = nullptr;
  action = nullptr;
  if (!a || a->type == POPPLER_ACTION_NONE) return;
  action = doc.new_action();
  switch (a->type) {
    case POPPLER_ACTION_GOTO_DEST:
      // poppler reads a link's /Dest as a go-to action; both lead to the
      // same destination.
      dest = doc.new_dest();
      // The destination handle is made even if the name cannot be resolved: its page index is then
      // -1 and read_view is skipped. The index must be set before read_view, which needs it to
      // find the crop box.
      dest->page_index = dest_page_index(doc, a->goto_dest.dest);
      if (const PopplerDest* resolved = resolve(doc, a->goto_dest.dest)) {
        read_view(doc, *resolved, dest->page_index, *dest);
      }
      action->type = PDFACTION_GOTO;
      action->dest = dest;
      break;
    case POPPLER_ACTION_URI:
      action->type = PDFACTION_URI;
      // The text is stored in the document's own action, because both callers free poppler's
      // action once this returns. A missing URI becomes an empty string, and the type still says
      // URI.
      action->uri = a->uri.uri ? a->uri.uri : "";
      break;
    case POPPLER_ACTION_GOTO_REMOTE:
      action->type = PDFACTION_REMOTEGOTO;
      break;
    case POPPLER_ACTION_LAUNCH:
      action->type = PDFACTION_LAUNCH;
      break;
    default:
      action->type = PDFACTION_UNSUPPORTED;
      break;
  }
}

// Reads the links on the first call for a page index and returns the stored list afterwards. Link
// handles are the addresses of its elements, so the vector must not grow or be reordered once it
// has been returned.
std::vector<Link>& page_links(Page& page) {
  Document& doc = *page.doc;
  auto found = doc.links.find(page.index);
  if (found != doc.links.end()) return found->second;
  // The entry is created before anything is read, so a page without links, or without a stored
  // page, is also remembered and not looked at again.
  std::vector<Link>& links = doc.links[page.index];
  if (!page.stored) return links;
  GList* mapping = poppler_page_get_link_mapping(page.stored);
  // poppler lists the links in reverse /Annots order.
  for (GList* it = g_list_last(mapping); it; it = it->prev) {
    const auto* m = static_cast<const PopplerLinkMapping*>(it->data);
    Link link;
    // The area is in the displayed page with a bottom-left origin.
    double xa = 0, ya = 0, xb = 0, yb = 0;
    // Subtracting from the height turns the bottom-left origin into the top-left one used for
    // displayed positions: on a page 800 high, y = 100 becomes 700.
    page.display_to_pdf(m->area.x1, page.height - m->area.y1, xa, ya);
    page.display_to_pdf(m->area.x2, page.height - m->area.y2, xb, yb);
    // A rotated page can swap the corners, so they are sorted again after the mapping. The order
    // is left, top, right, bottom, with top the larger y.
    link.rect =
        FS_RECTF{static_cast<float>(std::fmin(xa, xb)), static_cast<float>(std::fmax(ya, yb)),
                 static_cast<float>(std::fmax(xa, xb)), static_cast<float>(std::fmin(ya, yb))};
    read_action(doc, m->action, link.dest, link.action);
    links.push_back(link);
  }
  // This frees the actions along with the areas, so whatever a Link needs has to be taken over
  // before this point.
  poppler_page_free_link_mapping(mapping);
  return links;
}

// Takes over the iterator, which stays in the bookmark for later child and sibling lookups; the
// caller must not free it. The address returned becomes the handle, so growing doc.bookmarks must
// not move its elements.
Bookmark* new_bookmark(Document& doc, PopplerIndexIter* iter) {
  Bookmark& b = doc.bookmarks.emplace_back();
  b.doc = &doc;
  b.iter = iter;
  PopplerAction* a = poppler_index_iter_get_action(iter);
  if (a) {
    if (a->any.title) {
      glong n = 0;
      // n receives the length in 16-bit units without the terminator. If the conversion fails the
      // result is null and the title stays empty; g_free accepts null.
      gunichar2* t = g_utf8_to_utf16(a->any.title, -1, nullptr, &n, nullptr);
      if (t) b.title.assign(reinterpret_cast<const char16_t*>(t), static_cast<std::size_t>(n));
      g_free(t);
    }
    read_action(doc, a, b.dest, b.action);
    poppler_action_free(a);
  }
  return &b;
}

}  // namespace
}  // namespace zvp

using namespace zvp;

// start_pos is the caller's cursor, starting at 0 and moved on by one with each link found. On a
// page with two links the first two calls return 1 and the third returns 0, leaving the cursor at
// 2.
ZVP_EXPORT FPDF_BOOL FPDFLink_Enumerate(FPDF_PAGE page, int* start_pos, FPDF_LINK* link_annot) {
  Page* p = from(page);
  if (!p || !start_pos || !link_annot) return 0;
  std::vector<Link>& links = page_links(*p);
  if (*start_pos < 0 || static_cast<std::size_t>(*start_pos) >= links.size()) return 0;
  *link_annot = reinterpret_cast<FPDF_LINK>(&links[static_cast<std::size_t>(*start_pos)]);
  ++*start_pos;
  return 1;
}

ZVP_EXPORT FPDF_BOOL FPDFLink_GetAnnotRect(FPDF_LINK link_annot, FS_RECTF* rect) {
  Link* l = from(link_annot);
  if (!l || !rect) return 0;
  *rect = l->rect;
  return 1;
}

// The result is null unless the link has a go-to action, the one case in which read_action makes a
// destination.
ZVP_EXPORT FPDF_DEST FPDFLink_GetDest(FPDF_DOCUMENT, FPDF_LINK link) {
  Link* l = from(link);
  return l ? reinterpret_cast<FPDF_DEST>(l->dest) : nullptr;
}

ZVP_EXPORT FPDF_ACTION FPDFLink_GetAction(FPDF_LINK link) {
  Link* l = from(link);
  return l ? reinterpret_cast<FPDF_ACTION>(l->action) : nullptr;
}

ZVP_EXPORT unsigned long FPDFAction_GetType(FPDF_ACTION action) {
  Action* a = from(action);
  return a ? a->type : PDFACTION_UNSUPPORTED;
}

ZVP_EXPORT FPDF_DEST FPDFAction_GetDest(FPDF_DOCUMENT, FPDF_ACTION action) {
  Action* a = from(action);
  return a && a->type == PDFACTION_GOTO ? reinterpret_cast<FPDF_DEST>(a->dest) : nullptr;
}

ZVP_EXPORT unsigned long FPDFAction_GetURIPath(FPDF_DOCUMENT, FPDF_ACTION action, void* buffer,
                                               unsigned long buflen) {
  Action* a = from(action);
  if (!a || a->type != PDFACTION_URI) return 0;
  // The size includes the terminating zero: a URI of 20 bytes gives 21. It is returned even when
  // the buffer is null or too small, and then nothing is written, so a caller can ask for the size
  // first.
  const unsigned long needed = static_cast<unsigned long>(a->uri.size()) + 1;
  if (buffer && buflen >= needed) std::memcpy(buffer, a->uri.c_str(), needed);
  return needed;
}

ZVP_EXPORT int FPDFDest_GetDestPageIndex(FPDF_DOCUMENT, FPDF_DEST dest) {
  Dest* d = from(dest);
  return d ? d->page_index : -1;
}

ZVP_EXPORT unsigned long FPDFDest_GetView(FPDF_DEST dest, unsigned long* num_params,
                                          float* params) {
  Dest* d = from(dest);
  // The count is cleared before the other checks, so a failed call does not leave an old number
  // behind.
  if (num_params) *num_params = 0;
  if (!d || !num_params || !params) return PDFDEST_VIEW_UNKNOWN_MODE;
  *num_params = static_cast<unsigned long>(d->params.size());
  // No array size is passed in; the caller's array needs room for three floats, the most read_view
  // stores.
  for (std::size_t i = 0; i < d->params.size(); ++i) params[i] = d->params[i];
  return d->view;
}

ZVP_EXPORT FPDF_BOOL FPDFDest_GetLocationInPage(FPDF_DEST dest, FPDF_BOOL* has_x, FPDF_BOOL* has_y,
                                                FPDF_BOOL* has_zoom, float* x, float* y,
                                                float* zoom) {
  Dest* d = from(dest);
  // Only an XYZ view is sure to hold the three parameters read below.
  if (!d || d->view != PDFDEST_VIEW_XYZ || !has_x || !has_y || !has_zoom || !x || !y || !zoom) {
    return 0;
  }
  *has_x = d->has_x, *has_y = d->has_y, *has_zoom = d->has_zoom;
  *x = d->params[0], *y = d->params[1], *zoom = d->params[2];
  return 1;
}

ZVP_EXPORT FPDF_BOOKMARK FPDFBookmark_GetFirstChild(FPDF_DOCUMENT document,
                                                    FPDF_BOOKMARK bookmark) {
  Document* d = from(document);
  if (!d) return nullptr;
  // A null bookmark asks for the first entry of the top level.
  if (!bookmark) {
    if (!d->outline_read) {
      // The flag is set before the lookup, so a document without an outline is asked once and the
      // null is kept as the answer. Children and siblings are remembered in the same way.
      d->outline_read = true;
      if (PopplerIndexIter* iter = poppler_index_iter_new(d->doc))
        d->outline = new_bookmark(*d, iter);
    }
    return reinterpret_cast<FPDF_BOOKMARK>(d->outline);
  }
  Bookmark* b = from(bookmark);
  if (!b->child_read) {
    b->child_read = true;
    if (PopplerIndexIter* iter = poppler_index_iter_get_child(b->iter)) {
      b->child = new_bookmark(*d, iter);
    }
  }
  return reinterpret_cast<FPDF_BOOKMARK>(b->child);
}

ZVP_EXPORT FPDF_BOOKMARK FPDFBookmark_GetNextSibling(FPDF_DOCUMENT document,
                                                     FPDF_BOOKMARK bookmark) {
  Document* d = from(document);
  Bookmark* b = from(bookmark);
  if (!d || !b) return nullptr;
  if (!b->next_read) {
    b->next_read = true;
    // poppler_index_iter_next moves the iterator it is given, and this bookmark still needs its
    // own to find its children, so a copy is advanced.
    PopplerIndexIter* iter = poppler_index_iter_copy(b->iter);
    if (poppler_index_iter_next(iter)) {
      b->next = new_bookmark(*d, iter);
    } else {
      // Without a next entry no bookmark takes over the copy, so it is freed here.
      poppler_index_iter_free(iter);
    }
  }
  return reinterpret_cast<FPDF_BOOKMARK>(b->next);
}

ZVP_EXPORT unsigned long FPDFBookmark_GetTitle(FPDF_BOOKMARK bookmark, void* buffer,
                                               unsigned long buflen) {
  Bookmark* b = from(bookmark);
  if (!b) return 0;
  // Counted in bytes with a two-byte terminator: a title of 5 units needs 12.
  const unsigned long needed = static_cast<unsigned long>(b->title.size() + 1) * 2;
  if (buffer && buflen >= needed) {
    auto* out = static_cast<unsigned char*>(buffer);
    // The loop runs one step past the title to write the terminator. Writing single bytes, low one
    // first, gives UTF-16LE on any host and asks no alignment of the buffer.
    for (std::size_t i = 0; i <= b->title.size(); ++i) {
      const char16_t c = i < b->title.size() ? b->title[i] : u'\0';
      out[2 * i] = static_cast<unsigned char>(c & 0xFF);
      out[2 * i + 1] = static_cast<unsigned char>(c >> 8);
    }
  }
  return needed;
}

ZVP_EXPORT FPDF_DEST FPDFBookmark_GetDest(FPDF_DOCUMENT, FPDF_BOOKMARK bookmark) {
  Bookmark* b = from(bookmark);
  return b ? reinterpret_cast<FPDF_DEST>(b->dest) : nullptr;
}

ZVP_EXPORT FPDF_ACTION FPDFBookmark_GetAction(FPDF_BOOKMARK bookmark) {
  Bookmark* b = from(bookmark);
  return b ? reinterpret_cast<FPDF_ACTION>(b->action) : nullptr;
}
