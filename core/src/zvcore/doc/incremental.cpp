/*
 * Changes a PDF by appending a revision: the input bytes stay in front, and changed and new
 * objects, a cross-reference section and a trailer follow them. open_for_edit loads the document
 * and records where its last section starts; get_object marks existing objects for writing, while
 * add_object creates new ones that are recognised later by their number. write_increment consumes
 * the edit, serialises both kinds, links the new section to the recorded one through /Prev, and
 * loads the result again before returning it. Damage to the input's cross-reference data does not
 * fail the opening, only the writing.
 */
#include "zvcore/doc/incremental.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string_view>

namespace zv::incremental {
namespace {

constexpr std::string_view kWriteFailure = "fallo al escribir la actualización incremental: ";
constexpr std::string_view kUnreadable = "la revisión nueva no se puede leer: ";
// Nested direct arrays and dictionaries deeper than this are refused.
constexpr int kMaxDepth = 512;

CoreError write_failure(std::string_view what) {
  return CoreError::write(std::string(kWriteFailure) + std::string(what));
}

// PDF syntax counts these six characters as white space, NUL included.
bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
}

// Reads decimal digits at pos; none when there are none or too many.
std::optional<std::uint64_t> read_number(std::string_view text, std::size_t& pos) {
  std::uint64_t v = 0;
  std::size_t n = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // Eighteen digits stay below 2^63, so v cannot overflow and also fits the signed integers that
    // qpdf takes. On failure pos may be left inside the digits, so callers give up rather than
    // read on.
    if (++n > 18) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(text[pos] - '0');
    ++pos;
  }
  if (n == 0) return std::nullopt;
  return v;
}

void skip_white(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && is_white(text[pos])) ++pos;
}

struct LastXref {
  std::uint64_t offset = 0;
  XrefForm form = XrefForm::Table;
};

// The section the file's last startxref names, when it really is one: the
// keyword xref, or an indirect object whose dictionary has /Type /XRef. The
// object model repairs broken files silently, so this is read from the bytes.
std::optional<LastXref> locate_last_xref(const Bytes& bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto keyword = text.rfind("startxref");
  if (keyword == std::string_view::npos) return std::nullopt;
  std::size_t pos = keyword + 9;
  skip_white(text, pos);
  const auto offset = read_number(text, pos);
  // The section has to come before the startxref that names it, which also keeps pos inside the
  // text for the substr calls below.
  if (!offset || *offset >= keyword) return std::nullopt;

  pos = static_cast<std::size_t>(*offset);
  // Writers often miss by the white space before the section, and readers
  // accept that. /Prev gets where the section really starts: qpdf warns
  // about a table that an offset misses, in every later revision too.
  skip_white(text, pos);
  // Taken after the white space is skipped, so this corrected offset, not the one in the file,
  // ends up in /Prev.
  const std::uint64_t start = pos;
  if (text.substr(pos, 4) == "xref") return LastXref{start, XrefForm::Table};
  // The shape "12 0 obj" is checked token by token; the two numbers themselves are not used.
  if (!read_number(text, pos)) return std::nullopt;
  const std::size_t before_gen = pos;
  skip_white(text, pos);
  if (pos == before_gen || !read_number(text, pos)) return std::nullopt;
  skip_white(text, pos);
  if (text.substr(pos, 3) != "obj") return std::nullopt;
  pos += 3;
  try {
    // Parsed in a scratch document so that the base gains no objects.
    QPDF scratch;
    scratch.emptyPDF();
    // Buffer takes a pointer to non-const bytes but does not own them here, and parsing only reads
    // them.
    Buffer view(const_cast<unsigned char*>(bytes.data()), bytes.size());
    auto input = std::make_shared<BufferInputSource>("base", &view);
    input->seek(static_cast<qpdf_offset_t>(pos), SEEK_SET);
    QPDFTokenizer tokenizer;
    bool empty = false;
    auto dict = QPDFObjectHandle::parse(input, "cross-reference stream", tokenizer, empty, nullptr,
                                        &scratch);
    if (dict.isDictionary() && dict.getKey("/Type").isNameAndEquals("/XRef")) {
      return LastXref{start, XrefForm::Stream};
    }
  } catch (const std::exception&) {
  }
  // An object of another type and a parse that throws both end here, and the caller treats the
  // file as having no usable last section.
  return std::nullopt;
}

