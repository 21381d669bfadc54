// Page text and search of the stand-in. The characters come from poppler's
// text layout (one box per character, line feeds included); search runs over
// this character array itself, so that match positions are indexes into the
// same characters FPDFText_GetUnicode reports.
#include <algorithm>
#include <cmath>

#include "standin.h"

namespace zvp {
namespace {

// Counts a no-break space and an ideographic space as white space, so either one in the page
// matches a plain space in the query and the other way round.
bool is_space(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || c == 0x3000;
}

// Upper case first, then lower: letters that share one capital fold together, as final sigma and
// sigma both do through capital sigma. It maps one code point to one, so match lengths stay equal
// to the query's length.
char32_t fold(char32_t c) {
  return static_cast<char32_t>(g_unichar_tolower(g_unichar_toupper(static_cast<gunichar>(c))));
}

bool word_char(char32_t c) {
  return g_unichar_isalnum(static_cast<gunichar>(c));
}

// The page's rotation can swap or mirror the two corners, so left/right and top/bottom are picked
// again by size after mapping. PDF space points upward, hence top is the larger y.
FS_RECTF to_pdf_rect(const Page& page, double u0, double v0, double u1, double v1) {
  double xa = 0, ya = 0, xb = 0, yb = 0;
  page.display_to_pdf(u0, v0, xa, ya);
  page.display_to_pdf(u1, v1, xb, yb);
  return FS_RECTF{static_cast<float>(std::fmin(xa, xb)), static_cast<float>(std::fmax(ya, yb)),
                  static_cast<float>(std::fmax(xa, xb)), static_cast<float>(std::fmin(ya, yb))};
}

// Decodes NUL-terminated UTF-16LE; unpaired surrogates become U+FFFD.
std::u32string decode_utf16(FPDF_WIDESTRING s) {
  std::u32string out;
  for (std::size_t i = 0; s[i]; ++i) {
    char32_t c = s[i];
    // Looking at s[i + 1] stays within the string: s[i] is not the terminator, and a terminator
    // fails the range test. Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    out.push_back(c);
  }
  return out;
}

// Needs at + query.size() <= chars.size(), which the loop in FPDFText_FindNext ensures; there is
// no bounds check on the compared characters here.
bool matches_at(const Search& s, int at) {
  const auto& chars = s.text->chars;
  const bool match_case = s.flags & FPDF_MATCHCASE;
  for (std::size_t k = 0; k < s.query.size(); ++k) {
    const char32_t a = chars[static_cast<std::size_t>(at) + k].code;
    const char32_t b = s.query[k];
    // A space of the query also matches a line break, so that phrases are
    // found across lines.
    if (is_space(a) && is_space(b)) continue;
    if (match_case ? a != b : fold(a) != fold(b)) return false;
  }
  // The ends of the page count as word boundaries. In "cat concat Cat" the "cat" at 7 is rejected
  // because of the "n" at 6.
  if (s.flags & FPDF_MATCHWHOLEWORD) {
    const std::size_t end = static_cast<std::size_t>(at) + s.query.size();
    if (at > 0 && word_char(chars[static_cast<std::size_t>(at) - 1].code)) return false;
    if (end < chars.size() && word_char(chars[end].code)) return false;
  }
  return true;
}

}  // namespace
}  // namespace zvp

using namespace zvp;

