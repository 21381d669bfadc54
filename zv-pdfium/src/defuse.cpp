// What poppler cannot be trusted with, found with the object model before
// poppler sees a document or draws a page:
// - a field tree deeper than the program's own form walks go: poppler takes
//   time that grows about as the square of the depth, so the document goes
//   to poppler without its interactive form (widgets keep their appearances);
// - drawn streams (page contents, forms, tiling patterns, Type 3 glyphs,
//   annotation appearances) that decode past the program's decode cap are
//   drawn as empty;
// - graphics-state saves nested past kMaxSaveNesting: poppler copies the whole
//   state at every save and keeps them all, so the saves past the bound (and
//   the restores that match them) are left out;
// - a Type 3 glyph, form or pattern that draws itself, directly or through
//   others: cairo draws Type 3 glyphs by recursion and overflows the stack,
//   so the resource entry that closes the loop is taken out;
// - more annotations on a page than poppler loads (it then refuses the whole
//   page): the page is drawn with the first kMaxPageAnnotations of them.
// A page with any of these is handed to poppler as a document of that one
// page, written from the object model with the changes made.
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "facts.h"
#include "zvcore/forms.h"
#include "zvcore/types.h"

namespace zvp {
namespace {

bool is_space(unsigned char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool is_delimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

struct CapReached : std::runtime_error {
  CapReached() : std::runtime_error("decode cap") {}
};

// Reads content-stream bytes as they are decoded: counts them against the
// cap, and follows the nesting of q and Q outside strings, comments, names
// and inline image data. With an output, the bytes are copied there with the
// saves past the bound (and the restores that match them) blanked.
class ContentScan : public Pipeline {
 public:
  explicit ContentScan(std::string* out = nullptr) : Pipeline("content scan", nullptr), out_(out) {}

  void write(unsigned char const* data, size_t len) override {
    if (len > zv::kMaxDecodedStreamBytes - count_) {
      over_cap_ = true;
      throw CapReached();
    }
    count_ += len;
    for (size_t i = 0; i < len; ++i) byte(data[i]);
  }
  void finish() override {}

  // Between two streams of one page's contents, which poppler reads as one.
  void separate() { byte('\n'); }
  void end() { end_token(); }

  bool over_cap() const { return over_cap_; }
  bool too_deep() const { return too_deep_; }

 private:
  enum class State { Normal, Comment, String, Hex, AfterId, Inline, AfterEi };

  void emit(unsigned char c) {
    if (out_) out_->push_back(static_cast<char>(c));
  }

  void byte(unsigned char c) {
    switch (state_) {
      case State::Comment:
        emit(c);
        if (c == '\n' || c == '\r') state_ = State::Normal;
        return;
      case State::String:
        emit(c);
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '(') {
          ++parens_;
        } else if (c == ')' && --parens_ == 0) {
          state_ = State::Normal;
        }
        return;
      case State::Hex:
        emit(c);
        if (c == '>') state_ = State::Normal;
        return;
      case State::AfterId:  // the one white-space byte after ID
        emit(c);
        state_ = State::Inline;
        before_ = ' ';
        last_ = ' ';
        return;
      case State::Inline:
        // The data ends at white space, "EI" and a byte that ends a token.
        emit(c);
        if (c == 'I' && last_ == 'E' && is_space(before_)) state_ = State::AfterEi;
        before_ = last_;
        last_ = c;
        return;
      case State::AfterEi:
        if (!is_space(c) && !is_delimiter(c)) {
          state_ = State::Inline;
          byte(c);
          return;
        }
        state_ = State::Normal;
        break;
      case State::Normal:
        break;
    }
    if (less_) {
      less_ = false;
      if (c == '<') {  // a dictionary opens
        emit(c);
        return;
      }
      state_ = State::Hex;
      byte(c);
      return;
    }
    if (!is_space(c) && !is_delimiter(c)) {
      if (out_ || token_.size() < 2) token_.push_back(static_cast<char>(c));
      ++token_length_;
      return;
    }
    end_token();
    if (state_ == State::AfterId) {
      byte(c);
      return;
    }
    emit(c);
    switch (c) {
      case '%':
        state_ = State::Comment;
        break;
      case '(':
        state_ = State::String;
        parens_ = 1;
        escaped_ = false;
        break;
      case '<':
        less_ = true;
        break;
      case '/':
        // A name: the characters that follow are never an operator.
        name_ = true;
        break;
      default:
        break;
    }
  }

  void end_token() {
    const bool name = std::exchange(name_, false);
    if (token_length_ == 0) return;
    const bool short_token = token_length_ <= 2;
    bool keep = true;
    if (!name && short_token && token_ == "q") {
      if (++depth_ > kMaxSaveNesting) {
        too_deep_ = true;
        keep = false;
      }
    } else if (!name && short_token && token_ == "Q") {
      if (depth_ > kMaxSaveNesting) keep = false;
      if (depth_ > 0) --depth_;
    } else if (!name && short_token && token_ == "ID") {
      state_ = State::AfterId;
    }
    if (out_) {
      if (keep) {
        out_->append(token_);
      } else {
        out_->push_back(' ');
      }
    }
    token_.clear();
    token_length_ = 0;
  }

  std::string* out_;
  std::uint64_t count_ = 0;
  State state_ = State::Normal;
  std::string token_;  // whole with an output, else its first two bytes
  std::size_t token_length_ = 0;
  bool name_ = false;
  bool less_ = false;
  bool escaped_ = false;
  int parens_ = 0;
  unsigned char before_ = ' ', last_ = ' ';
  long depth_ = 0;
  bool over_cap_ = false;
  bool too_deep_ = false;
};

// Objects stored larger than this are not read here: qpdf takes hundreds of
// bytes of memory for every number or name of an object it parses. A page
// that poppler cannot load and that is this large stays unloaded.
constexpr qpdf_offset_t kMaxReadObjectBytes = qpdf_offset_t{4} << 20;

// Whether an indirect object's stored bytes are more than kMaxReadObjectBytes;
// objects inside object streams count as small (their stream is).
bool stored_large(Facts& facts, QPDFObjectHandle obj) {
  if (!obj.isIndirect()) return false;
  if (!facts.offsets_read) {
    facts.offsets_read = true;
    for (const auto& [og, entry] : facts.pdf.getXRefTable()) {
      if (entry.getType() != 1) continue;
      facts.offsets.push_back(entry.getOffset());
      facts.offset_of.emplace(og, entry.getOffset());
    }
    std::sort(facts.offsets.begin(), facts.offsets.end());
  }
  auto found = facts.offset_of.find(obj.getObjGen());
  if (found == facts.offset_of.end()) return false;
  auto next = std::upper_bound(facts.offsets.begin(), facts.offsets.end(), found->second);
  const auto end =
      next == facts.offsets.end() ? static_cast<qpdf_offset_t>(facts.file_size) : *next;
  return end - found->second > kMaxReadObjectBytes;
}

// The page object at an index, found through the page tree as poppler walks
// it (a node met again is skipped) without parsing a large leaf.
std::optional<QPDFObjectHandle> page_at(Facts& facts, int index) {
  std::vector<QPDFObjectHandle> todo{facts.pdf.getRoot().getKey("/Pages")};
  std::set<QPDFObjGen> seen;
  int at = 0;
  while (!todo.empty()) {
    QPDFObjectHandle node = todo.back();
    todo.pop_back();
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
    const bool leaf =
        stored_large(facts, node) || !node.isDictionary() || !node.getKey("/Kids").isArray();
    if (leaf) {
      if (at++ == index) return node;
      continue;
    }
    auto kids = node.getKey("/Kids").getArrayAsVector();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) todo.push_back(*it);
  }
  return std::nullopt;
}

// Decodes a stream through the scan; false when it cannot be decoded (poppler
// then meets the same damage and draws what it can).
bool scan_stream(QPDFObjectHandle stream, ContentScan& scan) {
  try {
    stream.pipeStreamData(&scan, 0, qpdf_dl_specialized, true, false);
  } catch (const std::exception&) {
    if (!scan.over_cap()) return false;
  }
  return true;
}

// Bytes of a stream as poppler would draw them: the decoded data with the
// saves past the bound blanked.
std::string rewritten(QPDFObjectHandle stream) {
  std::string out;
  ContentScan scan(&out);
  scan_stream(stream, scan);
  scan.end();
  return out;
}

// The walk of one page: what it draws, each form, pattern and Type 3 font
// once per document; changes are made in the object model itself, so that
// every later page that draws the same objects gets them.
class PageWalk {
 public:
  explicit PageWalk(Facts& facts) : facts_(facts) {}