// Whether qpdf had to rebuild the cross-reference table, which it does
// quietly (warnings are suppressed but kept). Clears the kept warnings.
bool saw_reconstruction(QPDF& pdf) {
  // As the kept warnings are cleared, a later call reports only what happened since the previous
  // one. open_for_edit asks after loading, write_increment after reading the objects.
  bool seen = false;
  for (const auto& w : pdf.getWarnings()) {
    // This depends on the wording of qpdf's message; if that text changed, rebuilt tables would go
    // unnoticed.
    if (w.getMessageDetail().find("reconstruct cross-reference table") != std::string::npos) {
      seen = true;
    }
  }
  return seen;
}

// Tells whether a value starts with a regular character and would run into the token before it.
// Names, strings, arrays and dictionaries open with a delimiter, so 1, 2, /A and (b) in an array
// give [1 2/A(b)]. A reference starts with its object number, whatever it points to, hence the
// first test.
bool wants_space_before(QPDFObjectHandle o) {
  if (o.isIndirect()) return true;
  switch (o.getTypeCode()) {
    case ::ot_null:
    case ::ot_boolean:
    case ::ot_integer:
    case ::ot_real:
      return true;
    default:
      return false;
  }
}

// Printable ASCII, tab and line breaks go out as a literal string; one byte outside that set sends
// the whole string to the hexadecimal form.
bool prints_as_literal(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c >= 0x20 && c <= 0x7E) || c == '\n' || c == '\r' || c == '\t';
  });
}

// The object model's values in the one serialisation of the library (the
// forms of the content encoding). Throws on what cannot be written.
class Serializer {
 public:
  // Keeps a reference to the caller's string and only appends to it, so write_increment can take
  // offsets from the string's size between calls.
  explicit Serializer(std::string& out) : out_(out) {}

  void indirect(ObjectRef ref, QPDFObjectHandle obj) {
    out_ += std::to_string(ref.number);
    out_ += ' ';
    out_ += std::to_string(ref.generation);
    out_ += " obj\n";
    // A stream is accepted only here, at the top level; value throws when it meets one.
    if (obj.isStream()) {
      stream(obj);
    } else {
      value(obj, 0);
    }
    out_ += "\nendobj\n";
  }

  void value(QPDFObjectHandle obj, int depth) {
    // Depth 0 is the object itself and each direct container adds one. References are written as
    // references and not followed, so cycles through indirect objects cannot recurse.
    if (depth > kMaxDepth) throw std::runtime_error("objetos anidados demasiado profundos");
    switch (obj.getTypeCode()) {
      case ::ot_null:
        out_ += "null";
        return;
      case ::ot_boolean:
        out_ += obj.getBoolValue() ? "true" : "false";
        return;
      case ::ot_integer:
        out_ += std::to_string(obj.getIntValue());
        return;
      case ::ot_real:
        // As stored: reals read from the file keep their exact text.
        out_ += obj.getRealValue();
        return;
      case ::ot_name:
        // qpdf keeps the leading slash as part of the name, and append_name is given the text
        // without it.
        doc::append_name(out_, std::string_view(obj.getName()).substr(1));
        return;
      case ::ot_string: {
        const std::string s = obj.getStringValue();
        if (prints_as_literal(s)) {
          doc::append_literal_string(out_, s);
        } else {
          doc::append_hex_string(out_, s);
        }
        return;
      }
      case ::ot_array: {
        out_ += '[';
        bool first = true;
        for (auto& item : obj.getArrayAsVector()) {
          if (!first && wants_space_before(item)) out_ += ' ';
          first = false;
          item_value(item, depth + 1);
        }
        out_ += ']';
        return;
      }
      case ::ot_dictionary:
        dictionary(obj, depth, std::nullopt);
        return;
      default:
        throw std::runtime_error("un objeto de tipo " + std::string(obj.getTypeName()) +
                                 " no se puede escribir");
    }
  }

 private:
  void item_value(QPDFObjectHandle obj, int depth) {
    if (obj.isIndirect()) {
      const ObjectRef r = ObjectRef::of(obj);
      out_ += std::to_string(r.number);
      out_ += ' ';
      out_ += std::to_string(r.generation);
      out_ += " R";
      return;
    }
    value(obj, depth);
  }

