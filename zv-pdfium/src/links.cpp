// Links, actions, destinations and the outline of the stand-in. The handles
// are owned by the document and stay valid until it closes; a page's links
// are read once.
#include <cmath>
#include <cstring>

#include "standin.h"

namespace zvp {

int dest_page_index(Document& doc, const PopplerDest* dest) {
  if (!dest) return -1;
  if (dest->type == POPPLER_DEST_NAMED) {
    // poppler's own lookup ignores the name tree when the catalog also has a
    // /Dests dictionary; its tree of all names holds both, the name tree's
    // entries winning as in PDFium.
    if (!dest->named_dest) return -1;
    if (!doc.named_dests) doc.named_dests = poppler_document_create_dests_tree(doc.doc);
    if (!doc.named_dests) return -1;
    dest = static_cast<const PopplerDest*>(g_tree_lookup(doc.named_dests, dest->named_dest));
    if (!dest || dest->type == POPPLER_DEST_NAMED) return -1;
  }
  // poppler counts pages from 1 and gives 0 for a page it could not find.
  return dest->page_num >= 1 ? dest->page_num - 1 : -1;
}

namespace {

// Turns one of poppler's actions into the action (and destination) handles
// of the document.
void read_action(Document& doc, const PopplerAction* a, Dest*& dest, Action*& action) {
  dest = nullptr;
  action = nullptr;
  if (!a || a->type == POPPLER_ACTION_NONE) return;
  action = doc.new_action();
  switch (a->type) {
    case POPPLER_ACTION_GOTO_DEST:
      // poppler reads a link's /Dest as a go-to action; both lead to the
      // same destination.
      dest = doc.new_dest(dest_page_index(doc, a->goto_dest.dest));
      action->type = PDFACTION_GOTO;
      action->dest = dest;
      break;
    case POPPLER_ACTION_URI:
      action->type = PDFACTION_URI;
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

std::vector<Link>& page_links(Page& page) {
  Document& doc = *page.doc;
  auto found = doc.links.find(page.index);
  if (found != doc.links.end()) return found->second;
  std::vector<Link>& links = doc.links[page.index];
  GList* mapping = poppler_page_get_link_mapping(page.page);
  // poppler lists the links in reverse /Annots order.
  for (GList* it = g_list_last(mapping); it; it = it->prev) {
    const auto* m = static_cast<const PopplerLinkMapping*>(it->data);
    Link link;
    // The area is in the displayed page with a bottom-left origin.
    double xa = 0, ya = 0, xb = 0, yb = 0;
    page.display_to_pdf(m->area.x1, page.height - m->area.y1, xa, ya);
    page.display_to_pdf(m->area.x2, page.height - m->area.y2, xb, yb);
    link.rect =
        FS_RECTF{static_cast<float>(std::fmin(xa, xb)), static_cast<float>(std::fmax(ya, yb)),
                 static_cast<float>(std::fmax(xa, xb)), static_cast<float>(std::fmin(ya, yb))};
    read_action(doc, m->action, link.dest, link.action);
    links.push_back(link);
  }
  poppler_page_free_link_mapping(mapping);
  return links;
}

Bookmark* new_bookmark(Document& doc, PopplerIndexIter* iter) {
  Bookmark& b = doc.bookmarks.emplace_back();
  b.doc = &doc;
  b.iter = iter;
  PopplerAction* a = poppler_index_iter_get_action(iter);
  if (a) {
    if (a->any.title) {
      glong n = 0;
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
  const unsigned long needed = static_cast<unsigned long>(a->uri.size()) + 1;
  if (buffer && buflen >= needed) std::memcpy(buffer, a->uri.c_str(), needed);
  return needed;
}

ZVP_EXPORT int FPDFDest_GetDestPageIndex(FPDF_DOCUMENT, FPDF_DEST dest) {
  Dest* d = from(dest);
  return d ? d->page_index : -1;
}

ZVP_EXPORT FPDF_BOOKMARK FPDFBookmark_GetFirstChild(FPDF_DOCUMENT document,
                                                    FPDF_BOOKMARK bookmark) {
  Document* d = from(document);
  if (!d) return nullptr;
  if (!bookmark) {
    if (!d->outline_read) {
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
    PopplerIndexIter* iter = poppler_index_iter_copy(b->iter);
    if (poppler_index_iter_next(iter)) {
      b->next = new_bookmark(*d, iter);
    } else {
      poppler_index_iter_free(iter);
    }
  }
  return reinterpret_cast<FPDF_BOOKMARK>(b->next);
}

ZVP_EXPORT unsigned long FPDFBookmark_GetTitle(FPDF_BOOKMARK bookmark, void* buffer,
                                               unsigned long buflen) {
  Bookmark* b = from(bookmark);
  if (!b) return 0;
  const unsigned long needed = static_cast<unsigned long>(b->title.size() + 1) * 2;
  if (buffer && buflen >= needed) {
    auto* out = static_cast<unsigned char*>(buffer);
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