// The result keeps a plain pointer to the page for mapping boxes, so the page must stay open while
// rectangles are asked for.
ZVP_EXPORT FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page) {
  Page* p = from(page);
  if (!p) return nullptr;
  auto* t = new TextPage;
  t->page = p;
  char* text = poppler_page_get_text(p->page);
  PopplerRectangle* boxes = nullptr;
  guint n_boxes = 0;
  // Without a layout the text is still loaded; its characters just have no boxes.
  if (!poppler_page_get_text_layout(p->page, &boxes, &n_boxes)) n_boxes = 0;
  if (text) {
    std::size_t i = 0;
    // i counts characters, not bytes, and advances over line breaks too, because the layout has a
    // box for each of them. This keeps text and boxes in step.
    for (const char* c = text; *c; c = g_utf8_next_char(c), ++i) {
      gunichar cp = g_utf8_get_char_validated(c, -1);
      if (cp == static_cast<gunichar>(-1) || cp == static_cast<gunichar>(-2)) {
        cp = 0xFFFD;
      }
      TextChar ch;
      ch.code = cp;
      // Line breaks are the layout's own, not characters of the page.
      ch.generated = cp == '\n' || cp == '\r';
      if (!ch.generated && i < n_boxes) {
        ch.has_box = true;
        ch.u0 = boxes[i].x1;
        ch.v0 = boxes[i].y1;
        ch.u1 = boxes[i].x2;
        ch.v1 = boxes[i].y2;
      }
      t->chars.push_back(ch);
    }
  }
  g_free(boxes);
  g_free(text);
  return reinterpret_cast<FPDF_TEXTPAGE>(t);
}

ZVP_EXPORT void FPDFText_ClosePage(FPDF_TEXTPAGE text_page) {
  delete from(text_page);
}

ZVP_EXPORT int FPDFText_CountChars(FPDF_TEXTPAGE text_page) {
  TextPage* t = from(text_page);
  return t ? static_cast<int>(t->chars.size()) : -1;
}

// The one range check behind the per-character calls; each of them turns null into its own failure
// value.
static const TextChar* char_at(FPDF_TEXTPAGE text_page, int index) {
  TextPage* t = from(text_page);
  if (!t || index < 0 || static_cast<std::size_t>(index) >= t->chars.size()) return nullptr;
  return &t->chars[static_cast<std::size_t>(index)];
}

ZVP_EXPORT unsigned int FPDFText_GetUnicode(FPDF_TEXTPAGE text_page, int index) {
  const TextChar* c = char_at(text_page, index);
  return c ? static_cast<unsigned int>(c->code) : 0;
}

ZVP_EXPORT int FPDFText_IsGenerated(FPDF_TEXTPAGE text_page, int index) {
  const TextChar* c = char_at(text_page, index);
  return c ? (c->generated ? 1 : 0) : -1;
}

// Line breaks and characters without a box return 0 and leave *rect untouched.
ZVP_EXPORT FPDF_BOOL FPDFText_GetLooseCharBox(FPDF_TEXTPAGE text_page, int index, FS_RECTF* rect) {
  const TextChar* c = char_at(text_page, index);
  if (!c || !rect || !c->has_box) return 0;
  *rect = to_pdf_rect(*from(text_page)->page, c->u0, c->v0, c->u1, c->v1);
  return 1;
}

// An empty query still gives a handle, but one that never finds anything. The search reads the
// text page's characters on each step, so that page must outlive the stepping.
ZVP_EXPORT FPDF_SCHHANDLE FPDFText_FindStart(FPDF_TEXTPAGE text_page, FPDF_WIDESTRING findwhat,
                                             unsigned long flags, int start_index) {
  TextPage* t = from(text_page);
  if (!t || !findwhat) return nullptr;
  auto* s = new Search;
  s->text = t;
  s->query = decode_utf16(findwhat);
  s->flags = flags;
  const int n = static_cast<int>(t->chars.size());
  // -1 starts at the end of the page, where a forward search finds nothing.
  s->next_start = start_index < 0 ? n : std::min(start_index, n);
  return reinterpret_cast<FPDF_SCHHANDLE>(s);
}

ZVP_EXPORT FPDF_BOOL FPDFText_FindNext(FPDF_SCHHANDLE handle) {
  Search* s = from(handle);
  if (!s || s->query.empty()) return 0;
  const int n = static_cast<int>(s->text->chars.size());
  const int m = static_cast<int>(s->query.size());
  // For "cat" in "cat concat Cat" without flags, successive calls stop at 0, 7 and 11 and resume
  // at 3, 10 and 14.
  for (int at = s->next_start; at + m <= n; ++at) {
    if (matches_at(*s, at)) {
      s->result_start = at;
      s->result_count = m;
      s->next_start = at + m;  // matches do not overlap
      return 1;
    }
  }
  // Later calls fail at once too. The result fields are left alone, so they still describe the
  // last match.
  s->next_start = n;
  return 0;
}