  // With length set, /Length is written last with that value.
  void dictionary(QPDFObjectHandle dict, int depth, std::optional<std::size_t> length) {
    out_ += "<<";
    for (const auto& key : dict.getKeys()) {
      // The stored /Length is dropped because the one written below is the size of the data really
      // emitted.
      if (length && key == "/Length") continue;
      auto v = dict.getKey(key);
      // A direct null means the key is absent.
      if (!v.isIndirect() && v.isNull()) continue;
      doc::append_name(out_, std::string_view(key).substr(1));
      if (wants_space_before(v)) out_ += ' ';
      item_value(v, depth + 1);
    }
    if (length) {
      out_ += "/Length ";
      out_ += std::to_string(*length);
    }
    out_ += ">>";
  }

  void stream(QPDFObjectHandle obj) {
    // The data as stored: filters stay, nothing is decoded.
    auto data = obj.getRawStreamData();
    dictionary(obj.getDict(), 0, data->getSize());
    out_ += "\nstream\n";
    out_.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    // The line break before endstream is not part of the data, so /Length does not count it.
    out_ += "\nendstream";
  }

  std::string& out_;
};

// Cross-reference streams, object streams and the linearization dictionary describe the layout of
// the file they came from. Written again in the update, they would carry stale offsets, so
// objects_to_write removes them.
bool is_structural(QPDFObjectHandle obj) {
  QPDFObjectHandle dict = obj.isStream() ? obj.getDict() : obj;
  if (!dict.isDictionary()) return false;
  auto type = dict.getKey("/Type");
  return type.isNameAndEquals("/XRef") || type.isNameAndEquals("/ObjStm") ||
         type.isNameAndEquals("/Linearized");
}

// Everything the update writes: the objects taken for change and the new
// ones, in ascending order.
std::map<ObjectRef, QPDFObjectHandle> objects_to_write(IncrementalEdit& edit) {
  QPDF& pdf = edit.base.pdf();
  std::map<ObjectRef, QPDFObjectHandle> out;
  // Fetched again by reference, so changes made through a handle from get_object are the ones that
  // get written.
  for (ObjectRef ref : edit.revision.objects) out.emplace(ref, pdf.getObject(ref.objgen()));
  for (auto& obj : pdf.getAllObjects()) {
    const ObjectRef ref = ObjectRef::of(obj);
    // Numbers up to highest_object_number belong to the input, and an object there is written only
    // when it was marked. Higher numbers were created during the edit and are taken without a
    // mark.
    if (ref.number <= edit.revision.highest_object_number || out.contains(ref)) continue;
    // A number that is only referred to is no object.
    if (obj.isNull()) continue;
    out.emplace(ref, obj);
  }
  std::erase_if(out, [](const auto& entry) { return is_structural(entry.second); });
  return out;
}

void append_table(std::string& out, const std::vector<std::pair<ObjectRef, std::size_t>>& entries) {
  out += "xref\n";
  // A section needs a subsection; with nothing written it repeats the head
  // of the free list.
  if (entries.empty()) out += "0 1\n0000000000 65535 f \n";
  // Entries must come sorted by number, as each run of consecutive numbers becomes one subsection:
  // 4, 5 and 9 give the heads "4 2" and "9 1".
  std::size_t i = 0;
  while (i < entries.size()) {
    std::size_t j = i + 1;
    while (j < entries.size() && entries[j].first.number == entries[j - 1].first.number + 1) ++j;
    out += std::to_string(entries[i].first.number) + " " + std::to_string(j - i) + "\n";
    for (; i < j; ++i) {
      char line[32];
      // The format requires entries of exactly 20 bytes: ten digits, a space, five digits, a
      // space, the letter, and a two-byte ending, here space and line feed.
      std::snprintf(line, sizeof line, "%010zu %05u n \n", entries[i].second,
                    static_cast<unsigned>(entries[i].first.generation));
      out += line;
    }
  }
}

QPDFObjectHandle integer(std::uint64_t v) {
  return QPDFObjectHandle::newInteger(static_cast<long long>(v));
}

