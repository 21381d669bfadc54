/*
 * Converts one PNG, JPEG, WebP or SVG image held in memory into PNG, JPEG or WebP bytes.
 * convert_image runs convert_steps, which sniffs the format, brings the input to RGBA pixels and
 * hands them to encode. SVG input takes a longer path: screen_svg parses it and drops or rewrites
 * references in attributes and styles, then librsvg renders the result on a cairo surface. During
 * that render SvgTextFonts replaces the thread's default Pango font map, using one fontconfig
 * configuration shared by the whole process. check_image_header works apart from this, on the
 * leading bytes alone.
 */
#include "zvcore/tools/image_convert.h"

#include <cairo.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "zvcore/doc.h"
#include "zvcore/fonts.h"
#include "zvcore/images/images.h"
#include "zvcore/posix.h"
#include "zvcore/utf8.h"

namespace zv::image_convert {
namespace {

// Form feed is included, which XML itself does not count as white space but CSS does.
bool is_xml_space(std::uint8_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

// Folds ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_xml_space(static_cast<std::uint8_t>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_xml_space(static_cast<std::uint8_t>(s.back()))) s.remove_suffix(1);
  return s;
}

// Used for sizes that may be too large for an int, or infinite. The largest float has 39 digits
// before the point, so the buffer is long enough.
std::string whole(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(v));
  return buf;
}

// ---- data URLs ----------------------------------------------------------------

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must be inside the text. "%41" becomes the byte 4 * 16 + 1 = 65, while a cut
    // "%4" at the end or a "%zz" is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Each character adds 6 bits to acc and a byte leaves as soon as 8 are waiting. For "TWE=" the
// values 19, 22 and 4 give 77 after the second character and 97 after the third; the 2 bits left
// over are dropped. Missing padding is accepted. Bits shifted out at the top of acc belong to
// bytes already written.
std::optional<Bytes> base64_decode(std::string_view s) {
  Bytes out;
  out.reserve(s.size() / 4 * 3 + 3);
  std::uint32_t acc = 0;
  int bits = 0;
  bool padding = false;
  for (char c : s) {
    if (is_xml_space(static_cast<std::uint8_t>(c))) continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    // Once a '=' has been seen, only white space and more '=' may follow.
    if (padding) return std::nullopt;
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      // The next two cases take both the standard alphabet and the URL one, which has '-' and '_'
      // in place of '+' and '/'.
      v = c - '0' + 52;
    } else if (c == '+' || c == '-') {
      v = 62;
    } else if (c == '/' || c == '_') {
      v = 63;
    } else {
      return std::nullopt;
    }
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// meta keeps its original spelling and parameters, such as a charset, so that a rewritten URL can
// carry them on; mime is the normalised form used for comparing.
struct DataUrl {
  std::string meta;  // media type and parameters, without ";base64"
  std::string mime;  // lower case, parameters dropped
  Bytes data;
  std::string fragment;  // with its '#', or empty
};

std::optional<DataUrl> parse_data_url(std::string_view url) {
  url = trim_ascii(url);
  if (!starts_with_nocase(url, "data:")) return std::nullopt;
  url.remove_prefix(5);
  DataUrl out;
  // The fragment is cut off before anything is decoded, so a bare '#' ends the data while an
  // escaped "%23" stays part of it.
  if (auto hash = url.find('#'); hash != std::string_view::npos) {
    out.fragment = std::string(url.substr(hash));
    url = url.substr(0, hash);
  }
  const auto comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view meta = url.substr(0, comma);
  const std::string_view payload = url.substr(comma + 1);
  bool base64 = false;
  // Only the last parameter can mark base64: "image/svg+xml;charset=utf-8;base64" leaves
  // "image/svg+xml;charset=utf-8" as meta and "image/svg+xml" as mime.
  if (auto semi = meta.rfind(';');
      semi != std::string_view::npos && lowercase(trim_ascii(meta.substr(semi + 1))) == "base64") {
    base64 = true;
    meta = meta.substr(0, semi);
  }
  out.meta = std::string(meta);
  out.mime = lowercase(trim_ascii(meta.substr(0, meta.find(';'))));
  // Percent escapes are resolved first even for base64, because its '+', '/' and '=' may arrive as
  // "%2B", "%2F" and "%3D".
  std::string decoded = percent_decode(payload);
  if (base64) {
    auto bytes = base64_decode(decoded);
    if (!bytes) return std::nullopt;
    out.data = std::move(*bytes);
  } else {
    out.data.assign(decoded.begin(), decoded.end());
  }
  return out;
}

// Writes the data in base64 even when it came percent-encoded, so no character of the payload
// needs escaping. The fragment goes back at the end with its own '#'.
std::string data_url_text(const DataUrl& url) {
  gchar* b64 = g_base64_encode(url.data.data(), url.data.size());
  std::string out = "data:" + url.meta + ";base64," + b64 + url.fragment;
  g_free(b64);
  return out;
}

// ---- screening the SVG before the rasteriser sees it -------------------------
//
// librsvg loads data-URL images without asking; screening rewrites the
// document so that only images passing resolve_image_data remain, and no
// reference outside the document remains at all. Nested SVG documents are
// screened the same way, to a bounded depth.

constexpr int kMaxSvgNesting = 8;
// Put in place of a dropped CSS reference, so the declaration around it keeps its shape; being a
// fragment, it points into the document itself.
constexpr std::string_view kRemovedReference = "url(#zv-removed)";

// When changed is false bytes stays empty, and the caller must go on with the bytes it passed in.
struct Screened {
  bool changed = false;
  Bytes bytes;  // the rewritten document when changed
};

// Declared ahead because the calls are circular: screening a document screens its data URLs, and a
// data URL holding an SVG screens that document in turn.
std::expected<Screened, std::string> screen_svg(std::span<const std::uint8_t> svg, int depth);

// Keep leaves the source text as it is, including its spacing and quotes; only Drop and Rewrite
// mark the document as changed.
enum class Verdict { Keep, Drop, Rewrite };
struct UrlVerdict {
  Verdict verdict = Verdict::Keep;
  std::string text;  // the new URL for Rewrite
};

// A URL that cannot be parsed, or whose image resolve_image_data refuses, is dropped. Raster
// images that pass are kept as they are, and nested SVG goes on to a screening of its own.
UrlVerdict screen_data_url(std::string_view text, int depth) {
  auto url = parse_data_url(text);
  if (!url) return {Verdict::Drop, {}};
  if (!resolve_image_data(url->mime, url->data)) return {Verdict::Drop, {}};
  const auto first = std::find_if_not(url->data.begin(), url->data.end(), is_xml_space);
  // The content counts as well as the declared type, so SVG text labelled "image/png" is still
  // screened as a document.
  const bool nested = url->mime == "image/svg+xml" || (first != url->data.end() && *first == '<');
  if (!nested) return {};
  // The outermost document has depth 0. A document at depth 7 may hold one more level, 8; one
  // found inside depth 8 would be at 9 and is dropped.
  if (depth + 1 > kMaxSvgNesting) return {Verdict::Drop, {}};
  auto screened = screen_svg(url->data, depth + 1);
  // The rasteriser could not read it either: not drawn.
  if (!screened) return {Verdict::Drop, {}};
  if (!screened->changed) return {};
  url->data = std::move(screened->bytes);
  return {Verdict::Rewrite, data_url_text(*url)};
}

// Empty values and fragments such as "#grad" stay inside the document and are kept. Anything other
// than a data URL is left to resolve_image_href, which at present accepts nothing.
UrlVerdict screen_reference(std::string_view value, int depth) {
  const std::string_view v = trim_ascii(value);
  if (v.empty() || v.front() == '#') return {};
  if (starts_with_nocase(v, "data:")) return screen_data_url(v, depth);
  if (!resolve_image_href(v)) return {Verdict::Drop, {}};
  return {};
}

// Screens every url(...) in a style text or presentation attribute; none
// when nothing changes.
std::optional<std::string> screen_css_urls(std::string_view text, int depth) {
  std::string out;
  bool changed = false;
  std::size_t pos = 0;
  // Each pass copies the text before the next "url(", then the token itself or its replacement,
  // and goes on behind it. In "fill:url(a.png) red" the token covers positions 5 to 14, and the
  // result is "fill:url(#zv-removed) red".
  while (pos < text.size()) {
    std::size_t at = std::string::npos;
    for (std::size_t i = pos; i + 4 <= text.size(); ++i) {
      if (starts_with_nocase(text.substr(i), "url(")) {
        at = i;
        break;
      }
    }
    if (at == std::string::npos) break;
    std::size_t p = at + 4;
    while (p < text.size() && is_xml_space(static_cast<std::uint8_t>(text[p]))) ++p;
    std::size_t inner_begin = p, inner_end, close;
    // For a quoted URL the closing bracket is looked for behind the closing quote, so a ')' inside
    // the quotes does not end the token.
    if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
      const char q = text[p];
      inner_begin = p + 1;
      inner_end = text.find(q, inner_begin);
      if (inner_end == std::string_view::npos) inner_end = text.size();
      close = text.find(')', inner_end);
    } else {
      close = text.find(')', p);
      inner_end = close == std::string_view::npos ? text.size() : close;
    }
    // A token that is never closed runs to the end of the text and is screened as such.
    const std::size_t token_end = close == std::string_view::npos ? text.size() : close + 1;
    const auto verdict = screen_reference(text.substr(inner_begin, inner_end - inner_begin), depth);
    out.append(text.substr(pos, at - pos));
    switch (verdict.verdict) {
      case Verdict::Keep:
        out.append(text.substr(at, token_end - at));
        break;
      case Verdict::Drop:
        out.append(kRemovedReference);
        changed = true;
        break;
      case Verdict::Rewrite:
        out.append("url(\"").append(verdict.text).append("\")");
        changed = true;
        break;
    }
    pos = token_end;
  }
  // The tail after the last token is copied only when something changed; otherwise the partial
  // copy is thrown away and the caller keeps its own text.
  if (!changed) return std::nullopt;
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

// Takes ownership of a string allocated by libxml2 and frees it; null gives an empty string.
std::string xml_string(xmlChar* s) {
  std::string out = s ? reinterpret_cast<const char*>(s) : "";
  if (s) xmlFree(s);
  return out;
}

bool has_name(const xmlChar* name, const char* want) {
  return name && std::strcmp(reinterpret_cast<const char*>(name), want) == 0;
}

const xmlChar* xml(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}

// Screens the attributes of one element and tells whether any was removed or replaced. href holds
// one whole URL; the value of any other attribute is searched for url(...) tokens.
bool screen_attributes(xmlDocPtr doc, xmlNodePtr node, int depth) {
  bool changed = false;
  for (xmlAttrPtr a = node->properties; a;) {
    // Taken before the attribute is looked at, since xmlRemoveProp frees it.
    xmlAttrPtr next = a->next;
    // The final 1 asks for entity references to be replaced by their text, so a URL written with
    // entities is judged in its full form.
    const std::string value = xml_string(xmlNodeListGetString(doc, a->children, 1));
    UrlVerdict verdict;
    // This is the local name, so an xlink:href with its namespace declared matches as well as a
    // plain href.
    if (has_name(a->name, "href")) {
      verdict = screen_reference(value, depth);
    } else if (auto css = screen_css_urls(value, depth)) {
      verdict = {Verdict::Rewrite, std::move(*css)};
    }
    if (verdict.verdict == Verdict::Drop) {
      xmlRemoveProp(a);
      changed = true;
    } else if (verdict.verdict == Verdict::Rewrite) {
      // Setting a property that already exists under the same name and namespace replaces its
      // value, so no second attribute appears.
      xmlSetNsProp(node, a->ns, a->name, xml(verdict.text.c_str()));
      changed = true;
    }
    a = next;
  }
  return changed;
}

// Frees both on every way out of screen_svg. The document needs its own call because
// xmlFreeParserCtxt does not free it. A copy would free them twice, so keep this a local.
struct XmlParse {
  xmlParserCtxtPtr ctxt = nullptr;
  xmlDocPtr doc = nullptr;
  ~XmlParse() {
    if (doc) xmlFreeDoc(doc);
    if (ctxt) xmlFreeParserCtxt(ctxt);
  }
};

// libxml2 ends its messages with a newline, which is trimmed so that the line number can follow on
// the same line. Without a recorded error a general text is used.
std::string xml_error_text(xmlParserCtxtPtr ctxt) {
  const xmlError* e = ctxt ? xmlCtxtGetLastError(ctxt) : nullptr;
  std::string text = e && e->message ? e->message : "documento XML no válido";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (e && e->line > 0) text += " (línea " + std::to_string(e->line) + ")";
  return text;
}

std::expected<Screened, std::string> screen_svg(std::span<const std::uint8_t> svg, int depth) {
  // libxml2 wants its global setup finished before several threads parse, hence the once flag.
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  // The parser takes the length as an int, so anything longer would be cut by the cast below.
  if (svg.size() > static_cast<std::size_t>(INT_MAX))
    return std::unexpected(std::string("documento demasiado grande"));
  XmlParse p;
  p.ctxt = xmlNewParserCtxt();
  if (!p.ctxt) return std::unexpected(std::string("sin memoria"));
  // No network, no DTD loading and no entity substitution: nothing outside
  // the document is read while screening.
  p.doc = xmlCtxtReadMemory(p.ctxt, reinterpret_cast<const char*>(svg.data()),
                            static_cast<int>(svg.size()), nullptr, nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!p.doc) return std::unexpected(xml_error_text(p.ctxt));

  Screened result;
  // A stack of our own in place of recursion, so deeply nested elements do not use up the call
  // stack. It starts with all top-level nodes, because xml-stylesheet instructions stand beside
  // the root element.
  std::vector<xmlNodePtr> stack;
  for (xmlNodePtr n = p.doc->children; n; n = n->next) stack.push_back(n);
  while (!stack.empty()) {
    xmlNodePtr node = stack.back();
    stack.pop_back();
    if (node->type == XML_PI_NODE && has_name(node->name, "xml-stylesheet")) {
      // External style sheets are never loaded; one given inline as a data
      // URL stays.
      const std::string content = xml_string(xmlNodeGetContent(node));
      if (content.find("data:") == std::string::npos) {
        // The node has left the stack and its siblings were pushed earlier, so freeing it does not
        // disturb the walk.
        xmlUnlinkNode(node);
        xmlFreeNode(node);
        result.changed = true;
      }
      continue;
    }
    if (node->type != XML_ELEMENT_NODE) continue;
    // The call stands to the left of || so that it runs even when changed is already true.
    result.changed = screen_attributes(p.doc, node, depth) || result.changed;
    if (has_name(node->name, "style")) {
      const std::string text = xml_string(xmlNodeGetContent(node));
      if (auto css = screen_css_urls(text, depth)) {
        // The old content is emptied and the new text added as a node of its own, because
        // xmlNodeSetContent would read '&' in it as the start of an entity. The old children are
        // gone, so the walk does not enter them.
        xmlNodeSetContent(node, nullptr);
        xmlAddChild(node, xmlNewDocText(p.doc, xml(css->c_str())));
        result.changed = true;
        continue;
      }
    }
    for (xmlNodePtr c = node->children; c; c = c->next) stack.push_back(c);
  }
  if (result.changed) {
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(p.doc, &out, &size, "UTF-8");
    if (!out) return std::unexpected(std::string("sin memoria"));
    result.bytes.assign(out, out + size);
    xmlFree(out);
  }
  return result;
}

// ---- the one face of SVG text ---------------------------------------------------
//
// librsvg lays out text with Pango through the calling thread's default font
// map. For a render that map is replaced by one whose fontconfig
// configuration holds only the built-in sans-serif face, so whatever family
// the document names (or none), its text is drawn with that face and never
// with a font of the system.

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

// write may take only part of the bytes, so the rest is offered again until none is left. A return
// of 0 counts as failure, which keeps the loop from spinning.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = posix::retry_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// Pango and cairo open a face by file name, so the face goes into an
// anonymous, sealed memory file of this process, named through /proc: no
// file is written anywhere and nothing is left behind. Without one the
// configuration stays empty and SVG text shows no glyphs, still without
// touching the system's fonts.
void add_builtin_face(FcConfig* config) {
  const auto face = fonts::embedded_font_table()[0].data;
  const int fd = memfd_create("zv-svg-text-face", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return;
  // The seals can only follow the writing, since F_SEAL_WRITE forbids any further write.
  // F_SEAL_SEAL then fixes the set of seals.
  if (!write_all(fd, face) ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) {
    close(fd);
    return;
  }
  // The descriptor stays open for the rest of the run: the path names it.
}

// Built once and never changed afterwards, so every rendering thread may
// share it; none when out of memory.
FcConfig* svg_font_config() {
  // The language runs this initialiser once even when threads race for it. A null result is kept
  // too, so a failure is not tried again.
  static FcConfig* const config = [] {
    FcConfig* c = FcConfigCreate();
    if (c) add_builtin_face(c);
    return c;
  }();
  return config;
}

// The private font map as the calling thread's default for one render; the
// thread's previous default is put back afterwards. Pango font maps are not
// thread-safe, so every render makes its own.
class SvgTextFonts {
 public:
  static std::optional<SvgTextFonts> install() {
    FcConfig* config = svg_font_config();
    if (!config) return std::nullopt;
    // The FreeType kind is asked for because only fontconfig-based maps accept the configuration
    // set below.
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!map) return std::nullopt;
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    // Pango lends its default map without giving a reference. Taking one keeps the old map alive
    // after it is replaced, until the destructor puts it back.
    auto* previous = PANGO_CAIRO_FONT_MAP(g_object_ref(pango_cairo_font_map_get_default()));
    pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(map));
    return SvgTextFonts(map, previous);
  }
  // Moving empties the source, so the destructor of the temporary made in install does nothing and
  // the map stays in place.
  SvgTextFonts(SvgTextFonts&& other) noexcept
      : map_(std::exchange(other.map_, nullptr)),
        previous_(std::exchange(other.previous_, nullptr)) {}
  SvgTextFonts& operator=(SvgTextFonts&&) = delete;
  // The default map belongs to a thread, so the object must be destroyed on the thread that called
  // install. The old map goes back before the references are released.
  ~SvgTextFonts() {
    if (!previous_) return;
    pango_cairo_font_map_set_default(previous_);
    g_object_unref(previous_);
    g_object_unref(map_);
  }

 private:
  SvgTextFonts(PangoFontMap* map, PangoCairoFontMap* previous) : map_(map), previous_(previous) {}
  PangoFontMap* map_;
  PangoCairoFontMap* previous_;
};

// ---- rasterising ----------------------------------------------------------------

std::string gerror_text(GError* e) {
  std::string text = e && e->message ? e->message : "error desconocido";
  // The error is freed here, so the caller must not use it again.
  if (e) g_error_free(e);
  return text;
}

// The document size in pixels (96 dpi): its width and height when both are
// absolute, else its viewBox.
std::optional<std::pair<double, double>> svg_document_size(RsvgHandle* handle) {
  double w = 0, h = 0;
  // This fails when width or height is a percentage, which has no pixel size without a viewport;
  // the viewBox then gives the measure.
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) return std::pair(w, h);
  gboolean has_w = FALSE, has_h = FALSE, has_vb = FALSE;
  RsvgLength lw{}, lh{};
  RsvgRectangle vb{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_vb, &vb);
  if (!has_vb) return std::nullopt;
  // librsvg gives percentages as fractions: a width of 50% arrives as 0.5, and with a viewBox 200
  // wide the result is 100.
  w = (has_w && lw.unit == RSVG_UNIT_PERCENT) ? vb.width * lw.length : vb.width;
  h = (has_h && lh.unit == RSVG_UNIT_PERCENT) ? vb.height * lh.length : vb.height;
  return std::pair(w, h);
}