// -1 until the first match is found.
ZVP_EXPORT int FPDFText_GetSchResultIndex(FPDF_SCHHANDLE handle) {
  Search* s = from(handle);
  return s ? s->result_start : -1;
}

// Counted in characters of the page array, so a surrogate pair in the query counts as one.
ZVP_EXPORT int FPDFText_GetSchCount(FPDF_SCHHANDLE handle) {
  Search* s = from(handle);
  return s ? s->result_count : 0;
}

ZVP_EXPORT void FPDFText_FindClose(FPDF_SCHHANDLE handle) {
  delete from(handle);
}

ZVP_EXPORT int FPDFText_CountRects(FPDF_TEXTPAGE text_page, int start_index, int count) {
  TextPage* t = from(text_page);
  if (!t) return 0;
  // Cleared before the range check, so that after a failed count FPDFText_GetRect has no old
  // rectangles to return.
  t->rects.clear();
  const int n = static_cast<int>(t->chars.size());
  if (start_index < 0 || start_index >= n) return 0;
  // The sum is taken in long long, since start_index + count can overflow an int when a caller
  // passes a huge count for "the rest".
  const int end =
      count < 0 ? n : static_cast<int>(std::min<long long>(n, 0LL + start_index + count));
  // Characters on one line of the page join one rectangle. Lines are found
  // in PDF page space, where text normally runs left to right whatever the
  // page's rotation.
  bool open = false;
  FS_RECTF cur{};
  for (int i = start_index; i < end; ++i) {
    const TextChar& c = t->chars[static_cast<std::size_t>(i)];
    // A skipped line break does not end the rectangle; only the geometry below does.
    if (c.generated || !c.has_box) continue;
    const FS_RECTF r = to_pdf_rect(*t->page, c.u0, c.v0, c.u1, c.v1);
    if (open) {
      const double overlap = std::fmin(cur.top, r.top) - std::fmax(cur.bottom, r.bottom);
      const double height = std::fmin(cur.top - cur.bottom, r.top - r.bottom);
      // Same line means overlapping by more than half the lower of the two heights, and not
      // jumping back left by more than half that height. With cur at 47..59 and r at 48..58 the
      // overlap is 10 against 5, so they join; r at 33..45 gives -2 and starts a new rectangle.
      if (overlap > 0.5 * height && r.left >= cur.left - 0.5 * height) {
        cur.left = std::fmin(cur.left, r.left);
        cur.right = std::fmax(cur.right, r.right);
        cur.bottom = std::fmin(cur.bottom, r.bottom);
        cur.top = std::fmax(cur.top, r.top);
        continue;
      }
      t->rects.push_back(cur);
    }
    open = true;
    cur = r;
  }
  // The loop stores a rectangle only when the next one starts, so the last is still pending here.
  if (open) t->rects.push_back(cur);
  return static_cast<int>(t->rects.size());
}

// Indexes the rectangles of the latest FPDFText_CountRects on this text page; another count
// replaces them. On failure the outputs are not written.
ZVP_EXPORT FPDF_BOOL FPDFText_GetRect(FPDF_TEXTPAGE text_page, int rect_index, double* left,
                                      double* top, double* right, double* bottom) {
  TextPage* t = from(text_page);
  if (!t || !left || !top || !right || !bottom || rect_index < 0 ||
      static_cast<std::size_t>(rect_index) >= t->rects.size()) {
    return 0;
  }
  const FS_RECTF& r = t->rects[static_cast<std::size_t>(rect_index)];
  *left = r.left, *top = r.top, *right = r.right, *bottom = r.bottom;
  return 1;
}