// The cross-reference stream's dictionary and data for entries (itself
// included), all of type 1.
std::pair<QPDFObjectHandle, std::string> xref_stream(
    QPDFObjectHandle trailer, const std::vector<std::pair<ObjectRef, std::size_t>>& entries) {
  std::size_t max_offset = 0;
  for (const auto& e : entries) max_offset = std::max(max_offset, e.second);
  // The fewest bytes that hold the largest offset: 70000 is 0x11170 and needs 3. Testing width < 8
  // first keeps the shift below 64 bits.
  int width = 1;
  while (width < 8 && (max_offset >> (8 * width)) != 0) ++width;

  std::string data;
  auto index = QPDFObjectHandle::newArray();
  std::size_t i = 0;
  while (i < entries.size()) {
    std::size_t j = i + 1;
    while (j < entries.size() && entries[j].first.number == entries[j - 1].first.number + 1) ++j;
    index.appendItem(integer(entries[i].first.number));
    index.appendItem(integer(j - i));
    i = j;
  }
  // One row per entry, high bytes first: type, offset, then two bytes of generation. Offset 70000
  // with width 3 and generation 0 gives 01 01 11 70 00 00.
  for (const auto& [ref, offset] : entries) {
    data += '\x01';
    for (int b = width - 1; b >= 0; --b) data += static_cast<char>((offset >> (8 * b)) & 0xFF);
    data += static_cast<char>(ref.generation >> 8);
    data += static_cast<char>(ref.generation & 0xFF);
  }
  // A copy, so the keys added here do not reach the caller's trailer. In this form the stream's
  // dictionary also serves as the trailer, so its other entries have to stay.
  auto dict = trailer.shallowCopy();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XRef"));
  // The field widths must match the rows built above, or readers would split the data at the wrong
  // places.
  dict.replaceKey("/W", QPDFObjectHandle::newArray(
                            {integer(1), integer(static_cast<std::uint64_t>(width)), integer(2)}));
  dict.replaceKey("/Index", index);
  return {dict, data};
}

}  // namespace