Result<codec::Pixels> rasterise_svg(std::span<const std::uint8_t> bytes, float svg_scale) {
  // A scale that is zero, negative, infinite or not a number is treated as 1.
  const float s = (std::isfinite(svg_scale) && svg_scale > 0) ? svg_scale : 1.0f;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Checked before parsing, so a document in another encoding, such as UTF-16 with a byte order
  // mark, ends here although libxml2 could read it.
  if (!utf8::is_valid(text)) return fail(CoreError::parse("SVG ilegible: el texto no es UTF-8"));

  auto screened = screen_svg(bytes, 0);
  if (!screened) return fail(CoreError::parse("SVG ilegible: " + screened.error()));
  const std::span<const std::uint8_t> source =
      screened->changed ? std::span<const std::uint8_t>(screened->bytes) : bytes;

  // The stream borrows the bytes; it is gone before they are.
  std::unique_ptr<GInputStream, GObjectUnref> stream(g_memory_input_stream_new_from_data(
      source.data(), static_cast<gssize>(source.size()), nullptr));
  GError* err = nullptr;
  // No base file: the reader resolves no reference outside the document.
  std::unique_ptr<RsvgHandle, GObjectUnref> handle(rsvg_handle_new_from_stream_sync(
      stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &err));
  if (!handle) return fail(CoreError::parse("SVG ilegible: " + gerror_text(err)));
  // Set before the size is asked for, because lengths in physical units depend on it: 1in becomes
  // 96 pixels.
  rsvg_handle_set_dpi(handle.get(), 96.0);

  auto size = svg_document_size(handle.get());
  // Written as a negated comparison so that a size that is not a number fails too.
  if (!size || !(size->first > 0) || !(size->second > 0)) {
    return fail(CoreError::parse(
        "SVG ilegible: el documento no declara su tamaño (width/height o viewBox)"));
  }
  // Rounded to whole pixels but never below one: 100.4 at scale 2 gives 201, and 0.2 at scale 1
  // gives 1.
  const float fw = std::max(std::round(static_cast<float>(size->first) * s), 1.0f);
  const float fh = std::max(std::round(static_cast<float>(size->second) * s), 1.0f);
  // The product is taken in float, before the casts to int, so it cannot wrap round. The negated
  // form also catches a NaN. As both sides are at least 1, neither can exceed the cap by itself.
  if (!(fw * fh <= static_cast<float>(kMaxSvgPixels))) {
    return fail(about(CoreError::limit_exceeded("el SVG pide " + whole(fw) + "x" + whole(fh) +
                                                " px al rasterizar, por encima del tope de " +
                                                std::to_string(kMaxSvgPixels) +
                                                " píxeles: baja svg_scale o recorta el SVG"),
                      CoreErrorCause::Image, kMaxSvgPixels));
  }
  const int w = static_cast<int>(fw);
  const int h = static_cast<int>(fh);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_owner(
      surface, cairo_surface_destroy);
  // cairo never returns null here but a surface in an error state, so the status has to be asked
  // for.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    return fail(CoreError::write("no se pudo reservar el lienzo de " + std::to_string(w) + "x" +
                                 std::to_string(h) + " px para el SVG"));
  }
  {
    // Must be in place before rendering, when librsvg lays out the text. The block ends its life
    // right after, so the thread's own font map is back on success and on failure.
    auto text_fonts = SvgTextFonts::install();
    if (!text_fonts) return fail(CoreError::write("sin memoria para convertir la imagen"));
    cairo_t* cr = cairo_create(surface);
    // The viewport stays in document pixels and cairo does the enlarging: a 100x50 document at
    // scale 2 fills a 200x100 canvas.
    cairo_scale(cr, s, s);
    const RsvgRectangle viewport{0, 0, size->first, size->second};
    const gboolean ok = rsvg_handle_render_document(handle.get(), cr, &viewport, &err);
    cairo_destroy(cr);
    if (!ok) return fail(CoreError::parse("SVG ilegible: " + gerror_text(err)));
  }
  // cairo requires a flush before its pixel memory is read directly.
  cairo_surface_flush(surface);

  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows may be padded, so the stride can be larger than w * 4; the copy below steps by it.
  if (!data || cairo_image_surface_get_width(surface) != w ||
      cairo_image_surface_get_height(surface) != h || stride < w * 4) {
    return fail(CoreError::write("el lienzo rasterizado no cuadra con su tamaño"));
  }
  codec::Pixels out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.format = codec::PixelFormat::Rgba;
  out.data.resize(std::size_t{out.width} * out.height * 4);
  // Cairo stores premultiplied ARGB in native-endian words.
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(stride) * y);
    std::uint8_t* d = out.data.data() + std::size_t(y) * w * 4;
    for (int x = 0; x < w; ++x, d += 4) {
      const std::uint32_t px = row[x];
      const unsigned a = px >> 24;
      const unsigned c[3] = {(px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF};
      for (int i = 0; i < 3; ++i) {
        // Undoes the multiplication by alpha, rounding to nearest: a stored 64 at alpha 128 gives
        // (64 * 255 + 64) / 128 = 128. Alpha 0 would divide by zero and has no colour to recover,
        // so it becomes 0.
        d[i] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (c[i] * 255 + a / 2) / a));
      }
      d[3] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

