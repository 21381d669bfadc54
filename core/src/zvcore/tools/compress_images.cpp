/*
 * Shrinks a PDF by re-encoding gray and RGB images that are drawn denser than max_dpi, or that
 * look photographic but are stored with Flate. run walks the page contents through scan_content
 * and walk, following nested forms, and records how large each image is drawn. worker_loop then
 * takes the images one by one: prepare_image reads the document under a lock, and recompress_job
 * works on the job's own bytes without it. apply writes the results only after all workers are
 * joined, so the model is not changed while they read it. An image that prepare_image or
 * recompress_job turns down stays as it was.
 */
#include "zvcore/tools/compress_images.h"

#include <zlib.h>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_set>
#include <variant>

#include "zvcore/cpus.h"
#include "zvcore/images/resample.h"
#include "zvcore/internal/compress_images.h"
#include "zvcore/internal/optimize.h"

namespace zv::compress_images {
namespace {

// ---- content parsing --------------------------------------------------------

// An operand as the scan needs it: numbers and names; everything else
// (strings, arrays, dictionaries, booleans) only holds a place.
struct Other {};
using ScanOperand = std::variant<float, std::string, Other>;

// An operator with the operands that stood before it, in stream order. A composite operand takes
// one slot however much it holds, so "[1 2] 0 d" gives two operands for d.
struct ScanOperation {
  std::string op;
  std::vector<ScanOperand> operands;
};

std::optional<float> parse_number(std::string_view text) {
  // from_chars does not take a leading plus, which PDF numbers may have;
  // it never depends on the locale.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The number has to use up the whole token. Text with something left over, such as "12x", gives
  // none, and parse_content then stores a placeholder in its slot.
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    return text.starts_with('-') ? -HUGE_VALF : HUGE_VALF;
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

// The whole stream as operations; none when it cannot be tokenised.
std::optional<std::vector<ScanOperation>> parse_content(std::span<const std::uint8_t> content) {
  std::vector<ScanOperation> ops;
  if (content.empty()) return ops;
  try {
    // The buffer only borrows the bytes; the input source reads them.
    Buffer buffer(const_cast<unsigned char*>(content.data()), content.size());
    auto input = std::make_shared<BufferInputSource>("content", &buffer);
    QPDFTokenizer tokenizer;
    // Makes the end of the data a token of its own instead of an error; the tt_eof case below
    // depends on it.
    tokenizer.allowEOF();
    std::vector<ScanOperand> pending;
    std::string open;  // '[' and '<' of the composite operands being read
    for (;;) {
      // The last argument lets a bad token be returned rather than thrown, so it ends in the
      // tt_bad case.
      auto token = tokenizer.readToken(input, "content", true);
      const auto type = token.getType();
      switch (type) {
        case QPDFTokenizer::tt_eof:
          // An array or dictionary still open at the end means the stream is cut short, and the
          // whole scan of it is given up rather than used in part.
          if (!open.empty()) return std::nullopt;
          return ops;
        case QPDFTokenizer::tt_bad:
          return std::nullopt;
        case QPDFTokenizer::tt_array_open:
        case QPDFTokenizer::tt_dict_open:
          open.push_back(type == QPDFTokenizer::tt_array_open ? '[' : '<');
          break;
        case QPDFTokenizer::tt_array_close:
        case QPDFTokenizer::tt_dict_close:
          // The closing token has to match the innermost open one: "[ << ] >>" fails at "]"
          // because '<' is on top of the stack.
          if (open.empty() || open.back() != (type == QPDFTokenizer::tt_array_close ? '[' : '<'))
            return std::nullopt;
          open.pop_back();
          // Only the outermost close adds an operand; "[[1] [2]]" therefore yields a single
          // placeholder.
          if (open.empty()) pending.emplace_back(Other{});
          break;
        case QPDFTokenizer::tt_integer:
        case QPDFTokenizer::tt_real:
          // Numbers inside a composite are skipped, so the entries of an array are never taken for
          // operands of cm.
          if (open.empty()) {
            auto v = parse_number(token.getValue());
            if (v) {
              pending.emplace_back(*v);
            } else {
              pending.emplace_back(Other{});
            }
          }
          break;
        case QPDFTokenizer::tt_name:
          // The token carries the leading slash; it is cut off here, and drawn_xobject puts it
          // back to form the key.
          if (open.empty()) pending.emplace_back(token.getValue().substr(1));
          break;
        case QPDFTokenizer::tt_word:
          if (!open.empty()) break;
          if (token.getValue() == "ID") {
            // Inline image data is binary: skip the one white-space byte
            // after ID and read the data up to EI as one token.
            char ch = 0;
            input->read(&ch, 1);
            tokenizer.expectInlineImage(input);
            if (tokenizer.readToken(input, "content", true).getType() !=
                QPDFTokenizer::tt_inline_image) {
              return std::nullopt;
            }
            // Drops the keys and values gathered since BI, which would otherwise become operands
            // of the next operator.
            pending.clear();
            break;
          }
          ops.push_back({token.getValue(), std::move(pending)});
          // A moved-from vector is valid but its content is unspecified, so it is cleared before
          // the next operands are added.
          pending.clear();
          break;
        default:
          if (open.empty()) pending.emplace_back(Other{});
          break;
      }
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// m × ctm: m is applied first.
Matrix concat(const Matrix& m, const Matrix& c) {
  // The order matters. A shift by 10 followed by a scale of 2 gives an offset of 10 * 2 + 0 = 20,
  // while the scale followed by the shift leaves it at 10.
  return {m[0] * c[0] + m[1] * c[2],        m[0] * c[1] + m[1] * c[3],
          m[2] * c[0] + m[3] * c[2],        m[2] * c[1] + m[3] * c[3],
          m[4] * c[0] + m[5] * c[2] + c[4], m[4] * c[1] + m[5] * c[3] + c[5]};
}

// Any other count gives none. walk then ignores the cm, and a form keeps the identity as its
// matrix.
std::optional<Matrix> six_numbers(const std::vector<float>& v) {
  if (v.size() != 6) return std::nullopt;
  return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

std::optional<Matrix> form_matrix(PdfDocument& doc, QPDFObjectHandle form) {
  auto items = doc::get_array(doc, form.getDict(), "Matrix");
  if (!items) return std::nullopt;
  return six_numbers(doc::array_f32s(*items));
}

// The decoded data of a stream, or its stored bytes when it cannot be
// decoded.
Bytes form_content(QPDFObjectHandle form) {
  if (auto decoded = doc::decode_stream(form)) return std::move(*decoded);
  auto raw = form.getRawStreamData();
  return Bytes(raw->getBuffer(), raw->getBuffer() + raw->getSize());
}

// What a Do operand names: a reference to a form or image stream.
struct Drawn {
  ObjectRef id;
  QPDFObjectHandle stream;
  bool form = false;
};

std::optional<Drawn> drawn_xobject(PdfDocument& doc, const QPDFObjectHandle& resources,
                                   const std::string& name) {
  auto xobjects = doc::get_dict(doc, resources, "XObject");
  if (!xobjects) return std::nullopt;
  const std::string key = "/" + name;
  if (!xobjects->hasKey(key)) return std::nullopt;
  auto entry = xobjects->getKey(key);
  // The object reference is what identifies the image or form later, both in the set of open forms
  // and in the size table, so an entry without one cannot be used.
  if (!entry.isIndirect()) return std::nullopt;
  const ObjectRef id = ObjectRef::of(entry);
  auto stream = doc::lookup(doc, id);
  if (!stream || !stream->isStream()) return std::nullopt;
  auto subtype = doc::resolve(doc, stream->getDict().getKey("/Subtype"));
  if (!subtype || !subtype->isName()) return std::nullopt;
  const std::string s = subtype->getName();
  if (s != "/Form" && s != "/Image") return std::nullopt;
  return Drawn{id, *stream, s == "/Form"};
}

// Walks one content stream; returns false when the form allowance ran out,
// which ends the scan of this stream.
bool walk(ScanState& state, const std::vector<ScanOperation>& ops,
          const std::optional<QPDFObjectHandle>& resources, const Matrix& start,
          std::uint8_t depth) {
  Matrix ctm = start;
  std::vector<Matrix> saved;
  for (const auto& operation : ops) {
    const std::string& op = operation.op;
    if (op == "q") {
      saved.push_back(ctm);
    } else if (op == "Q") {
      if (saved.empty()) {
        // A Q without a matching q goes back to the matrix this stream began with. Since saved
        // belongs to this call, a form cannot pop states of the content that draws it.
        ctm = start;
      } else {
        ctm = saved.back();
        saved.pop_back();
      }
    } else if (op == "cm") {
      std::vector<float> numbers;
      for (const auto& o : operation.operands) {
        if (const float* v = std::get_if<float>(&o)) numbers.push_back(*v);
      }
      // The new matrix goes in front of the current one, so it applies to coordinates before all
      // earlier cm operators do.
      if (auto m = six_numbers(numbers)) ctm = concat(*m, ctm);
    } else if (op == "Do") {
      if (operation.operands.empty() || !resources) continue;
      const std::string* name = std::get_if<std::string>(&operation.operands.front());
      if (!name) continue;
      std::optional<Drawn> drawn;
      try {
        drawn = drawn_xobject(state.document, *resources, *name);
      } catch (const std::exception&) {
        continue;
      }
      if (!drawn) continue;
      if (drawn->form) {
        // path holds just the forms now being walked, so a form that draws itself, directly or
        // through others, is skipped. The same form drawn twice in a row is walked twice, as each
        // use may have its own matrix.
        if (state.path.contains(drawn->id)) continue;
        // Each entry counts, not each distinct form. If every form draws the next one twice, the
        // entries per level go 1, 2, 4, 8, and neither the depth limit nor the path check keeps
        // that growth small.
        ++state.forms_entered;
        if (state.forms_entered > state.forms_limit) {
          state.page_unusable = true;
          return false;
        }
        Bytes content;
        Matrix matrix = kIdentity;
        std::optional<QPDFObjectHandle> form_resources;
        try {
          if (auto m = form_matrix(state.document, drawn->stream)) matrix = *m;
          form_resources = doc::get_dict(state.document, drawn->stream.getDict(), "Resources");
          content = form_content(drawn->stream);
        } catch (const std::exception&) {
          continue;
        }
        // A form without its own /Resources looks names up in those of the content that draws it.
        if (!form_resources) form_resources = resources;
        state.path.insert(drawn->id);
        // The form's /Matrix applies first, then the matrix in force at the Do. The product is
        // also where an unmatched Q inside the form returns to.
        scan_content(state, content, form_resources, concat(matrix, ctm),
                     static_cast<std::uint8_t>(depth + 1));
        state.path.erase(drawn->id);
      } else {
        try {
          // One stencil mask or bilevel image rules out the whole page: run then drops all uses
          // found on it, including those recorded before this one.
          if (is_mask_or_bilevel(drawn->stream.getDict())) state.page_unusable = true;
        } catch (const std::exception&) {
        }
        // An image fills the unit square, so its drawn sides are the lengths of the transformed
        // unit vectors, which stay right under rotation. The matrix [0 200 -100 0 0 0] gives a
        // width of sqrt(0 + 200 * 200) = 200 and a height of 100.
        state.uses.push_back({drawn->id, std::sqrt(ctm[0] * ctm[0] + ctm[1] * ctm[1]),
                              std::sqrt(ctm[2] * ctm[2] + ctm[3] * ctm[3])});
      }
    }
  }
  return true;
}

// All content streams of a page, decoded and joined by line feeds; none when
// one of them cannot be read. A page without /Contents draws nothing.
std::optional<Bytes> page_content(PdfDocument& doc, QPDFObjectHandle page) {
  if (!page.hasKey("/Contents")) return Bytes{};
  auto contents = doc::resolve(doc, page.getKey("/Contents"));
  if (!contents) return std::nullopt;
  std::vector<QPDFObjectHandle> streams;
  if (contents->isStream()) {
    streams.push_back(*contents);
  } else if (contents->isArray()) {
    for (auto& item : contents->getArrayAsVector()) {
      auto s = doc::resolve(doc, item);
      // A single unreadable part makes the whole content unusable, because the matrix and the q/Q
      // nesting carry over from one stream to the next.
      if (!s || !s->isStream()) return std::nullopt;
      streams.push_back(*s);
    }
  } else {
    return std::nullopt;
  }
  Bytes out;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    auto data = doc::decode_stream(streams[i]);
    if (!data) return std::nullopt;
    // Keeps tokens of neighbouring streams apart: "Q" at the end of one and "q" at the start of
    // the next would otherwise read as the one word "Qq".
    if (i > 0) out.push_back('\n');
    // The joined content obeys the same cap as each of its streams.
    if (out.size() + data->size() > kMaxDecodedStreamBytes) return std::nullopt;
    out.insert(out.end(), data->begin(), data->end());
  }
  return out;
}

// ---- images -----------------------------------------------------------------

std::optional<long long> positive_integer(QPDFObjectHandle dict, const char* key) {
  auto v = dict.getKey(key);
  // A missing key, a real number, zero and a negative value all give none, so callers can treat
  // the result as a usable size.
  if (!v.isInteger()) return std::nullopt;
  const long long n = v.getIntValue();
  if (n <= 0) return std::nullopt;
  return n;
}

// The /DecodeParms dictionary of a single-filter stream: the dictionary
// itself or the one item of an array; none when there is none.
std::optional<QPDFObjectHandle> decode_parms(PdfDocument& doc, QPDFObjectHandle dict) {
  if (!dict.hasKey("/DecodeParms")) return std::nullopt;
  auto parms = doc::resolve(doc, dict.getKey("/DecodeParms"));
  if (parms && parms->isArray()) {
    if (parms->getArrayNItems() < 1) return std::nullopt;
    parms = doc::resolve(doc, parms->getArrayItem(0));
  }
  if (!parms || !parms->isDictionary()) return std::nullopt;
  return parms;
}

// false when a predictor setting is not an integer, which the decoder
// refuses as well.
bool read_flate_parms(PdfDocument& doc, QPDFObjectHandle dict, FlateParms& out) {
  // No dictionary is fine and leaves every setting empty. A missing or null key also stays empty,
  // and inflate then leaves it out so that the decoder's own default applies.
  auto parms = decode_parms(doc, dict);
  if (!parms) return true;
  const std::pair<const char*, std::optional<long long>*> keys[] = {
      {"/Predictor", &out.predictor},
      {"/Colors", &out.colors},
      {"/BitsPerComponent", &out.bits_per_component},
      {"/Columns", &out.columns}};
  for (const auto& [key, target] : keys) {
    if (!parms->hasKey(key)) continue;
    auto v = doc::resolve(doc, parms->getKey(key));
    if (!v || v->isNull()) continue;
    if (!v->isInteger()) return false;
    *target = v->getIntValue();
  }
  return true;
}

// Inflates a Flate image through the library's capped decoder. The stream
// lives in a document of the worker's own, over the job's bytes, so no
// object model is shared between threads.
std::optional<Bytes> inflate(ImageJob& job) {
  // A new document for each call. The decoded bytes are returned by value, so nothing refers to it
  // once it is destroyed at the end.
  QPDF scratch;
  scratch.setSuppressWarnings(true);
  scratch.emptyPDF();
  auto stream = QPDFObjectHandle::newStream(&scratch, job.stored);
  auto dict = stream.getDict();
  dict.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  auto parms = QPDFObjectHandle::newDictionary();
  const std::pair<const char*, const std::optional<long long>*> keys[] = {
      {"/Predictor", &job.parms.predictor},
      {"/Colors", &job.parms.colors},
      {"/BitsPerComponent", &job.parms.bits_per_component},
      {"/Columns", &job.parms.columns}};
  bool any = false;
  // Copies only the settings the original had; with none at all, /DecodeParms is not written.
  for (const auto& [key, value] : keys) {
    if (!*value) continue;
    parms.replaceKey(key, QPDFObjectHandle::newInteger(**value));
    any = true;
  }
  if (any) dict.replaceKey("/DecodeParms", parms);
  auto decoded = doc::decode_stream(stream);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

std::optional<Bytes> deflate(const Bytes& data) {
  // compressBound gives the worst-case length, so the buffer is large enough for data that does
  // not shrink. compress2 then puts the real length into size, and the buffer is cut to it.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK)
    return std::nullopt;
  out.resize(size);
  return out;
}

std::uint32_t scaled_side(std::uint32_t side, float scale) {
  // Rounds to the nearest pixel and stays between 1 and the old side: 3000 at 0.4 gives 1200,
  // while 2 at 0.1 rounds to 0 and is raised to 1. An image thus never grows or loses a dimension.
  const double v = std::round(static_cast<double>(side) * static_cast<double>(scale));
  return static_cast<std::uint32_t>(std::clamp(v, 1.0, static_cast<double>(side)));
}

// ---- threads ----------------------------------------------------------------

std::vector<RecompressionResult> recompress_all(SharedWork& work, unsigned max_workers) {
  const std::size_t m = std::min<std::size_t>(cpus::usable(), work.items.size());
  const auto count = static_cast<unsigned>(std::min<std::size_t>(m, max_workers));
  // With one usable processor, one image or a limit of one worker, the work runs on the calling
  // thread and no thread is started.
  if (m < 2 || count < 2) return worker_loop(work);

  std::vector<WorkerHandle> workers;
  // Room for all handles is made before the first thread starts. If push_back had to allocate and
  // failed, a running std::thread would be destroyed unjoined, which terminates the program.
  workers.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    std::packaged_task<std::vector<RecompressionResult>()> task(
        [&work] { return worker_loop(work); });
    auto results = task.get_future();
    try {
      std::thread thread(std::move(task));
      workers.push_back({std::move(thread), std::move(results)});
    } catch (const std::system_error&) {
      break;
    }
  }
  // Threads that could not be started leave their share to the calling
  // thread; each result replaces its own object, so the outcome is the same.
  std::vector<RecompressionResult> own;
  // Runs before the join, so the calling thread takes items from the same counter alongside the
  // threads that did start. If none started, it does all the work.
  if (workers.size() < count) own = worker_loop(work);
  // The tasks refer to work by reference, so every started thread has to be joined before this
  // function returns.
  auto results = join_workers(workers);
  for (auto& r : own) results.push_back(std::move(r));
  return results;
}

Status apply(PdfDocument& doc, const RecompressionResult& r) {
  try {
    auto stream = doc::lookup(doc, r.id);
    // An id that no longer leads to a stream counts as success with nothing changed; only a thrown
    // error makes the whole run fail.
    if (!stream || !stream->isStream()) return {};
    auto data = std::make_shared<Buffer>(r.data.size());
    std::memcpy(data->getBuffer(), r.data.data(), r.data.size());
    const char* filter = r.filter == ImageFilter::Dct ? "/DCTDecode" : "/FlateDecode";
    // A null /DecodeParms removes the key.
    stream->replaceStreamData(data, QPDFObjectHandle::newName(filter), QPDFObjectHandle::newNull());
    auto dict = stream->getDict();
    // Only the size changes here. The color space and the bits per component remain valid, because
    // the new samples keep the same number of components at eight bits each.
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(r.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(r.height));
    // The writer keeps the new encoding as it is.
    stream->setFilterOnWrite(false);
    return {};
  } catch (const std::exception& e) {
    return fail(error::from_io_error(e));
  }
}

std::set<ObjectRef> mask_set(PdfDocument& doc) {
  std::set<ObjectRef> masks;
  for (auto& obj : doc.pdf().getAllObjects()) {
    // The guard is inside the loop, so an object that cannot be read costs only its own entry and
    // the others are still checked.
    try {
      if (!obj.isStream()) continue;
      auto dict = obj.getDict();
      for (const char* key : {"/SMask", "/Mask"}) {
        if (!dict.hasKey(key)) continue;
        auto v = dict.getKey(key);
        // A color-key /Mask is normally a direct array and is passed over here; prepare_image
        // turns such an image down by its /Mask key.
        if (v.isIndirect()) masks.insert(ObjectRef::of(v));
      }
    } catch (const std::exception&) {
    }
  }
  return masks;
}

// Works in strict order: measure the drawn sizes, choose the images, re-encode them, write them
// back, save. A problem with the page list or a page object fails the call, while page content
// that cannot be read only leaves that page out.
Result<Bytes> run(std::span<const std::uint8_t> pdf, std::uint32_t max_dpi, std::uint8_t quality,
                  unsigned max_workers) {
  if (max_dpi < kMinMaxDpi)
    return fail(CoreError::invalid_argument("max_dpi tiene que ser al menos 36"));
  auto loaded = doc::load_unencrypted(doc::Borrowed{pdf});
  if (!loaded) return fail(loaded.error());
  PdfDocument& doc = *loaded;
  try {
    auto pages = doc::get_pages_or_err(doc);
    if (!pages) return fail(pages.error());

    // Largest drawn width and height of every image, taken independently.
    std::map<ObjectRef, std::pair<float, float>> sizes;
    std::uint32_t allowance = kFormEntriesPerDocument;
    for (const ObjectRef& ref : *pages) {
      // The form allowance is shared by the whole document. Once it is used up, the remaining
      // pages are not scanned and the sizes found so far are used.
      if (allowance == 0) break;
      auto page = doc::page_with_inherited(doc, ref);
      if (!page) return fail(page.error());
      auto resources = doc::get_dict(doc, *page, "Resources");
      std::optional<Bytes> content;
      try {
        content = page_content(doc, *page);
      } catch (const std::exception&) {
      }
      if (!content) continue;
      // A page may use up to its own limit or what is left for the document, whichever is smaller.
      ScanState state(doc, std::min(allowance, kFormEntriesPerPage));
      scan_content(state, *content, resources, kIdentity, 0);
      // forms_entered can end one above the limit, since walk counts before it compares. Without
      // the min, an allowance of 5 less 6 entries would wrap around to a huge unsigned number.
      allowance -= std::min(allowance, state.forms_entered);
      if (state.page_unusable) continue;
      for (const auto& use : state.uses) {
        // Sizes start at 0 and only grow. An image drawn at 100 x 50 and again at 60 x 80 is kept
        // as 100 x 80, so it is dense enough for both uses. A side that was only ever NaN stays 0,
        // which prepare_image refuses.
        auto& [w, h] = sizes.try_emplace(use.id, 0.0f, 0.0f).first->second;
        // A NaN never replaces a stored value.
        if (use.width > w) w = use.width;
        if (use.height > h) h = use.height;
      }
    }

    const auto masks = mask_set(doc);
    std::vector<WorkItem> items;
    for (const auto& [id, size] : sizes) {
      // An image that serves as another image's mask is left alone even when a page also draws it,
      // because its samples control transparency there.
      if (!masks.contains(id)) items.push_back({id, size.first, size.second});
    }
    SharedWork work{.doc = doc,
                    .items = items,
                    .max_dpi = static_cast<float>(max_dpi),
                    .quality = std::clamp<int>(quality, 1, 100)};
    // A limit of 0 is raised to 1, which means the calling thread does the work.
    const auto results = recompress_all(work, std::clamp(max_workers, 1u, kMaxWorkers));

    std::set<ObjectRef> replaced;
    for (const auto& r : results) {
      // All threads have ended by now, so the document can be changed without taking the lock.
      if (auto s = apply(doc, r); !s) return fail(s.error());
      replaced.insert(r.id);
    }
    return optimize::compact(doc, pdf, replaced);
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
}

}  // namespace

// Scans one content stream and calls walk, which calls back here for each form it enters with a
// depth one higher. The stream is tokenized in full before anything is walked, so one with a bad
// token adds no uses at all, not even from the part before it.
void scan_content(ScanState& state, std::span<const std::uint8_t> content,
                  const std::optional<QPDFObjectHandle>& resources, const Matrix& ctm,
                  std::uint8_t depth) {
  // The second test stops forms higher up the chain from starting new scans after the allowance
  // has run out below them.
  if (depth > kMaxFormDepth || state.forms_entered > state.forms_limit) return;
  auto ops = parse_content(content);
  if (!ops) return;
  walk(state, *ops, resources, ctm, depth);
}

std::vector<std::string> filter_names(QPDFObjectHandle dict) {
  std::vector<std::string> names;
  try {
    auto filter = dict.getKey("/Filter");
    if (filter.isName()) {
      names.push_back(filter.getName().substr(1));
    } else if (filter.isArray()) {
      // Items that are not names are skipped. A chain such as [/ASCII85Decode /DCTDecode] gives
      // two names, and prepare_image refuses anything but exactly one.
      for (auto& item : filter.getArrayAsVector()) {
        if (item.isName()) names.push_back(item.getName().substr(1));
      }
    }
  } catch (const std::exception&) {
  }
  return names;
}

bool is_mask_or_bilevel(QPDFObjectHandle dict) {
  try {
    auto mask = dict.getKey("/ImageMask");
    if (mask.isBool() && mask.getBoolValue()) return true;
  } catch (const std::exception&) {
  }
  // Both filters produce one bit per pixel, so their presence anywhere in the chain marks the
  // image as bilevel without reading /BitsPerComponent.
  for (const auto& f : filter_names(dict)) {
    if (f == "CCITTFaxDecode" || f == "JBIG2Decode") return true;
  }
  return false;
}

// Returns 1 or 3 only where the samples are plain gray or RGB intensities. An /Indexed space gives
// none: its samples are palette positions, and averaging positions 2 and 8 would pick the
// unrelated color 5.
std::optional<unsigned> color_components(PdfDocument& doc, QPDFObjectHandle dict) {
  try {
    auto cs = doc::resolve(doc, dict.getKey("/ColorSpace"));
    if (!cs) return std::nullopt;
    if (cs->isName()) {
      if (cs->getName() == "/DeviceGray") return 1u;
      if (cs->getName() == "/DeviceRGB") return 3u;
      return std::nullopt;
    }
    if (!cs->isArray() || cs->getArrayNItems() < 2) return std::nullopt;
    auto family = cs->getArrayItem(0);
    auto profile = cs->getArrayItem(1);
    if (!family.isName() || family.getName() != "/ICCBased") return std::nullopt;
    if (!profile.isIndirect() || !profile.isStream()) return std::nullopt;
    auto n = profile.getDict().getKey("/N");
    if (!n.isInteger()) return std::nullopt;
    // The component count of a profile comes from /N; a four-component profile falls through to
    // none.
    if (n.getIntValue() == 1) return 1u;
    if (n.getIntValue() == 3) return 3u;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Counts distinct colors over evenly spaced pixels and says yes as soon as there are more than
// kPhotoColours. recompress_job uses the answer to choose between JPEG and Flate for an image that
// came in as Flate.
bool is_photographic(const codec::Pixels& image) {
  const unsigned n = codec::channels(image.format);
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  // Grey gives at most 256 colours.
  if (n < 3 || pixels == 0 || image.data.size() < pixels * n) return false;
  std::uint64_t step = pixels / kPhotoSamples;
  if (step == 0) step = 1;
  // Rounded up so that the tail is sampled too, without reading past the end: 10 pixels at a step
  // of 3 give (10 + 2) / 3 = 4 samples, at 0, 3, 6 and 9.
  const std::uint64_t samples = (pixels + step - 1) / step;
  std::unordered_set<std::uint32_t> colours;
  colours.reserve(2 * kPhotoColours + 2);
  for (std::uint64_t k = 0; k < samples; ++k) {
    const std::uint8_t* p = image.data.data() + k * step * n;
    // Packs the three bytes into one number, so two pixels count as the same color only if all
    // three match.
    colours.insert(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    if (colours.size() > kPhotoColours) return true;
  }
  return false;
}

// Decides whether an image can be re-encoded and gathers all that recompress_job needs. This is
// the only part of a job that reads the document, so worker_loop has to hold the lock around it.
// Any doubt, and any thrown error, gives none and leaves the image alone.
std::optional<ImageJob> prepare_image(PdfDocument& doc, ObjectRef id, float drawn_width,
                                      float drawn_height, float max_dpi) {
  try {
    auto stream = doc::lookup(doc, id);
    if (!stream || !stream->isStream()) return std::nullopt;
    auto dict = stream->getDict();
    // /Decode remaps sample values and a color-key /Mask compares them with fixed ranges.
    // Resampling or JPEG coding shifts the values, which would change what such ranges hide.
    if (is_mask_or_bilevel(dict) || dict.hasKey("/Decode") || dict.hasKey("/Mask"))
      return std::nullopt;
    auto bits = dict.getKey("/BitsPerComponent");
    if (!bits.isInteger() || bits.getIntValue() != 8) return std::nullopt;
    auto n = color_components(doc, dict);
    if (!n) return std::nullopt;
    auto width = positive_integer(dict, "/Width");
    auto height = positive_integer(dict, "/Height");
    // Each side is checked on its own first, so the product is only taken of two values already
    // within the pixel limit.
    if (!width || !height || *width > static_cast<long long>(kMaxImagePixels) ||
        *height > static_cast<long long>(kMaxImagePixels) ||
        static_cast<std::uint64_t>(*width) * static_cast<std::uint64_t>(*height) > kMaxImagePixels)
      return std::nullopt;
    const auto filters = filter_names(dict);
    if (filters.size() != 1 || (filters[0] != "DCTDecode" && filters[0] != "FlateDecode"))
      return std::nullopt;
    const ImageFilter filter = filters[0] == "DCTDecode" ? ImageFilter::Dct : ImageFilter::Flate;
    // Written as a negation so that NaN is refused along with zero and negative sizes.
    if (!(drawn_width > 0) || !(drawn_height > 0)) return std::nullopt;

    const float horizontal = static_cast<float>(*width) / (drawn_width / 72.0f);
    const float vertical = static_cast<float>(*height) / (drawn_height / 72.0f);
    // A point is 1/72 inch, so 3000 pixels across 360 points are 3000 / 5 = 600 dpi. If the other
    // direction has only 300, the lower value counts: with a maximum of 150 the scale is 150 / 300
    // = 0.5, and neither direction drops below the maximum.
    const float effective = std::min(horizontal, vertical);
    const float scale = effective > kDpiTolerance * max_dpi ? max_dpi / effective : 1.0f;

    ImageJob job;
    job.id = id;
    job.width = static_cast<std::uint32_t>(*width);
    job.height = static_cast<std::uint32_t>(*height);
    job.components = *n;
    job.filter = filter;
    job.scale = scale;
    // At its own size a JPEG is never re-encoded, and a grey Flate image
    // (never photographic) stays as it is: no need to read their pixels.
    if (scale >= 1.0f && (filter == ImageFilter::Dct || *n == 1)) return std::nullopt;
    if (filter == ImageFilter::Dct) {
      // Without an Adobe segment a reader takes /ColorTransform from the
      // dictionary, which the JPEG decoder here does not see: its colours
      // could come out wrong.
      if (auto parms = decode_parms(doc, dict); parms && parms->hasKey("/ColorTransform"))
        return std::nullopt;
    } else if (!read_flate_parms(doc, dict, job.parms)) {
      return std::nullopt;
    }
    auto raw = stream->getRawStreamData();
    // Images with little stored data are left out before any decoding is done, as there is hardly
    // anything to gain.
    if (raw->getSize() < kMinStoredBytes) return std::nullopt;
    job.stored = std::move(raw);
    return job;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// A JPEG at its new size, its rows going from the decoder straight into the
// filter: the decoded image is never held whole, only the filter's window
// of rows, which bounds a worker's memory by the smaller image. The rows
// that the filter does not reach and the end of the data are decoded too,
// so the data is checked as a whole decode checks it.
std::optional<codec::Pixels> smaller_jpeg(const ImageJob& job, codec::PixelFormat format) {
  // The size and format in the JPEG itself must agree with the dictionary. The line buffer below
  // is sized from the job, so a wider JPEG would not fit in it.
  auto rows = codec::JpegRows::open(job.stored_bytes(), kJpegDecoderMemory);
  if (!rows || rows->format() != format || rows->width() != job.width ||
      rows->height() != job.height)
    return std::nullopt;
  std::vector<std::uint8_t> line(std::size_t{job.width} * job.components);
  std::uint32_t read = 0;
  auto smaller = resample::catmull_rom(
      job.width, job.height, format,
      [&](std::uint32_t y) -> const std::uint8_t* {
        // read is the number of rows decoded so far. A first request for row 2 decodes rows 0, 1
        // and 2 and leaves read at 3. The decoder cannot go back, so the filter has to ask for
        // rows in ascending order and be done with a row before asking for the next, as both share
        // one buffer.
        for (; read <= y; ++read) {
          if (!rows->next(line.data())) return nullptr;
        }
        return line.data();
      },
      scaled_side(job.width, job.scale), scaled_side(job.height, job.scale));
  if (!smaller) return std::nullopt;
  for (; read < job.height; ++read) {
    if (!rows->next(line.data())) return std::nullopt;
  }
  if (!rows->finish()) return std::nullopt;
  return smaller;
}

}  // namespace

// Turns a prepared job into new image data, or none when the image should stay. It does not touch
// the document, so workers run it side by side. The job is used up on the way, as its stored bytes
// are released, and cannot be run a second time.
std::optional<RecompressionResult> recompress_job(ImageJob& job, int quality) {
  try {
    const unsigned n = job.components;
    const codec::PixelFormat format = n == 1 ? codec::PixelFormat::Gray : codec::PixelFormat::Rgb;
    // Taken now because job.stored is released before the final size comparison needs it.
    const std::size_t stored_size = job.stored_bytes().size();
    codec::Pixels pixels;
    bool jpeg = true;
    if (job.filter == ImageFilter::Dct) {
      auto header = codec::read_jpeg_header(job.stored_bytes());
      if (!header || header->width != job.width || header->height != job.height)
        return std::nullopt;
      // CMYK data would come back converted to RGB: not what the
      // dictionary's colour space says the samples are.
      const bool gray = header->colorspace == codec::JpegColorspace::Gray;
      const bool rgb = header->colorspace == codec::JpegColorspace::YCbCr ||
                       header->colorspace == codec::JpegColorspace::Rgb;
      if (n == 1 ? !gray : !rgb) return std::nullopt;
      // A JPEG gets here only to be made smaller.
      if (!(job.scale < 1.0f)) return std::nullopt;
      auto smaller = smaller_jpeg(job, format);
      if (!smaller) return std::nullopt;
      // The compressed input is no longer needed, and releasing it before encoding lowers the
      // worker's peak memory.
      job.stored.reset();
      pixels = std::move(*smaller);
    } else {
      auto decoded = inflate(job);
      // Eight-bit rows have no padding, so the length must match exactly: a 100 x 50 RGB image
      // needs 3 * 100 * 50 = 15000 bytes. Anything else means the dictionary and the data
      // disagree.
      if (!decoded || decoded->size() != std::size_t{n} * job.width * job.height)
        return std::nullopt;
      pixels = codec::Pixels{job.width, job.height, format, std::move(*decoded)};
      job.stored.reset();
      // Judged on the original pixels, before resampling, since the filter blends neighbours into
      // new colors and could make flat artwork look like a photograph.
      jpeg = is_photographic(pixels);
      const bool downsample = job.scale < 1.0f;
      // At its own size the only gain on offer is the change from Flate to JPEG, so artwork with
      // few colors stops here.
      if (!downsample && !jpeg) return std::nullopt;
      if (downsample) {
        auto smaller = resample::catmull_rom(pixels, scaled_side(job.width, job.scale),
                                             scaled_side(job.height, job.scale));
        if (!smaller) return std::nullopt;
        pixels = std::move(*smaller);
      }
    }

    std::optional<Bytes> encoded;
    if (jpeg) {
      auto j = codec::encode_jpeg_optimized(pixels, quality);
      if (j) encoded = std::move(*j);
    } else {
      // The samples are packed without a predictor, which fits apply removing the old
      // /DecodeParms.
      encoded = deflate(pixels.data);
    }
    if (!encoded) return std::nullopt;
    // The new data has to be smaller than the old by a set margin; otherwise the original is kept,
    // as a small saving does not make up for coding the image again.
    if (static_cast<double>(encoded->size()) > kMaxKeptShare * static_cast<double>(stored_size))
      return std::nullopt;
    return RecompressionResult{job.id, pixels.width, pixels.height,
                               jpeg ? ImageFilter::Dct : ImageFilter::Flate, std::move(*encoded)};
  } catch (const std::exception&) {
    // Out of memory on a large image leaves that image as it was.
    return std::nullopt;
  }
}

// Handles a single image on the calling thread with the same two steps as worker_loop, but without
// a lock, so no other thread may be using the document meanwhile.
std::optional<RecompressionResult> recompress_image(PdfDocument& doc, ObjectRef id, int quality,
                                                    float drawn_width, float drawn_height,
                                                    float max_dpi) {
  auto job = prepare_image(doc, id, drawn_width, drawn_height, max_dpi);
  if (!job) return std::nullopt;
  return recompress_job(*job, std::clamp(quality, 1, 100));
}

std::vector<RecompressionResult> worker_loop(SharedWork& work) {
  std::vector<RecompressionResult> results;
  for (;;) {
    // The atomic counter gives each index to exactly one thread, and a thread that finishes early
    // simply takes the next one. The counter may run past the end by one for each thread, which
    // the test below turns into the end of the loop.
    const std::size_t i = work.next.fetch_add(1);
    if (i >= work.items.size()) break;
    const WorkItem& item = work.items[i];
    std::optional<ImageJob> job;
    {
      // The lock covers only the reading of the document. Decoding, resampling and encoding, the
      // slow part, run outside it; holding it longer would make the workers take turns.
      std::lock_guard<std::mutex> guard(work.doc_lock);
      job = prepare_image(work.doc, item.id, item.width, item.height, work.max_dpi);
    }
    if (!job) continue;
    if (auto r = recompress_job(*job, work.quality)) results.push_back(std::move(*r));
  }
  return results;
}

// Waits for the workers in the order they were started and joins their results in that order.
// Which images each part holds depends on timing, so callers must not rely on the sequence.
std::vector<RecompressionResult> join_workers(std::vector<WorkerHandle>& workers) {
  std::vector<RecompressionResult> all;
  for (auto& w : workers) {
    w.thread.join();
    std::vector<RecompressionResult> part;
    try {
      // get rethrows whatever escaped the worker. recompress_job and prepare_image already turn
      // standard exceptions into none, so one that arrives here is treated as fatal and ends the
      // process.
      part = w.results.get();
    } catch (...) {
      std::fputs("threads should not terminate unexpectedly\n", stderr);
      std::abort();
    }
    for (auto& r : part) all.push_back(std::move(r));
  }
  return all;
}

Result<Bytes> compress_images(std::span<const std::uint8_t> pdf, std::uint32_t max_dpi,
                              std::uint8_t quality) {
  return run(pdf, max_dpi, quality, kMaxWorkers);
}

namespace detail {
// Same work with a chosen thread limit; a value of 1 keeps everything on the calling thread, and
// run caps larger values at kMaxWorkers.
Result<Bytes> compress_images(std::span<const std::uint8_t> pdf, std::uint32_t max_dpi,
                              std::uint8_t quality, unsigned max_workers) {
  return run(pdf, max_dpi, quality, max_workers);
}
}  // namespace detail

}  // namespace zv::compress_images