Result<IncrementalEdit> open_for_edit(std::span<const std::uint8_t> pdf) {
  // Copied, so the caller's buffer need not outlive the edit; the loader and the edit share this
  // one copy.
  auto bytes = std::make_shared<const Bytes>(pdf.begin(), pdf.end());
  doc::LoadOptions options;
  // Older sections remain in use and refer to objects by their present numbers, so loading must
  // leave those alone.
  options.renumber_sparse = false;
  auto base = doc::load_document(bytes, options);
  if (!base) return fail(base.error());
  auto pages = doc::get_pages_or_err(*base);
  if (!pages) return fail(pages.error());

  auto last = locate_last_xref(*bytes);
  Revision revision;
  try {
    revision.trailer = base->trailer().shallowCopy();
    // The input's trailer may be the dictionary of a cross-reference stream, whose encoding keys
    // would be wrong in the new section.
    clear_xref_stream_keys(revision.trailer);
    if (last) {
      revision.trailer.replaceKey("/Prev", integer(last->offset));
    } else {
      // Without this the copy would keep the input's own /Prev, which names an older section.
      revision.trailer.removeKey("/Prev");
    }
    // Recorded before any change, as this number divides the input's objects from the new ones.
    revision.highest_object_number = base->highest_object_number();
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
  if (last) revision.xref_form = last->form;
  // A section can look right in the bytes and still fail qpdf. Only the offset is dropped then;
  // the form is kept, and write_increment refuses to write without the offset.
  if (saw_reconstruction(base->pdf())) last.reset();

  return IncrementalEdit{
      .base = std::move(*base),
      .revision = std::move(revision),
      .base_bytes = std::move(bytes),
      .pages = std::move(*pages),
      .base_xref_offset = last ? std::optional(last->offset) : std::nullopt,
  };
}

// Turns protected input away before changes are made; write_increment makes its own check for
// encryption, but only at the end.
Result<IncrementalEdit> open_unencrypted_for_edit(std::span<const std::uint8_t> pdf) {
  auto edit = open_for_edit(pdf);
  if (edit && doc::is_protected(edit->base)) {
    return fail(CoreError::encrypted(std::string(kEncryptedInputMessage)));
  }
  return edit;
}

Result<QPDFObjectHandle> get_object(IncrementalEdit& edit, ObjectRef ref) {
  auto obj = doc::lookup(edit.base, ref);
  if (!obj) {
    return fail(CoreError::parse("objeto (" + std::to_string(ref.number) + ", " +
                                 std::to_string(ref.generation) + "): el objeto no existe"));
  }
  // Marks the object for writing even if the caller then changes nothing. Asking twice does no
  // harm, since the references form a set, and a missing object is never marked.
  edit.revision.objects.insert(ref);
  return *obj;
}

// The new reference is not added to revision.objects: objects_to_write finds it because its number
// lies above highest_object_number.
Result<ObjectRef> add_object(IncrementalEdit& edit, QPDFObjectHandle obj) {
  try {
    return doc::add_object(edit.base, obj);
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
}

// Does not mark the object. A change made to an existing object through this handle is written
// only if get_object was called for its reference too; the same goes for page_annots.
std::optional<QPDFObjectHandle> resolve(IncrementalEdit& edit, QPDFObjectHandle obj) {
  return doc::resolve(edit.base, obj);
}

std::vector<QPDFObjectHandle> page_annots(IncrementalEdit& edit, ObjectRef page) {
  return doc::page_annots(edit.base, page);
}

// Works on the caller's dictionary in place, so open_for_edit passes a copy. These keys describe
// how a stream is encoded or, with /XRefStm, point to a section of the older revision.
void clear_xref_stream_keys(QPDFObjectHandle trailer) {
  try {
    if (!trailer.isDictionary()) return;
    for (const char* key :
         {"/Filter", "/DecodeParms", "/W", "/Index", "/Length", "/Type", "/XRefStm"}) {
      trailer.removeKey(key);
    }
  } catch (const std::exception&) {
  }
}

// Overwrites the header line at the start of the increment with spaces, as a file should have just
// one header. The length stays the same, so offsets already written remain right: "%PDF-1.7"
// becomes eight spaces. Bytes without a header at that place are left alone.
Status blank_increment_header(Bytes& written, std::size_t input_length) {
  std::size_t pos = input_length;
  if (pos < written.size() && written[pos] == '\n') ++pos;
  // The first test guards the unsigned subtraction in the second, which would wrap if pos were
  // past the end.
  if (pos > written.size() || written.size() - pos < 5) return {};
  if (std::string_view(reinterpret_cast<const char*>(written.data()) + pos, 5) != "%PDF-") {
    return {};
  }
  const auto end = std::find_if(written.begin() + static_cast<std::ptrdiff_t>(pos), written.end(),
                                [](std::uint8_t c) { return c == '\n' || c == '\r'; });
  if (end == written.end()) {
    return fail(
        CoreError::write("la cabecera espuria del incremento no termina en salto de línea"));
  }
  std::fill(written.begin() + static_cast<std::ptrdiff_t>(pos), end, ' ');
  return {};
}

Result<Bytes> write_increment(IncrementalEdit edit) {
  QPDF& pdf = edit.base.pdf();
  const Bytes& input = *edit.base_bytes;
  if (pdf.isEncrypted()) {
    // The update would hold plain strings and streams in an encrypted file.
    return fail(write_failure("el PDF de entrada está cifrado"));
  }
  // Bytes from 128 up can also never be a line break, so the mark cannot end its comment line
  // early.
  for (std::uint8_t b : edit.revision.binary_mark) {
    if (b < 0x80) return fail(write_failure("la marca binaria necesita bytes de 128 o más"));
  }

  // The update is built on its own and appended once; its offsets count
  // from the start of the whole file.
  const bool needs_newline = input.empty() || input.back() != '\n';
  // Where tail will begin in the finished file: 1000 input bytes give 1000 if they end in a line
  // feed, otherwise 1001. The assembly further down must add the same line feed, or every offset
  // is off by one.
  const std::size_t start = input.size() + (needs_newline ? 1 : 0);
  std::string tail;
  tail.reserve(16384);
  tail += "%PDF-" + edit.revision.version + "\n%";
  tail.append(reinterpret_cast<const char*>(edit.revision.binary_mark.data()),
              edit.revision.binary_mark.size());
  tail += '\n';

  std::vector<std::pair<ObjectRef, std::size_t>> entries;
  std::uint32_t top = edit.revision.highest_object_number;
  try {
    Serializer writer(tail);
    for (auto& [ref, obj] : objects_to_write(edit)) {
      // A classic table holds one entry per number; the newest generation wins.
      if (!entries.empty() && entries.back().first.number == ref.number) entries.pop_back();
      entries.emplace_back(ref, start + tail.size());
      // Prepared text replaces the serialised object and must be the body alone, since obj and
      // endobj are added here. It is used only for references that objects_to_write returns.
      if (auto prepared = edit.revision.prepared.find(ref);
          prepared != edit.revision.prepared.end()) {
        tail += std::to_string(ref.number) + ' ' + std::to_string(ref.generation) + " obj\n";
        tail += prepared->second;
        tail += "\nendobj\n";
      } else {
        writer.indirect(ref, obj);
      }
      top = std::max(top, ref.number);
    }
    // Also covers numbers that were given out but not written, so the cross-reference stream
    // cannot take one of them.
    top = std::max(top, edit.base.highest_object_number());
  } catch (const std::exception& e) {
    return fail(write_failure(e.what()));
  }
  // Reading the objects may have made qpdf rebuild the table after all.
  if (saw_reconstruction(pdf)) edit.base_xref_offset.reset();
  if (!edit.base_xref_offset) {
    // Without a sound last section, /Prev would point at garbage.
    return fail(write_failure("la tabla de referencias cruzadas del PDF de entrada está dañada"));
  }

  try {
    QPDFObjectHandle trailer = edit.revision.trailer.shallowCopy();
    trailer.replaceKey("/Prev", integer(*edit.base_xref_offset));
    auto old_size = trailer.getKey("/Size");
    // A missing, non-integer or non-positive /Size counts as 0, and a valid one is never lowered.
    // With top 25 and an old size of 20, a table gets 26 and a stream 27; with an old size of 40
    // both keep 40.
    const std::uint64_t size_before = old_size.isInteger() && old_size.getIntValue() > 0
                                          ? static_cast<std::uint64_t>(old_size.getIntValue())
                                          : 0;
    // Must be taken before the section is appended, as startxref has to name its first byte.
    const std::size_t xref_offset = start + tail.size();
    Serializer writer(tail);
    if (edit.revision.xref_form == XrefForm::Table) {
      trailer.replaceKey("/Size", integer(std::max<std::uint64_t>(size_before, top + 1ull)));
      append_table(tail, entries);
      tail += "trailer\n";
      writer.value(trailer, 0);
    } else {
      // The stream is an object too and lists itself. Its number is above all others, so entries
      // stay sorted.
      const ObjectRef self{top + 1, 0};
      entries.emplace_back(self, xref_offset);
      trailer.replaceKey("/Size", integer(std::max<std::uint64_t>(size_before, top + 2ull)));
      auto [dict, data] = xref_stream(trailer, entries);
      // value writes a plain dictionary, so /Length is set by hand. The data goes out unfiltered,
      // which fits because clear_xref_stream_keys removed /Filter.
      dict.replaceKey("/Length", integer(data.size()));
      tail += std::to_string(self.number) + " 0 obj\n";
      writer.value(dict, 0);
      tail += "\nstream\n" + data + "\nendstream\nendobj";
    }
    tail += "\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF";
  } catch (const std::exception& e) {
    return fail(write_failure(e.what()));
  }

  auto written = std::make_shared<Bytes>();
  written->reserve(start + tail.size());
  written->assign(input.begin(), input.end());
  if (needs_newline) written->push_back('\n');
  written->insert(written->end(), tail.begin(), tail.end());
  // Frees the update's own buffer before the whole file is parsed again.
  tail = std::string();
  if (auto blanked = blank_increment_header(*written, input.size()); !blanked) {
    return fail(blanked.error());
  }

  {
    doc::LoadOptions options;
    options.renumber_sparse = false;
    auto reread = doc::load_document(std::shared_ptr<const Bytes>(written), options);
    if (!reread) return fail(CoreError::write(std::string(kUnreadable) + reread.error().message));
    // qpdf reads an object only when something asks about it. isNull forces that, so a wrong
    // offset shows up as an exception or as a rebuilt table.
    try {
      // Every object of the update is read at the offset written for it.
      for (const auto& [ref, offset] : entries)
        (void)reread->pdf().getObject(ref.objgen()).isNull();
    } catch (const std::exception& e) {
      return fail(CoreError::write(std::string(kUnreadable) + e.what()));
    }
    auto pages = doc::get_pages_or_err(*reread);
    // Asked after the objects and pages have been read, since either can trigger a rebuild. It
    // comes before the page count so that a damaged table is reported as such.
    if (saw_reconstruction(reread->pdf())) {
      return fail(CoreError::write(std::string(kUnreadable) +
                                   "su tabla de referencias cruzadas no es válida"));
    }
    // An update may change what pages hold but not how many there are, compared with the count
    // taken at opening.
    if (!pages || pages->size() != edit.pages.size()) {
      return fail(CoreError::write("la revisión nueva cambia el número de páginas"));
    }
  }
  // The re-read document is gone; nothing else refers to the bytes.
  return std::move(*written);
}

}  // namespace zv::incremental