  std::size_t changes() const { return changes_; }

  // A stream drawn with its own content; emptied when it decodes past the
  // cap, rewritten when its saves nest too deep.
  void drawn_stream(QPDFObjectHandle stream) {
    ContentScan scan;
    if (!scan_stream(stream, scan)) return;
    scan.end();
    if (scan.over_cap()) {
      stream.replaceStreamData("", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
      ++changes_;
    } else if (scan.too_deep()) {
      stream.replaceStreamData(rewritten(stream), QPDFObjectHandle::newNull(),
                               QPDFObjectHandle::newNull());
      ++changes_;
    }
  }

  void resources(QPDFObjectHandle res) {
    if (!res.isDictionary()) return;
    for (const char* kind : {"/XObject", "/Pattern", "/Font"}) {
      QPDFObjectHandle entries = res.getKey(kind);
      if (!entries.isDictionary()) continue;
      for (const std::string& name : entries.getKeys()) {
        entry(entries, name, entries.getKey(name), std::string_view(kind) == "/Font");
      }
    }
  }

  // An appearance stream or a dictionary of them by state.
  void appearance(QPDFObjectHandle ap) {
    if (ap.isStream()) {
      node(ap, [&] { form(ap); });
    } else if (ap.isDictionary()) {
      for (const std::string& state : ap.getKeys()) {
        QPDFObjectHandle s = ap.getKey(state);
        if (s.isStream()) node(s, [&] { form(s); });
      }
    }
  }

 private:
  void entry(QPDFObjectHandle entries, const std::string& name, QPDFObjectHandle value, bool font) {
    if (font) {
      if (!value.isDictionary() || !value.getKey("/Subtype").isNameAndEquals("/Type3")) return;
    } else if (!value.isStream()) {
      return;
    }
    if (value.isIndirect() && open_.contains(value.getObjGen())) {
      // It is being drawn: drawing it again from inside itself never ends.
      entries.removeKey(name);
      ++changes_;
      return;
    }
    node(value, [&] { font ? type3(value) : form(value); });
  }

  template <class Walk>
  void node(QPDFObjectHandle obj, Walk walk) {
    if (!obj.isIndirect()) {
      walk();
      return;
    }
    const QPDFObjGen og = obj.getObjGen();
    if (!facts_.walked.insert(og).second) {
      if (facts_.changed.contains(og)) ++changes_;
      return;
    }
    const std::size_t before = changes_;
    open_.insert(og);
    walk();
    open_.erase(og);
    if (changes_ != before) facts_.changed.insert(og);
  }

  // A form or a tiling pattern (images and shadings draw no content).
  void form(QPDFObjectHandle stream) {
    QPDFObjectHandle dict = stream.getDict();
    const bool is_form = dict.getKey("/Subtype").isNameAndEquals("/Form");
    const bool is_tiling =
        dict.getKey("/PatternType").isInteger() && dict.getKey("/PatternType").getIntValue() == 1;
    if (!is_form && !is_tiling) return;
    drawn_stream(stream);
    resources(dict.getKey("/Resources"));
  }

  void type3(QPDFObjectHandle font) {
    resources(font.getKey("/Resources"));
    QPDFObjectHandle procs = font.getKey("/CharProcs");
    if (!procs.isDictionary()) return;
    for (const std::string& glyph : procs.getKeys()) {
      QPDFObjectHandle proc = procs.getKey(glyph);
      if (!proc.isStream()) continue;
      if (proc.isIndirect()) {
        if (facts_.walked.insert(proc.getObjGen()).second) {
          const std::size_t before = changes_;
          drawn_stream(proc);
          if (changes_ != before) facts_.changed.insert(proc.getObjGen());
        } else if (facts_.changed.contains(proc.getObjGen())) {
          ++changes_;
        }
      } else {
        drawn_stream(proc);
      }
    }
  }

  Facts& facts_;
  std::set<QPDFObjGen> open_;
  std::size_t changes_ = 0;
};

// The page's content streams read as one; none when they need no change.
std::optional<std::string> page_content(QPDFObjectHandle contents) {
  std::vector<QPDFObjectHandle> streams;
  if (contents.isStream()) {
    streams.push_back(contents);
  } else if (contents.isArray()) {
    for (auto item : contents.getArrayAsVector()) {
      if (item.isStream()) streams.push_back(item);
    }
  }
  ContentScan scan;
  for (auto s : streams) {
    scan_stream(s, scan);
    if (scan.over_cap()) return std::string();
    scan.separate();
  }
  scan.end();
  if (!scan.too_deep()) return std::nullopt;
  std::string out;
  ContentScan copy(&out);
  for (auto s : streams) {
    scan_stream(s, copy);
    copy.separate();
  }
  copy.end();
  return out;
}

// An annotation as the copy draws it: without the entries that lead to other
// pages or other objects a drawing never needs.
QPDFObjectHandle drawn_annotation(QPDFObjectHandle annot) {
  QPDFObjectHandle copy = annot.shallowCopy();
  for (const char* key : {"/P", "/Parent", "/Popup", "/IRT", "/Dest", "/A", "/AA", "/Kids"}) {
    copy.removeKey(key);
  }
  return copy;
}

std::string written(QPDF& pdf) {
  QPDFWriter w(pdf);
  w.setOutputMemory();
  w.setPreserveEncryption(false);
  w.setStreamDataMode(qpdf_s_preserve);
  w.setDecodeLevel(qpdf_dl_none);
  w.setCompressStreams(false);
  w.setLinearization(false);
  w.write();
  auto buffer = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Whether the field tree below /AcroForm /Fields goes deeper than the
// program's own walks of it.
bool form_too_deep(QPDF& pdf) {
  QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
  if (!form.isDictionary()) return false;
  QPDFObjectHandle fields = form.getKey("/Fields");
  if (!fields.isArray()) return false;
  std::vector<std::pair<QPDFObjectHandle, std::uint32_t>> todo;
  for (auto f : fields.getArrayAsVector()) todo.emplace_back(f, 0);
  std::set<QPDFObjGen> seen;
  while (!todo.empty()) {
    auto [field, depth] = todo.back();
    todo.pop_back();
    if (depth > zv::forms::kMaxFieldDepth) return true;
    if (field.isIndirect() && !seen.insert(field.getObjGen()).second) continue;
    if (seen.size() > zv::forms::kMaxCollectedFields) return false;
    if (!field.isDictionary()) continue;
    QPDFObjectHandle kids = field.getKey("/Kids");
    if (!kids.isArray()) continue;
    for (auto k : kids.getArrayAsVector()) todo.emplace_back(k, depth + 1);
  }
  return false;
}

}  // namespace

std::optional<std::string> without_deep_form(Facts* facts) {
  if (!facts) return std::nullopt;
  try {
    if (!form_too_deep(facts->pdf)) return std::nullopt;
    facts->pdf.getRoot().removeKey("/AcroForm");
    return written(facts->pdf);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> defused_page(Facts* facts, int page_index, bool force) {
  if (!facts || page_index < 0) return std::nullopt;
  try {
    std::optional<QPDFObjectHandle> found = page_at(*facts, page_index);
    if (!found || stored_large(*facts, *found) || !found->isDictionary()) return std::nullopt;
    QPDFObjectHandle dict = *found;
    if (stored_large(*facts, dict.getKey("/Annots"))) return std::nullopt;
    QPDFPageObjectHelper page(dict);

    PageWalk walk(*facts);
    const std::optional<std::string> content = page_content(dict.getKey("/Contents"));
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    walk.resources(resources);
    QPDFObjectHandle annots = dict.getKey("/Annots");
    std::vector<QPDFObjectHandle> drawn;
    bool cut = false;
    if (annots.isArray()) {
      const int n = annots.getArrayNItems();
      cut = n > static_cast<int>(kMaxPageAnnotations);
      for (int i = 0; i < n && drawn.size() < kMaxPageAnnotations; ++i) {
        QPDFObjectHandle a = annots.getArrayItem(i);
        if (!a.isDictionary()) continue;
        walk.appearance(a.getKey("/AP").getKey("/N"));
        drawn.push_back(a);
      }
    }
    if (!content && !cut && walk.changes() == 0 && !force) return std::nullopt;

    // The page alone, its inherited attributes on itself.
    QPDFObjectHandle copy = dict.shallowCopy();
    copy.removeKey("/Parent");
    copy.removeKey("/B");
    copy.removeKey("/StructParents");
    for (const char* key : {"/MediaBox", "/CropBox", "/Rotate", "/Resources"}) {
      QPDFObjectHandle v = page.getAttribute(key, false);
      if (!v.isNull()) copy.replaceKey(key, v);
    }
    if (content) {
      copy.replaceKey("/Contents", facts->pdf.newStream(*content));
    }
    QPDFObjectHandle kept = QPDFObjectHandle::newArray();
    for (auto& a : drawn) kept.appendItem(facts->pdf.makeIndirectObject(drawn_annotation(a)));
    if (annots.isArray()) copy.replaceKey("/Annots", kept);
    QPDFObjectHandle alone = facts->pdf.makeIndirectObject(copy);

    QPDF out;
    out.emptyPDF();
    QPDFPageDocumentHelper(out).addPage(QPDFPageObjectHelper(alone), false);
    return written(out);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace zvp