// ---- encoding -------------------------------------------------------------------

codec::Pixels over_white(const codec::Pixels& rgba) {
  // JPEG has no alpha, so each pixel is blended with white. The input must be RGBA with colours
  // not multiplied by alpha. The 127 rounds the division: black at alpha 128 gives (0 + 255 * 127
  // + 127) / 255 = 127.
  codec::Pixels out;
  out.width = rgba.width;
  out.height = rgba.height;
  out.format = codec::PixelFormat::Rgb;
  const std::size_t count = std::size_t{rgba.width} * rgba.height;
  out.data.resize(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* s = rgba.data.data() + i * 4;
    const unsigned a = s[3];
    for (int c = 0; c < 3; ++c) {
      out.data[i * 3 + c] = static_cast<std::uint8_t>((s[c] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  return out;
}

Result<Bytes> encode(const codec::Pixels& rgba, const ImageConvertOptions& options) {
  // 1 means JPEG and 2 lossless WebP; any other value gives PNG. quality matters only for JPEG and
  // is clamped, so 0 becomes 1.
  switch (options.format) {
    case 1: {
      const int quality = std::clamp<int>(options.quality, 1, 100);
      auto jpeg = codec::encode_jpeg(over_white(rgba), quality);
      if (!jpeg) return fail(CoreError::write("no se pudo escribir el JPEG: " + jpeg.error()));
      return std::move(*jpeg);
    }
    case 2: {
      auto webp = codec::encode_webp_lossless(rgba);
      if (!webp) return fail(CoreError::write("no se pudo escribir el WebP: " + webp.error()));
      return std::move(*webp);
    }
    default: {
      auto png = codec::encode_png(rgba);
      if (!png) return fail(CoreError::write("no se pudo escribir el PNG: " + png.error()));
      return std::move(*png);
    }
  }
}

const char* raster_name(ImageFormat f) {
  switch (f) {
    case ImageFormat::Png:
      return "PNG";
    case ImageFormat::Jpeg:
      return "JPEG";
    case ImageFormat::WebP:
      return "WebP";
    case ImageFormat::Svg:
      break;
  }
  return "SVG";
}

}  // namespace

std::optional<ImageFormat> detect_image_format(std::span<const std::uint8_t> b) {
  // The raster formats are tried first; only what they do not claim is examined as SVG text.
  if (auto raster = codec::sniff_raster(b)) return raster;
  if (b.size() < 2) return std::nullopt;
  std::span<const std::uint8_t> window = b.size() >= 12
                                             ? b.first(std::min(b.size(), kSvgSniffWindow))
                                             : (b.size() >= 3 ? b : b.first(2));
  // A UTF-8 byte order mark is skipped, as it would otherwise hide the '<' that has to come first.
  if (window.size() >= 3 && window[0] == 0xEF && window[1] == 0xBB && window[2] == 0xBF)
    window = window.subspan(3);
  const auto first = std::find_if_not(window.begin(), window.end(), is_xml_space);
  if (first == window.end()) return std::nullopt;
  if (window.size() < 4 || *first != '<') return std::nullopt;
  // "<svg" may stand anywhere in the window, since an XML declaration, a doctype or comments can
  // come before it. It is compared without regard to case.
  for (std::size_t i = 0; i + 4 <= window.size(); ++i) {
    if (window[i] == '<' && lower(static_cast<char>(window[i + 1])) == 's' &&
        lower(static_cast<char>(window[i + 2])) == 'v' &&
        lower(static_cast<char>(window[i + 3])) == 'g')
      return ImageFormat::Svg;
  }
  return std::nullopt;
}

// Refuses every reference that is neither a fragment nor a data URL, so no image is fetched by
// path or address.
bool resolve_image_href(std::string_view) {
  return false;
}

bool resolve_image_data(std::string_view mime, std::span<const std::uint8_t> data) {
  // SVG has no pixel size to check here; screen_data_url screens it as a nested document instead.
  if (mime == "image/svg+xml") return true;
  const auto first = std::find_if_not(data.begin(), data.end(), is_xml_space);
  if (first != data.end() && *first == '<') return true;
  if (data.size() >= 10 && std::memcmp(data.data(), "GIF8", 4) == 0) {
    // GIF stores its size as two little-endian 16-bit numbers behind the 6 byte signature: the
    // bytes 0x2C 0x01 mean 44 + 256 = 300.
    const std::uint64_t w = data[6] | (data[7] << 8);
    const std::uint64_t h = data[8] | (data[9] << 8);
    return w * h <= kMaxSvgPixels;
  }
  auto format = codec::sniff_raster(data);
  if (!format) return false;
  auto size = codec::read_header(data, *format);
  // Multiplied in 64 bits, so two large sides cannot wrap round to a small product.
  return size && static_cast<std::uint64_t>(size->width) * size->height <= kMaxSvgPixels;
}

// Reports one thing only, an image over the size limit. Unknown formats, SVG and headers that fail
// in another way all return success and are left to the conversion.
Status check_image_header(std::span<const std::uint8_t> head) {
  const auto format = detect_image_format(head);
  if (!format || *format == ImageFormat::Svg) return {};
  try {
    auto checked = images::check_image_size(head, *format, raster_name(*format));
    if (!checked && checked.error().kind == CoreErrorKind::LimitExceeded) return checked;
  } catch (const std::exception&) {
    // A header that cannot be read is left to the whole file.
  }
  return {};
}

namespace {

Result<Bytes> convert_steps(std::span<const std::uint8_t> bytes,
                            const ImageConvertOptions& options) {
  if (bytes.empty()) return fail(CoreError::invalid_argument("la imagen de entrada está vacía"));
  const auto format = detect_image_format(bytes);
  if (!format) {
    return fail(CoreError::invalid_argument(
        "formato de imagen no reconocido (se aceptan PNG, JPEG, WebP y SVG de entrada)"));
  }
  // Only running out of memory is turned into a result here; other exceptions go on to the caller.
  try {
    auto pixels = *format == ImageFormat::Svg
                      ? rasterise_svg(bytes, options.svg_scale)
                      : images::decode_input_image(bytes, *format, raster_name(*format));
    if (!pixels) return fail(pixels.error());
    // encode and over_white step through four bytes per pixel, so any other layout from the
    // decoder is converted first.
    if (pixels->format != codec::PixelFormat::Rgba)
      *pixels = codec::convert(*pixels, codec::PixelFormat::Rgba);
    return encode(*pixels, options);
  } catch (const std::bad_alloc&) {
    return fail(CoreError::write("sin memoria para convertir la imagen"));
  }
}

}  // namespace

Result<Bytes> convert_image(std::span<const std::uint8_t> bytes,
                            const ImageConvertOptions& options) {
  // Whatever fails here is about the image read or the image written.
  auto out = convert_steps(bytes, options);
  if (!out) return fail(about(std::move(out.error()), CoreErrorCause::Image));
  return out;
}

}  // namespace zv::image_convert
