// Embedded files: the entries of the name tree and of FileAttachment
// annotations, embedding, listing, reading and removal.
#include "zvcore/tools/add_attachments.h"

#include <zlib.h>
#include <qpdf/Buffer.hh>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>

#include "zvcore/doc.h"
#include "zvcore/error.h"
#include "zvcore/fonts.h"
#include "zvcore/internal/add_attachments.h"
#include "zvcore/utf8.h"

namespace zv::add_attachments {
namespace {

// Works on the files carried inside a PDF: takes the PDF's bytes, opens them as a document and,
// where something changes, returns newly saved bytes. The shared base is a flat list of entries,
// read from the catalog's name tree first and then from page annotations, with sets of known
// filespec references and names that keep one file from being reported twice. A changed tree is
// not edited in place: its old nodes are deleted and one new node is written, so a partial read
// must be refused before any rewrite. Removal depends on its order: sort the entries, rewrite the
// tree, clean annotations and /AF arrays, then work out which objects are still used and delete
// the rest.
constexpr std::size_t kMaxNameChars = 120;
// Listing reports decoded sizes up to this many bytes.
constexpr std::uint64_t kMaxListedSize = 64ull << 20;
// Stored streams above this length are trusted for their declared size.
constexpr std::uint64_t kTrustDeclaredAbove = 1u << 20;
// Output space for one inflate call. The meter counts the bytes and overwrites them on the next
// call, so measuring a large file takes no more memory than this.
constexpr std::size_t kInflateChunk = 32768;
// Highest number tried in "name (n).ext". Numbering starts at 2, because the file without a number
// counts as the first.
constexpr int kMaxUniqueNumber = 999;

// Gives the object and generation number as "12 0" for error messages. A failure here yields "?",
// so that describing an error does not raise another one.
std::string object_text(QPDFObjectHandle h) {
  try {
    return h.getObjGen().unparse(' ');
  } catch (const std::exception&) {
    return "?";
  }
}

// A string object: qpdf picks literal or hexadecimal form on write.
QPDFObjectHandle string_object(const std::string& bytes) {
  return QPDFObjectHandle::newString(bytes);
}

// A string that is stored directly (a reference is not followed), decoded.
std::optional<std::string> direct_text(QPDFObjectHandle dict, const char* key) {
  try {
    auto v = dict.getKey(key);
    // A handle from getKey stays indirect although isString looks through the reference, so the
    // indirect test has to be made separately. A missing key gives a null object, which fails the
    // string test.
    if (v.isIndirect() || !v.isString()) return std::nullopt;
    return doc::decode_text_string(v.getStringValue());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Finds the catalog for reading; any failure simply gives no catalog. Code that changes the
// catalog goes through catalog_ref instead, which needs a reference and explains what is wrong.
std::optional<QPDFObjectHandle> catalog_dict(PdfDocument& doc) {
  try {
    auto root = doc::resolve(doc, doc.trailer().getKey("/Root"));
    if (root && root->isDictionary()) return root;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// A subtype that is missing, not a name or unreadable counts as "not an attachment", so the
// annotation is left alone by listing and removal alike.
bool is_file_attachment(PdfDocument& doc, QPDFObjectHandle annot) {
  try {
    auto subtype = doc::resolve(doc, annot.getKey("/Subtype"));
    return subtype && subtype->isName() && subtype->getName() == "/FileAttachment";
  } catch (const std::exception&) {
    return false;
  }
}

// Gives the contents of a dictionary stored directly or by reference. Callers that compare
// identity keep the stored handle beside the result, since the object number is taken from that
// one.
std::optional<QPDFObjectHandle> resolved_dict(PdfDocument& doc, QPDFObjectHandle obj) {
  try {
    auto r = doc::resolve(doc, obj);
    if (r && r->isDictionary()) return r;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// ---- names ----------------------------------------------------------------

bool is_control(char32_t c) {
  // Covers the control codes 0 to 31, DEL, and the second control block 128 to 159. The tests are
  // on decoded code points, not on UTF-8 bytes, where 128 to 159 occur inside ordinary letters.
  return c < 32 || c == 127 || (c >= 128 && c <= 159);
}

// The embeddings, overrides and isolates that reorder the text around them:
// "invoice\u202Efdp.exe" shows as "invoiceexe.pdf".
bool is_bidi_control(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The second loop stops at b, so a text of nothing but white space ends with b equal to e and
// becomes empty.
void trim_white(std::u32string& s) {
  std::size_t b = 0;
  while (b < s.size() && utf8::is_white_space(s[b])) ++b;
  std::size_t e = s.size();
  while (e > b && utf8::is_white_space(s[e - 1])) --e;
  s = s.substr(b, e - b);
}

// stem + " (n)" + extension; the extension starts at the last dot unless
// that dot begins the name.
std::string numbered(const std::string& name, std::size_t n) {
  // With n = 2, "a.tar.gz" becomes "a.tar (2).gz", "notes" becomes "notes (2)" and ".profile"
  // becomes ".profile (2)", because a dot at position 0 does not start an extension.
  const auto dot = name.rfind('.');
  const bool split = dot != std::string::npos && dot != 0;
  const std::string stem = split ? name.substr(0, dot) : name;
  const std::string ext = split ? name.substr(dot) : std::string();
  return stem + " (" + std::to_string(n) + ")" + ext;
}

// The chosen name is also recorded in used, so passing the same set for a whole batch keeps its
// files apart: with "a.pdf" taken, the next two requests for it give "a (2).pdf" and "a (3).pdf".
std::string unique_name(const std::string& name, std::set<std::string>& used) {
  std::string chosen = name;
  if (used.contains(chosen)) {
    bool found = false;
    for (int n = 2; n <= kMaxUniqueNumber && !found; ++n) {
      chosen = numbered(name, static_cast<std::size_t>(n));
      found = !used.contains(chosen);
    }
    if (!found) chosen = numbered(name, used.size());
  }
  used.insert(chosen);
  return chosen;
}

// Units are powers of 1024 and the text is rounded: 1023 gives "1023 B", 1536 gives "2 KB" and
// 5242880 gives "5.0 MB".
std::string size_text(std::uint64_t n) {
  char buf[64];
  if (n < 1024) {
    std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(n));
  } else if (n < 1024 * 1024) {
    std::snprintf(buf, sizeof buf, "%.0f KB", static_cast<double>(n) / 1024.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(n) / 1048576.0);
  }
  return buf;
}

// The name in double quotes, escaped for an error message.
std::string quoted(std::string_view name) {
  // Bytes above 127 are copied unchanged, so UTF-8 letters survive; only quotes, backslashes and
  // control bytes are escaped. The loop uses unsigned char so that those high bytes do not turn
  // negative and fall under the test for c < 32.
  std::string out = "\"";
  for (unsigned char c : name) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 32 || c == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u{%x}", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The cause and the limit travel as fields beside the text, so the error can be told apart without
// reading the message. The limit is a parameter because adding and removing read the tree with
// different ones.
CoreError truncated_tree_error(std::size_t entry_limit) {
  CoreError error = CoreError::invalid_argument(
      "el árbol de adjuntos pasa de " + std::to_string(entry_limit) + " entradas o de " +
      std::to_string(kTreeDepthLimit) + " niveles: reescribirlo perdería adjuntos");
  error.cause = CoreErrorCause::AttachmentTree;
  error.limit = entry_limit;
  return error;
}

// ---- sizes ------------------------------------------------------------------

// The /Filter names, or none when there is no /Filter or it is malformed.
std::optional<std::vector<std::string>> filter_list(QPDFObjectHandle dict) {
  // A single name becomes a list of one. An empty array gives an empty list, not "none", so
  // callers test for both; a single item that is not a name voids the whole list.
  try {
    if (!dict.hasKey("/Filter")) return std::nullopt;
    auto f = dict.getKey("/Filter");
    if (f.isName()) return std::vector<std::string>{f.getName()};
    if (!f.isArray()) return std::nullopt;
    std::vector<std::string> out;
    for (auto item : f.getArrayAsVector()) {
      if (!item.isName()) return std::nullopt;
      out.push_back(item.getName());
    }
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Filters that decoding undoes; data under any other (an image codec, an
// unknown name) is the file itself as stored.
bool decodable(const std::vector<std::string>& filters) {
  static constexpr std::string_view kGeneral[] = {
      "/FlateDecode", "/Fl",  "/LZWDecode",     "/LZW", "/ASCIIHexDecode",
      "/AHx",         "/A85", "/ASCII85Decode", "/RL",  "/RunLengthDecode"};
  // all_of is true for an empty range, so without this test a stream with no filters would count
  // as one that needs decoding.
  if (filters.empty()) return false;
  // One foreign filter is enough for false: ["/ASCII85Decode", "/DCTDecode"] is returned as
  // stored, with neither layer undone.
  return std::all_of(filters.begin(), filters.end(), [](const std::string& f) {
    return std::find(std::begin(kGeneral), std::end(kGeneral), f) != std::end(kGeneral);
  });
}

// Measures the decoded sizes of one listing's files: one inflate state and
// one output buffer serve every stream, and each stream is measured once.
class SizeMeter {
 public:
  SizeMeter() = default;
  // z_ owns memory allocated by zlib through a plain pointer. A copy would share that pointer and
  // inflateEnd would release it twice.
  SizeMeter(const SizeMeter&) = delete;
  SizeMeter& operator=(const SizeMeter&) = delete;
  ~SizeMeter() {
    // inflateEnd may only follow a successful inflateInit; a listing with no plain Flate stream
    // never gets that far.
    if (ready_) inflateEnd(&z_);
  }

  // No value means that the size could not be determined or passed the cap, which is different
  // from a size of 0 for an empty file.
  std::optional<std::uint64_t> stream_size(PdfDocument& doc, QPDFObjectHandle stream);

 private:
  std::optional<std::uint64_t> uncached_size(PdfDocument& doc, QPDFObjectHandle stream);
  std::optional<std::uint64_t> inflated_size(const Buffer& raw);
  // raw: the stream's stored data when already read, else null.
  std::optional<std::uint64_t> measure(QPDFObjectHandle stream, QPDFObjectHandle dict,
                                       const std::optional<std::vector<std::string>>& filters,
                                       const Buffer* raw);

  // The zeroed struct matters: inflateInit reads zalloc, zfree and opaque, and null there selects
  // zlib's own allocator.
  z_stream z_{};
  bool ready_ = false;
  std::vector<unsigned char> out_;
  // Keyed by object number. Failures are stored as well, so a damaged stream shared by several
  // files is not tried again for each of them.
  std::map<ObjectRef, std::optional<std::uint64_t>> cache_;
};

// Inflated length counted in fixed steps; none on an inflate error or past
// the listing cap.
std::optional<std::uint64_t> SizeMeter::inflated_size(const Buffer& raw) {
  // The first stream allocates the inflate state and the buffer; later ones only reset the state,
  // which keeps its memory. The reset is also what clears the leftovers of a stream that was
  // abandoned halfway.
  if (!ready_) {
    if (inflateInit(&z_) != Z_OK) return std::nullopt;
    ready_ = true;
    out_.resize(kInflateChunk);
  } else if (inflateReset(&z_) != Z_OK) {
    return std::nullopt;
  }
  // zlib declares next_in without const unless told otherwise, but inflate only reads from it, so
  // the buffer is not modified.
  z_.next_in = const_cast<unsigned char*>(raw.getBuffer());
  // avail_in is narrower than size_t on 64-bit systems. Without the clamp a length just over 4 GiB
  // would wrap round to a tiny one.
  z_.avail_in = static_cast<uInt>(std::min<std::size_t>(raw.getSize(), UINT32_MAX));
  std::uint64_t total = 0;
  std::optional<std::uint64_t> result;
  for (;;) {
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(out_.size());
    const int rc = inflate(&z_, Z_NO_FLUSH);
    // Adds what this round produced. A file of 70,000 bytes is counted as 32768 + 32768 + 4464.
    total += out_.size() - z_.avail_out;
    // Tested before the end mark, so a stream that ends in the very round that passes the cap
    // still gives none. It also bounds the work on data that expands enormously to the cap plus
    // one chunk.
    if (total > kMaxListedSize) break;
    if (rc == Z_STREAM_END) {
      result = total;
      break;
    }
    // Besides damaged data this catches Z_BUF_ERROR, which zlib returns when a call can make no
    // progress, as happens when the input ran out exactly as the previous round filled the buffer.
    if (rc != Z_OK) break;
    // No progress with input left over: the data ended without its end mark.
    if (z_.avail_out != 0 && z_.avail_in == 0) break;
  }
  return result;
}

// Chooses the cheapest way to a size: the stored length when there are no filters, counting for
// plain Flate, and a full decode for the rest. An exception on any of these ways means an unknown
// size.
std::optional<std::uint64_t> SizeMeter::measure(
    QPDFObjectHandle stream, QPDFObjectHandle dict,
    const std::optional<std::vector<std::string>>& filters, const Buffer* raw) {
  try {
    std::shared_ptr<Buffer> read;
    // Reads the stored data only when a branch needs it and the caller has not read it already.
    // The reference it returns points into read, which is declared outside the lambda to keep the
    // buffer alive.
    auto stored = [&]() -> const Buffer& {
      if (raw != nullptr) return *raw;
      read = stream.getRawStreamData();
      return *read;
    };
    // Without filters the stored bytes are the file itself. This return comes before the cap
    // below, so such a file shows its real length even above 64 MiB.
    if (!filters || filters->empty()) return stored().getSize();
    std::optional<std::uint64_t> size;
    // Decode parameters can name a predictor, whose extra byte per row would be counted as file
    // data. Streams with parameters, several filters or another filter name therefore go through
    // the full decoder.
    if (filters->size() == 1 && (*filters)[0] == "/FlateDecode" && !dict.hasKey("/DecodeParms")) {
      size = inflated_size(stored());
    } else if (auto data = doc::decode_stream(stream)) {
      size = data->size();
    }
    // inflated_size has already applied the cap; the test is for sizes that come from the full
    // decoder.
    if (size && *size > kMaxListedSize) return std::nullopt;
    return size;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::uint64_t> SizeMeter::stream_size(PdfDocument& doc, QPDFObjectHandle stream) {
  // A stream that several files share is read and measured once.
  const bool shared = stream.isIndirect();
  const auto ref = ObjectRef::of(stream);
  if (shared) {
    if (auto it = cache_.find(ref); it != cache_.end()) return it->second;
  }
  auto size = uncached_size(doc, stream);
  // Stores the result even when it is "unknown"; the lookup above then returns that answer as
  // found.
  if (shared) cache_.emplace(ref, size);
  return size;
}

// Tries to get by with the size the file declares and falls back to measuring. The declared size
// is considered only for filtered streams, because without filters the stored length is already
// the exact answer.
std::optional<std::uint64_t> SizeMeter::uncached_size(PdfDocument& doc, QPDFObjectHandle stream) {
  QPDFObjectHandle dict;
  try {
    dict = stream.getDict();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const auto filters = filter_list(dict);
  // Read once for the test below and again used by the measure.
  std::shared_ptr<Buffer> raw;
  try {
    std::optional<std::uint64_t> declared;
    if (auto params = doc::get_dict(doc, dict, "Params")) {
      auto size = params->getKey("/Size");
      if (!size.isIndirect() && size.isInteger()) {
        // A negative size becomes 0. With the margin of 64 it then cannot reach a stored length
        // above 1 MiB, so the stream is measured.
        declared = static_cast<std::uint64_t>(std::max<long long>(0, size.getIntValue()));
      }
    }
    if (declared && filters && !filters->empty()) {
      raw = stream.getRawStreamData();
      const std::uint64_t stored = raw->getSize();
      // Saturating: a declared size near 2^64 stays plausible.
      const std::uint64_t plus =
          *declared > std::numeric_limits<std::uint64_t>::max() - 64 ? *declared : *declared + 64;
      // Compressed data should not be much longer than the file, so a declared size well below the
      // stored length is not believed. With 2,000,000 bytes stored, a declared 1,999,950 gives
      // 2,000,014 and is returned undecoded, while 1,500,000 leads to measuring. The size returned
      // here is not held to the listing cap.
      if (stored > kTrustDeclaredAbove && plus >= stored) return declared;
    }
  } catch (const std::exception&) {
  }
  // raw is null when the test above did not need the data or reading it threw. The measure then
  // reads the stream itself if its branch needs it.
  return measure(stream, dict, filters, raw.get());
}

// ---- embedding ----------------------------------------------------------------

QPDFObjectHandle embedded_file(PdfDocument& doc, const NewAttachment& attachment,
                               const std::string& name) {
  auto params = QPDFObjectHandle::newDictionary();
  // The length before compression. Listing returns this value without decoding when the stored
  // stream is large, so it has to match the data.
  params.replaceKey("/Size",
                    QPDFObjectHandle::newInteger(static_cast<long long>(attachment.data.size())));
  if (attachment.creation_date)
    params.replaceKey("/CreationDate", string_object(encode_text(*attachment.creation_date)));
  if (attachment.modification_date)
    params.replaceKey("/ModDate", string_object(encode_text(*attachment.modification_date)));

  auto stream =
      fonts::compressed_stream(doc, std::string(attachment.data.begin(), attachment.data.end()));
  // The handle shares the stream's own dictionary, so the keys set below land in the stream
  // without writing the dictionary back.
  auto dict = stream.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
  dict.replaceKey("/Params", params);
  // The caller's type wins; otherwise it is derived from the extension of the final stored name.
  // When neither gives one, /Subtype is left out.
  std::optional<std::string> mime = attachment.mime_type;
  if (!mime) {
    if (auto m = mime_for_name(name)) mime = std::string(*m);
  }
  // The slash inside a type such as "text/csv" is passed as it is; qpdf escapes it when writing
  // the name, as /text#2fcsv.
  if (mime) dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/" + *mime));
  // /EF must hold a reference: embedded_file_stream skips values stored directly, so a direct one
  // would not be found again.
  return doc.pdf().makeIndirectObject(stream);
}

QPDFObjectHandle file_specification(const NewAttachment& attachment, const std::string& name,
                                    QPDFObjectHandle stream) {
  auto fs = QPDFObjectHandle::newDictionary();
  fs.replaceKey("/Type", QPDFObjectHandle::newName("/Filespec"));
  // /F and /UF carry the same bytes, so a reader that knows only the older /F still gets the full
  // name. filespec_name prefers /UF.
  fs.replaceKey("/F", string_object(encode_text(name)));
  fs.replaceKey("/UF", string_object(encode_text(name)));
  auto ef = QPDFObjectHandle::newDictionary();
  // Both keys refer to the same stream object, so the data is stored once.
  ef.replaceKey("/F", stream);
  ef.replaceKey("/UF", stream);
  fs.replaceKey("/EF", ef);
  fs.replaceKey("/AFRelationship",
                QPDFObjectHandle::newName("/" + attachment.relationship.value_or("Unspecified")));
  if (attachment.description)
    fs.replaceKey("/Desc", string_object(encode_text(*attachment.description)));
  return fs;
}

// Needs only the request, so it runs before the PDF is parsed. Both limits are inclusive: with
// max_files = 10, ten files pass and eleven fail.
Status check_new_attachments(const std::vector<NewAttachment>& new_attachments,
                             std::uint64_t max_total, std::uint64_t max_files) {
  if (new_attachments.empty())
    return fail(CoreError::invalid_argument("no hay ningún archivo que adjuntar"));
  if (new_attachments.size() > max_files) {
    return fail(CoreError::invalid_argument("como mucho " + std::to_string(max_files) +
                                            " adjuntos por pasada (llegaron " +
                                            std::to_string(new_attachments.size()) + ")"));
  }
  std::uint64_t total = 0;
  for (const auto& s : new_attachments) total += s.data.size();
  if (total > max_total) {
    return fail(CoreError::invalid_argument("los adjuntos suman " + size_text(total) +
                                            ", por encima del límite de " + size_text(max_total)));
  }
  return {};
}

Result<Bytes> save(PdfDocument& doc) {
  auto out = doc::save_document(doc);
  // Any other kind of failure is turned into a write error with its message kept, so callers see
  // one kind for everything that goes wrong while saving.
  if (!out && out.error().kind != CoreErrorKind::Write) {
    return fail(CoreError::write(out.error().message));
  }
  return out;
}

// ---- removal -------------------------------------------------------------------

struct PageAnnotsResult {
  std::vector<QPDFObjectHandle> removed_fs;  // /FS of each removed annotation
  // Only annotations that are objects of their own; one written directly in the array disappears
  // with its array entry.
  std::set<ObjectRef> removed_annots;
};

// Drops the removed files' FileAttachment annotations from every page. An
// indirect /Annots array shared by pages is changed once; when it empties it
// goes from every page that names it.
void strip_annotations(PdfDocument& doc, const PageMap& pages, const RemovalSets& sets,
                       PageAnnotsResult& out) {
  std::set<ObjectRef> handled;
  std::set<ObjectRef> emptied;
  for (ObjectRef page : pages) {
    const auto array_ref = doc::page_annots_ref(doc, page);
    // The first page that names a shared array does the work. Later pages can be skipped because
    // the array is rewritten under the same object number and their references still lead to it.
    if (array_ref && !handled.insert(*array_ref).second) continue;
    std::vector<QPDFObjectHandle> keep;
    std::vector<QPDFObjectHandle> gone;
    const auto items = doc::page_annots(doc, page);
    for (const auto& item : items) {
      // Anything that cannot be resolved or read stays on the page: an entry goes only after it
      // has been positively matched to a removed file.
      bool remove = false;
      try {
        auto annot = resolved_dict(doc, item);
        if (annot && is_file_attachment(doc, *annot) && annot->hasKey("/FS")) {
          // The unresolved value is kept because the match goes first by object number, which a
          // directly stored dictionary does not have.
          auto fs_stored = annot->getKey("/FS");
          auto fs = resolved_dict(doc, fs_stored);
          if (fs && is_removed_object(sets, fs_stored, *fs)) {
            remove = true;
            out.removed_fs.push_back(fs_stored);
          }
        }
      } catch (const std::exception&) {
      }
      (remove ? gone : keep).push_back(item);
    }
    if (gone.empty()) continue;
    auto dict = doc::page_dict(doc, page);
    if (!dict) continue;
    try {
      if (array_ref) {
        if (keep.empty()) {
          doc::remove_object(doc, *array_ref);
          emptied.insert(*array_ref);
          dict->removeKey("/Annots");
        } else {
          // Replacing the object keeps its number, so the change reaches all the pages that share
          // the array.
          doc.pdf().replaceObject(array_ref->objgen(), QPDFObjectHandle::newArray(keep));
        }
      } else if (keep.empty()) {
        dict->removeKey("/Annots");
      } else {
        dict->replaceKey("/Annots", QPDFObjectHandle::newArray(keep));
      }
    } catch (const std::exception&) {
      // The annotations of this page are then not recorded as removed, so their objects are not
      // deleted while the page may still list them.
      continue;
    }
    for (const auto& item : gone) {
      if (item.isIndirect()) out.removed_annots.insert(ObjectRef::of(item));
    }
  }
  // The other pages that named an emptied array lose /Annots too.
  if (!emptied.empty()) {
    for (ObjectRef page : pages) {
      auto array_ref = doc::page_annots_ref(doc, page);
      if (!array_ref || !emptied.contains(*array_ref)) continue;
      if (auto dict = doc::page_dict(doc, page)) {
        try {
          dict->removeKey("/Annots");
        } catch (const std::exception&) {
        }
      }
    }
  }
  // Deletion waits until all the pages are done. An annotation listed in two different arrays
  // would otherwise no longer resolve at the second one and its entry would be kept there.
  for (ObjectRef r : out.removed_annots) doc::remove_object(doc, r);
}

// Takes the removed files out of the associated files of a page or of the catalog. Entries that do
// not match keep their order and their stored form, and a holder without /AF is left untouched.
void filter_af(PdfDocument& doc, QPDFObjectHandle holder, const RemovalSets& sets) {
  try {
    if (!holder.isDictionary() || !holder.hasKey("/AF")) return;
    auto items = doc::get_array(doc, holder, "AF");
    if (!items) return;
    std::vector<QPDFObjectHandle> keep;
    ItemCursor cursor{*items};
    while (auto item = next_unmatched_entry(cursor, doc, sets)) keep.push_back(*item);
    // The filter only drops entries, so equal counts mean that nothing matched and the stored
    // array can stay as it is.
    if (keep.size() == items->size()) return;
    if (keep.empty()) {
      holder.removeKey("/AF");
    } else {
      // The new array is placed directly in this holder. If /AF was a reference, the old array is
      // not altered, and another holder that names it is filtered on its own turn.
      holder.replaceKey("/AF", QPDFObjectHandle::newArray(keep));
    }
  } catch (const std::exception&) {
  }
}

// Objects that the attachments left in the document still use: the files of
// the remaining tree entries, of every FileAttachment annotation still on a
// page and of every /AF entry left.
std::set<ObjectRef> objects_in_use(PdfDocument& doc, const PageMap& pages,
                                   const std::vector<AttachmentEntry>& kept_tree) {
  // Reads pages and catalog as they stand now, so it must run after annotations and /AF arrays
  // have been cleaned. Run earlier, the references about to go would count as uses and keep the
  // removed files in the document.
  std::set<ObjectRef> used;
  for (const auto& e : kept_tree) collect_filespec_objects(doc, e.filespec, used);
  auto af_items = [&](QPDFObjectHandle holder) {
    if (auto items = doc::get_array(doc, holder, "AF")) {
      for (const auto& item : *items) collect_filespec_objects(doc, item, used);
    }
  };
  for (ObjectRef page : pages) {
    for (const auto& item : doc::page_annots(doc, page)) {
      auto annot = resolved_dict(doc, item);
      if (!annot || !is_file_attachment(doc, *annot)) continue;
      try {
        if (annot->hasKey("/FS")) collect_filespec_objects(doc, annot->getKey("/FS"), used);
      } catch (const std::exception&) {
      }
    }
    if (auto dict = doc::lookup(doc, page)) af_items(*dict);
  }
  if (auto catalog = catalog_dict(doc)) af_items(*catalog);
  return used;
}

}  // namespace

// ---- entries and the name tree ------------------------------------------------

Result<ObjectRef> catalog_ref(PdfDocument& doc) {
  // Changes to the catalog are made through its object number, so a /Root stored directly is an
  // error here. The message tells a missing key from one of the wrong type.
  try {
    auto root = doc.trailer().getKey("/Root");
    if (root.isIndirect()) return ObjectRef::of(root);
    const std::string what =
        root.isNull() ? std::string("falta la clave /Root")
                      : std::string("se esperaba una referencia y hay un objeto de tipo ") +
                            root.getTypeName();
    return fail(CoreError::parse("el PDF no tiene un /Root utilizable: " + what));
  } catch (const std::exception& e) {
    return fail(CoreError::parse(std::string("el PDF no tiene un /Root utilizable: ") + e.what()));
  }
}

// An empty /UF does not hide a usable /F. Names stored by reference are ignored, since direct_text
// does not follow them; without any name, an annotation's file is not listed.
std::optional<std::string> filespec_name(QPDFObjectHandle dict) {
  if (auto uf = direct_text(dict, "/UF"); uf && !uf->empty()) return uf;
  if (auto f = direct_text(dict, "/F"); f && !f->empty()) return f;
  return std::nullopt;
}

std::optional<QPDFObjectHandle> embedded_file_stream(PdfDocument& doc, QPDFObjectHandle filespec) {
  auto ef = doc::get_dict(doc, filespec, "EF");
  if (!ef) return std::nullopt;
  // Takes the first key, in the order of kEmbeddedFileKeys, whose reference leads to a stream. A
  // broken first key therefore does not lose the file when a later one works.
  for (const char* key : kEmbeddedFileKeys) {
    try {
      auto v = ef->getKey(key);
      if (!v.isIndirect()) continue;
      auto target = doc::resolve(doc, v);
      if (target && target->isStream()) return target;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

// A document without a catalog, /Names or /EmbeddedFiles gives an empty result, not an error.
// Besides the entries it returns the old tree's nodes, which a rewrite has to delete, and whether
// the limits cut the reading short.
NameTreeRead read_name_tree(PdfDocument& doc, std::size_t entry_limit) {
  NameTreeRead out;
  auto catalog = catalog_dict(doc);
  if (!catalog) return out;
  auto names = doc::get_dict(doc, *catalog, "Names");
  if (!names || !names->hasKey("/EmbeddedFiles")) return out;
  auto scan =
      doc::collect_name_tree(doc, names->getKey("/EmbeddedFiles"), kTreeDepthLimit, entry_limit);
  for (auto& [key, value] : scan.entries) {
    AttachmentEntry e;
    e.filespec = value;
    e.name = doc::decode_text_string(key);
    // The raw key bytes are kept beside the decoded name: names are compared and shown decoded,
    // while a rewrite puts back exactly the bytes that were stored.
    e.key = key;
    out.entries.push_back(std::move(e));
  }
  out.nodes = std::move(scan.nodes);
  out.truncated = scan.truncated;
  return out;
}

// The two sets are both input and output. Seeded with the tree they hide files already listed
// there, and each find is added, so a file attached on pages 2 and 5 is reported once, for page 2.
std::vector<AttachmentEntry> collect_annotation_entries(PdfDocument& doc,
                                                        std::set<ObjectRef>& known_filespecs,
                                                        std::set<std::string>& known_names,
                                                        std::size_t limit) {
  std::vector<AttachmentEntry> out;
  if (limit == 0) return out;
  const auto pages = doc::page_map(doc);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (const auto& item : doc::page_annots(doc, pages[p])) {
      if (out.size() >= limit) return out;
      try {
        auto annot = resolved_dict(doc, item);
        if (!annot || !is_file_attachment(doc, *annot) || !annot->hasKey("/FS")) continue;
        auto fs_stored = annot->getKey("/FS");
        // A filespec seen before is skipped without being resolved again. A direct dictionary has
        // no number, so it can only be recognised by its name further down.
        if (fs_stored.isIndirect() && !known_filespecs.insert(ObjectRef::of(fs_stored)).second) {
          continue;
        }
        auto fs = resolved_dict(doc, fs_stored);
        if (!fs) continue;
        auto name = filespec_name(*fs);
        // A different filespec with a name already known is skipped too, so the names added here
        // are unique within the combined list.
        if (!name || !known_names.insert(*name).second) continue;
        AttachmentEntry e;
        e.filespec = fs_stored;
        e.name = std::move(*name);
        // The index counts from 0 and the reported page from 1.
        e.page = static_cast<std::uint32_t>(p + 1);
        e.from_annotation = true;
        out.push_back(std::move(e));
      } catch (const std::exception&) {
      }
    }
  }
  return out;
}

// Run between reading the tree and reading the annotations, so that an annotation pointing at a
// tree entry's file is not taken for another file.
void seed_known(const std::vector<AttachmentEntry>& tree, std::set<ObjectRef>& known_filespecs,
                std::set<std::string>& known_names) {
  for (const auto& e : tree) {
    if (e.filespec.isIndirect()) known_filespecs.insert(ObjectRef::of(e.filespec));
    known_names.insert(e.name);
  }
}

// Tree entries come before annotation entries. A search that stops at the first match therefore
// prefers the tree.
std::vector<AttachmentEntry> collect_entries(PdfDocument& doc) {
  auto entries = read_name_tree(doc).entries;
  std::set<ObjectRef> filespecs;
  std::set<std::string> names;
  seed_known(entries, filespecs, names);
  auto annots = collect_annotation_entries(doc, filespecs, names);
  for (auto& e : annots) entries.push_back(std::move(e));
  return entries;
}

Status write_name_tree(PdfDocument& doc, std::vector<NameTreePair> pairs,
                       const std::vector<ObjectRef>& old_nodes) {
  // The pairs already hold handles to the filespecs, so deleting the nodes that listed them loses
  // none. Reading the tree again after this point would find nothing.
  for (ObjectRef r : old_nodes) doc::remove_object(doc, r);
  // Sorted by the decoded text, compared as UTF-8 bytes (so by code point).
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // Keys may be stored in different encodings, so raw bytes would sort wrongly: "A" as FE FF 00
    // 41 would come after a plain "B". The index leads back to the original bytes, which are the
    // ones written.
    order.emplace_back(doc::decode_text_string(pairs[i].first), i);
  }
  // Entries with equal names keep the order in which they arrived.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  try {
    auto array = QPDFObjectHandle::newArray();
    for (const auto& [text, i] : order) {
      array.appendItem(string_object(pairs[i].first));
      array.appendItem(pairs[i].second);
    }
    auto node = QPDFObjectHandle::newDictionary();
    // A root that holds /Names itself needs neither /Kids nor /Limits, so a single node is a
    // complete tree of any size.
    node.replaceKey("/Names", array);
    const ObjectRef ref = doc::add_object(doc, node);
    return set_embedded_files_root(doc, ref);
  } catch (const std::exception& e) {
    return fail(CoreError::parse(std::string("catálogo inválido: ") + e.what()));
  }
}

// Points the catalog at a new tree root, or drops the tree when root is empty. /Names may be
// missing, direct or an object of its own; whichever it is, the other name trees it holds are
// kept.
Status set_embedded_files_root(PdfDocument& doc, std::optional<ObjectRef> root) {
  auto cref = catalog_ref(doc);
  if (!cref) return fail(cref.error());
  auto catalog = doc::lookup(doc, *cref);
  if (!catalog || !catalog->isDictionary()) {
    return fail(CoreError::parse("catálogo inválido: el objeto " + cref->objgen().unparse(' ') +
                                 (catalog ? " no es un diccionario" : " no existe")));
  }
  try {
    auto names = catalog->getKey("/Names");
    std::optional<ObjectRef> names_ref;
    // Stays empty when /Names is missing or a direct value that is no dictionary; a new dictionary
    // then takes its place.
    QPDFObjectHandle work = QPDFObjectHandle::newDictionary();
    if (names.isIndirect()) {
      names_ref = ObjectRef::of(names);
      auto target = doc::lookup(doc, *names_ref);
      if (!target || !target->isDictionary()) {
        return fail(CoreError::parse("/Names inválido: el objeto " + object_text(names) +
                                     (target ? " no es un diccionario" : " no existe")));
      }
      // The edit is made on a copy and becomes visible only when it is stored below. The copy is
      // shallow, so the other entries still refer to the same objects.
      work = target->shallowCopy();
    } else if (names.isDictionary()) {
      work = names.shallowCopy();
    }
    if (root) {
      // Fetching the object by number gives an indirect handle, so the dictionary gets a reference
      // to the node and not a second copy of it.
      work.replaceKey("/EmbeddedFiles", doc.pdf().getObject(root->objgen()));
    } else {
      work.removeKey("/EmbeddedFiles");
    }
    // When the attachments were the only entry, /Names goes altogether instead of staying behind
    // as an empty dictionary.
    const bool empty = work.getKeys().empty();
    if (names_ref) {
      if (empty) {
        doc::remove_object(doc, *names_ref);
        catalog->removeKey("/Names");
      } else {
        // Written back under its old number, so the catalog's reference stays valid and needs no
        // change.
        doc.pdf().replaceObject(names_ref->objgen(), work);
      }
    } else if (empty) {
      catalog->removeKey("/Names");
    } else {
      catalog->replaceKey("/Names", work);
    }
    return {};
  } catch (const std::exception& e) {
    return fail(CoreError::parse(std::string("catálogo inválido: ") + e.what()));
  }
}

// Identity decides before the name. A reference known as kept stays even if its name was removed;
// the name decides only for filespecs in neither set, such as an annotation's own "a.pdf" filespec
// that was skipped when collecting because the tree already had that name.
bool is_removed_object(const RemovalSets& sets, QPDFObjectHandle stored, QPDFObjectHandle dict) {
  if (stored.isIndirect()) {
    const auto ref = ObjectRef::of(stored);
    if (sets.removed_filespecs.contains(ref)) return true;
    if (sets.kept_filespecs.contains(ref)) return false;
  }
  auto name = filespec_name(dict);
  if (!name || sets.kept_names.contains(*name)) return false;
  return sets.removed_names.contains(*name);
}

std::optional<QPDFObjectHandle> next_unmatched_entry(ItemCursor& cursor, PdfDocument& doc,
                                                     const RemovalSets& sets) {
  while (cursor.at < cursor.items.size()) {
    // The position moves on before the entry is tested, so the next call resumes after the one
    // returned. Entries that do not resolve to a dictionary are returned as well, and so are kept.
    QPDFObjectHandle item = cursor.items[cursor.at++];
    auto dict = resolved_dict(doc, item);
    if (dict && is_removed_object(sets, item, *dict)) continue;
    return item;
  }
  return std::nullopt;
}

// Collects the numbers of the filespec, its /EF dictionary and its streams; parts stored directly
// have none and go with their holder. Removal uses it both for the objects to delete and for those
// still in use, so the two sets can be compared. After an error, what was found so far stays in
// out.
void collect_filespec_objects(PdfDocument& doc, QPDFObjectHandle filespec,
                              std::set<ObjectRef>& out) {
  try {
    if (filespec.isIndirect()) out.insert(ObjectRef::of(filespec));
    auto fs = resolved_dict(doc, filespec);
    if (!fs || !fs->hasKey("/EF")) return;
    auto ef_stored = fs->getKey("/EF");
    if (ef_stored.isIndirect()) out.insert(ObjectRef::of(ef_stored));
    auto ef = resolved_dict(doc, ef_stored);
    if (!ef) return;
    for (const char* key : kEmbeddedFileKeys) {
      auto v = ef->getKey(key);
      if (v.isIndirect()) out.insert(ObjectRef::of(v));
    }
  } catch (const std::exception&) {
  }
}

// ---- the operations ---------------------------------------------------------------

std::string safe_file_name(std::string_view text) {
  std::u32string cps = utf8::decode(text);
  // Paths of either style lose their folders: "C:\docs\a.pdf" and "docs/a.pdf" both give "a.pdf".
  // A text ending in a separator leaves nothing and ends up as "attachment".
  if (auto slash = cps.find_last_of(U"/\\"); slash != std::u32string::npos) {
    cps = cps.substr(slash + 1);
  }
  // Removed before trimming, because an invisible character at either end would shield the white
  // space behind it.
  std::erase_if(cps, [](char32_t c) { return is_control(c) || is_bidi_control(c); });
  trim_white(cps);
  // The limit counts code points, not bytes, so the cut cannot split a UTF-8 sequence.
  if (cps.size() > kMaxNameChars) cps.resize(kMaxNameChars);
  // The cut may fall right after a space, which would then end the name.
  trim_white(cps);
  // A leading dot makes a hidden file, and "." or ".." name folders; the
  // white space after a dot would come to the front again, so both go.
  std::size_t lead = 0;
  while (lead < cps.size() && (cps[lead] == U'.' || utf8::is_white_space(cps[lead]))) ++lead;
  // For example ".. .a.txt" loses two dots, the space and another dot, and becomes "a.txt".
  cps.erase(0, lead);
  if (cps.empty()) return "attachment";
  return utf8::encode(cps);
}

std::string visible_name(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char32_t c : utf8::decode(text)) {
    if (!is_bidi_control(c)) {
      utf8::append(out, c);
      continue;
    }
    out += "\\u";
    // Takes four bits at a time from the top, so 0x202E gives 2, 0, 2, E. Four digits are enough
    // because the characters that get here all lie below U+10000.
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
  }
  return out;
}

std::string encode_text(std::string_view text) {
  // The cast is needed where char is signed: a byte above 127 would be negative there and pass as
  // ASCII. An empty text also takes this short way and stays empty.
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(text);
  }
  return doc::text_string_bytes(text);
}

std::optional<std::string_view> mime_for_name(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"csv", "text/csv"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"eml", "message/rfc822"},
      {"gif", "image/gif"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"jpeg", "image/jpeg"},
      {"jpg", "image/jpeg"},
      {"json", "application/json"},
      {"md", "text/markdown"},
      {"odp", "application/vnd.oasis.opendocument.presentation"},
      {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {"odt", "application/vnd.oasis.opendocument.text"},
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"tsv", "text/tab-separated-values"},
      {"txt", "text/plain"},
      {"webp", "image/webp"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"xml", "application/xml"},
  };
  // "INFORME.PDF" gives "pdf" and finds its type. A name ending in a dot gives an empty extension,
  // which matches no row.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    // Lowercased by hand for ASCII only, so the result does not depend on the process locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [e, mime] : kTable) {
    // The view points into the static table, so it stays valid after the caller's name is gone.
    if (e == ext) return mime;
  }
  return std::nullopt;
}

Result<AttachmentAddition> add_attachments(std::span<const std::uint8_t> pdf,
                                           const std::vector<NewAttachment>& new_attachments,
                                           std::uint64_t max_total_bytes, std::uint64_t max_files) {
  if (auto ok = check_new_attachments(new_attachments, max_total_bytes, max_files); !ok)
    return fail(ok.error());
  auto loaded = doc::load_unencrypted(pdf);
  if (!loaded) return fail(loaded.error());
  PdfDocument& doc = *loaded;

  auto tree = read_name_tree(doc);
  // The rewrite replaces the whole tree with the pairs collected here, so entries beyond the
  // limits would be lost.
  if (tree.truncated) return fail(truncated_tree_error(kTreeEntryLimit));
  AttachmentAddition out;
  std::set<std::string> used;
  // Names of annotation files count as taken too, so a new file cannot share a name with one that
  // hangs on a page.
  for (auto& e : collect_entries(doc)) {
    // The copy into the set must come before the next line, which moves the name out of the entry.
    used.insert(e.name);
    out.existing_names.push_back(std::move(e.name));
  }
  std::vector<NameTreePair> pairs;
  // Existing entries go back with their raw key and stored value. The key is present because these
  // entries come from the tree; annotation entries have none.
  for (const auto& e : tree.entries) pairs.emplace_back(*e.key, e.filespec);

  try {
    for (const auto& attachment : new_attachments) {
      // Cleaned first and numbered second, because cleaning can make names equal: "x/a.pdf" and
      // "y/a.pdf" become "a.pdf" and "a (2).pdf".
      const std::string name = unique_name(safe_file_name(attachment.name), used);
      auto stream = embedded_file(doc, attachment, name);
      auto fs = doc.pdf().makeIndirectObject(file_specification(attachment, name, stream));
      pairs.emplace_back(encode_text(name), fs);
      out.stored_names.push_back(name);
    }
  } catch (const std::exception& e) {
    return fail(CoreError::write(e.what()));
  }
  if (auto ok = write_name_tree(doc, std::move(pairs), tree.nodes); !ok) return fail(ok.error());
  auto saved = save(doc);
  if (!saved) return fail(saved.error());
  // Taken before the bytes are moved out on the next line. Both sizes are made signed first, since
  // the rewritten file can be smaller than the original.
  out.size_delta = static_cast<std::int64_t>(saved->size()) - static_cast<std::int64_t>(pdf.size());
  out.bytes = std::move(*saved);
  return out;
}

Result<std::vector<AttachmentInfo>> list_attachments(std::span<const std::uint8_t> pdf) {
  auto listing = list_attachments_counted(pdf);
  if (!listing) return fail(listing.error());
  return std::move(listing->files);
}

Result<AttachmentListing> list_attachments_counted(std::span<const std::uint8_t> pdf) {
  // The bytes outlive the document: read in place, not copied.
  auto loaded = doc::load_unencrypted(doc::Borrowed{pdf});
  if (!loaded) return fail(loaded.error());
  PdfDocument& doc = *loaded;
  // The whole tree is read for the count (keys and stored values only),
  // and it is what an annotation's file is told apart from; only the first
  // entries of each kind are listed, and only those have their file
  // dictionaries and streams read.
  auto tree = read_name_tree(doc, kCountedFilesLimit);
  std::set<ObjectRef> known_filespecs;
  std::set<std::string> known_names;
  seed_known(tree.entries, known_filespecs, known_names);
  // The subtraction is unsigned and relies on the tree reader stopping at the limit it was given.
  const std::size_t room = kCountedFilesLimit - tree.entries.size();
  // One past the room tells whether the count stops short.
  auto annots = collect_annotation_entries(doc, known_filespecs, known_names, room + 1);
  AttachmentListing out;
  out.more = tree.truncated || annots.size() > room;
  // The extra annotation is not counted. With room for 3 and 5 present, 4 are collected, the total
  // grows by 3 and more is set.
  out.total = tree.entries.size() + std::min(annots.size(), room);
  std::vector<AttachmentEntry> entries;
  const std::size_t listed_tree = std::min(tree.entries.size(), kTreeEntryLimit);
  // room is part of the minimum so that the one extra annotation collected for the test above is
  // not listed.
  const std::size_t listed_annots = std::min({annots.size(), room, kAnnotationEntryLimit});
  entries.reserve(listed_tree + listed_annots);
  std::move(tree.entries.begin(), tree.entries.begin() + static_cast<std::ptrdiff_t>(listed_tree),
            std::back_inserter(entries));
  std::move(annots.begin(), annots.begin() + static_cast<std::ptrdiff_t>(listed_annots),
            std::back_inserter(entries));
  // One meter for the whole listing, so that its buffer and cache serve all the files.
  SizeMeter sizes;
  out.files.reserve(entries.size());
  for (auto& e : entries) {
    AttachmentInfo info;
    info.name = std::move(e.name);
    info.page = e.page;
    info.from_annotation = e.from_annotation;
    // A file whose dictionary or stream cannot be found is still listed by name, with the
    // remaining details left unset.
    if (auto fs = resolved_dict(doc, e.filespec)) {
      if (auto desc = direct_text(*fs, "/Desc"); desc && !desc->empty()) info.description = desc;
      if (auto stream = embedded_file_stream(doc, *fs)) {
        try {
          auto subtype = stream->getDict().getKey("/Subtype");
          if (!subtype.isIndirect() && subtype.isName()) {
            // getName includes the leading slash, which is not part of the type.
            const std::string bytes = subtype.getName().substr(1);
            info.mime_type = utf8::encode(utf8::decode(bytes));
          }
        } catch (const std::exception&) {
        }
        info.size = sizes.stream_size(doc, *stream);
      }
    }
    out.files.push_back(std::move(info));
  }
  return out;
}

Result<std::optional<Bytes>> read_attachment(std::span<const std::uint8_t> pdf,
                                             std::string_view name) {
  // The bytes outlive the document: read in place, not copied.
  auto loaded = doc::load_unencrypted(doc::Borrowed{pdf});
  if (!loaded) return fail(loaded.error());
  PdfDocument& doc = *loaded;
  for (const auto& e : collect_entries(doc)) {
    // The match is exact, against the decoded name that listing reports. The first entry with that
    // name decides: if it has no usable stream, later ones are not tried.
    if (e.name != name) continue;
    auto fs = resolved_dict(doc, e.filespec);
    // An empty value means that there is no such file or that it has no stream; an error is
    // reserved for a file that is there and cannot be read.
    if (!fs) return std::optional<Bytes>();
    auto stream = embedded_file_stream(doc, *fs);
    if (!stream) return std::optional<Bytes>();
    try {
      auto filters = filter_list(stream->getDict());
      // The same rule for an absent and an unsupported filter: the stored bytes are the file, so
      // an embedded image codec is handed over still encoded.
      if (!filters || !decodable(*filters)) {
        auto raw = stream->getRawStreamData();
        return std::optional<Bytes>(Bytes(raw->getBuffer(), raw->getBuffer() + raw->getSize()));
      }
    } catch (const std::exception& ex) {
      return fail(CoreError::parse("el adjunto " + quoted(name) +
                                   " no se pudo descomprimir: " + ex.what()));
    }
    auto data = doc::decode_stream(*stream);
    if (data) return std::optional<Bytes>(std::move(*data));
    // Passed on unchanged so that a file that is too large can be told from a damaged one; other
    // failures are wrapped with the attachment's name.
    if (data.error().kind == CoreErrorKind::LimitExceeded) return fail(data.error());
    return fail(CoreError::parse("el adjunto " + quoted(name) +
                                 " no se pudo descomprimir: " + data.error().message));
  }
  return std::optional<Bytes>();
}

Result<AttachmentRemoval> remove_attachments(std::span<const std::uint8_t> pdf,
                                             const std::vector<std::string>& names) {
  const std::set<std::string> wanted(names.begin(), names.end());
  // The bytes outlive the document: read in place, not copied.
  auto loaded = doc::load_unencrypted(doc::Borrowed{pdf});
  if (!loaded) return fail(loaded.error());
  PdfDocument& doc = *loaded;

  auto tree = read_name_tree(doc, kWholeTreeEntryLimit);
  std::set<ObjectRef> known_filespecs;
  std::set<std::string> known_names;
  seed_known(tree.entries, known_filespecs, known_names);
  auto annots = collect_annotation_entries(doc, known_filespecs, known_names);

  AttachmentRemoval out;
  RemovalSets sets;
  std::vector<AttachmentEntry> removed_entries;
  std::vector<AttachmentEntry> kept_tree;
  // Sorts one entry into everything the later steps need: the reported names, the sets for
  // matching and the entries to delete or rewrite. Kept annotation entries stay out of kept_tree,
  // because they have no key and do not belong in the tree.
  auto split = [&](const AttachmentEntry& e) {
    const bool remove = wanted.contains(e.name);
    (remove ? out.removed : out.remaining).push_back(e.name);
    (remove ? sets.removed_names : sets.kept_names).insert(e.name);
    if (e.filespec.isIndirect()) {
      (remove ? sets.removed_filespecs : sets.kept_filespecs).insert(ObjectRef::of(e.filespec));
    }
    if (remove) {
      removed_entries.push_back(e);
    } else if (!e.from_annotation) {
      kept_tree.push_back(e);
    }
  };
  for (const auto& e : tree.entries) split(e);
  for (const auto& e : annots) split(e);

  // Nothing matched, so the input is returned byte for byte without being saved again. This comes
  // before the test for a truncated tree, which matters only when the tree has to be rewritten.
  if (out.removed.empty()) {
    out.bytes.assign(pdf.begin(), pdf.end());
    out.not_found = names;
    return out;
  }
  // A rewrite from a partial read would drop the entries past the limits.
  if (tree.truncated) return fail(truncated_tree_error(kWholeTreeEntryLimit));
  for (const auto& n : names) {
    // Names are reported as they were asked for, in that order: with only "a" present, a request
    // for a, b, b gives b, b.
    if (!sets.removed_names.contains(n)) out.not_found.push_back(n);
  }

  if (!kept_tree.empty()) {
    std::vector<NameTreePair> pairs;
    for (const auto& e : kept_tree) pairs.emplace_back(*e.key, e.filespec);
    if (auto ok = write_name_tree(doc, std::move(pairs), tree.nodes); !ok) {
      return fail(ok.error());
    }
  } else {
    // No entry is left, so the tree goes as a whole and the catalog loses its /EmbeddedFiles,
    // instead of keeping an empty node.
    for (ObjectRef r : tree.nodes) doc::remove_object(doc, r);
    if (auto ok = set_embedded_files_root(doc, std::nullopt); !ok) return fail(ok.error());
  }

  const auto pages = doc::page_map(doc);
  PageAnnotsResult stripped;
  // Done after the tree and before objects_in_use, which counts the annotations still on the
  // pages.
  strip_annotations(doc, pages, sets, stripped);
  for (ObjectRef page : pages) {
    if (auto dict = doc::lookup(doc, page)) filter_af(doc, *dict, sets);
  }
  if (catalog_ref(doc)) {
    if (auto catalog = catalog_dict(doc)) filter_af(doc, *catalog, sets);
  }

  // The removed files' objects go, except those a remaining file still uses
  // (two names on one filespec, two files on one stream).
  std::set<ObjectRef> doomed;
  // The filespecs are read here, before any of them is deleted, since their streams can be found
  // only through them.
  for (const auto& e : removed_entries) collect_filespec_objects(doc, e.filespec, doomed);
  // Annotation filespecs that were matched by name alone have no entry in removed_entries, so
  // their objects are found through the stripped annotations.
  for (const auto& fs : stripped.removed_fs) collect_filespec_objects(doc, fs, doomed);
  const auto used = objects_in_use(doc, pages, kept_tree);
  for (ObjectRef r : doomed) {
    if (!used.contains(r)) doc::remove_object(doc, r);
  }
  doc::prune_unreachable(doc);

  auto saved = save(doc);
  if (!saved) return fail(saved.error());
  // Positive when the file shrank, the opposite sign of size_delta in an addition. It can be
  // negative, because the whole document is written anew.
  out.bytes_saved =
      static_cast<std::int64_t>(pdf.size()) - static_cast<std::int64_t>(saved->size());
  out.bytes = std::move(*saved);
  out.changed = true;
  return out;
}

}  // namespace zv::add_attachments
