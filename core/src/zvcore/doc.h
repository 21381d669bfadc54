// The document layer: loading and saving, the page map and page geometry,
// tolerant object readers, page resources, content encoding and PDF text
// strings. Every core operation is built on these functions.
//
// Dictionary keys are passed without their leading slash ("MediaBox"), as
// they are written in the rest of the library; the object model itself
// (qpdf) spells them with it.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zvcore/doc/tokens.h"
#include "zvcore/error.h"
#include "zvcore/secret.h"

namespace zv {

// Identity of an indirect object. Ordered by number, then generation.
struct ObjectRef {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;

  auto operator<=>(const ObjectRef&) const = default;

  QPDFObjGen objgen() const { return QPDFObjGen(static_cast<int>(number), generation); }
  static ObjectRef from(QPDFObjGen og) {
    return {static_cast<std::uint32_t>(og.getObj()), static_cast<std::uint16_t>(og.getGen())};
  }
  static ObjectRef of(QPDFObjectHandle h) { return from(h.getObjGen()); }
};

namespace doc {
// Bytes that the caller keeps alive, unchanged, for as long as the document
// read from them lives (qpdf reads lazily from them); nothing is copied.
struct Borrowed {
  std::span<const std::uint8_t> bytes;
};
// A file that qpdf reads piece by piece as it needs it, instead of bytes
// held whole; the document has no bytes of its own then.
struct FromFile {
  std::string path;
};
}  // namespace doc

// The in-memory object model of one PDF. It owns the bytes the reader works
// from (qpdf reads lazily from them), so the two live and die together, or
// borrows them from a caller that keeps them alive longer.
class PdfDocument {
 public:
  PdfDocument(std::shared_ptr<const Bytes> bytes, std::unique_ptr<QPDF> pdf)
      : bytes_(std::move(bytes)), view_(*bytes_), pdf_(std::move(pdf)) {}
  PdfDocument(doc::Borrowed bytes, std::unique_ptr<QPDF> pdf)
      : view_(bytes.bytes), pdf_(std::move(pdf)) {}
  PdfDocument(PdfDocument&&) noexcept = default;
  PdfDocument& operator=(PdfDocument&&) noexcept = default;

  QPDF& pdf() { return *pdf_; }
  QPDFObjectHandle trailer() { return pdf_->getTrailer(); }
  // The header version as text, for example "1.7".
  std::string version() const { return pdf_->getPDFVersion(); }
  // The largest object number in use; a new object gets this number + 1.
  std::uint32_t highest_object_number() const;
  // The bytes this document was read from.
  std::span<const std::uint8_t> source() const { return view_; }

  // Pages whose content doc::append_page_content has already isolated (or
  // found empty): what it draws on them next starts in the initial graphics
  // state without another q/Q pair.
  bool content_isolated(ObjectRef page) const { return isolated_pages_.contains(page); }
  void mark_content_isolated(ObjectRef page) { isolated_pages_.insert(page); }

 private:
  std::shared_ptr<const Bytes> bytes_;  // none when borrowed
  std::span<const std::uint8_t> view_;
  std::unique_ptr<QPDF> pdf_;
  std::set<ObjectRef> isolated_pages_;
};

// Pages in page-tree order; page n (1-based) is at index n - 1.
using PageMap = std::vector<ObjectRef>;

struct PageGeometry {
  float left = 0;
  float bottom = 0;
  float right = 0;
  float top = 0;
  std::uint32_t rotation = 0;  // 0, 90, 180 or 270, clockwise
};

namespace doc {

// ---- loading and saving -------------------------------------------------

struct LoadOptions {
  // Password tried when the file is protected; empty tries none.
  SecretString password;
  // Renumbers files whose object numbers are very sparse (see below). The
  // incremental writer turns it off to keep the numbers of the base file.
  bool renumber_sparse = true;
};

// Parses bytes without a password. A file with n objects whose highest object
// number m satisfies m > 4n + 1024 is renumbered consecutively from 1. A file
// that cannot be opened without its password fails with Encrypted.
Result<PdfDocument> load_document(std::span<const std::uint8_t> bytes);
Result<PdfDocument> load_document(std::shared_ptr<const Bytes> bytes);
// The same with options; a wrong password gives WrongPassword.
Result<PdfDocument> load_document(std::shared_ptr<const Bytes> bytes, const LoadOptions& options);
// The same without copying: for a tool whose document lives only within a
// call that was handed the bytes.
Result<PdfDocument> load_document(Borrowed bytes);

// The encryption test: the object model decrypted the file, or the trailer's
// /Encrypt is a dictionary, written directly or by reference.
bool is_protected(PdfDocument& doc);

// Serialises with the library's one save convention: object streams of at
// most 100 objects, a cross-reference stream, version raised to 1.5 when
// lower, deterministic /ID for unencrypted output. A document that was
// decrypted on load keeps its encryption.
Result<Bytes> save_document(PdfDocument& doc);

// The few points where a caller of the save convention differs from it.
struct SaveOptions {
  // Off writes a document that was decrypted on load without encryption.
  bool keep_encryption = true;
  // Off leaves unfiltered streams as they are, for callers that choose which
  // streams to compress themselves.
  bool compress_streams = true;
};
Result<Bytes> save_document(PdfDocument& doc, const SaveOptions& options);

// Removes every object that the trailer does not reach through references,
// followed transitively; gives the removed objects in ascending order. Never
// fails: a document that cannot be walked keeps its objects.
std::vector<ObjectRef> prune_unreachable(PdfDocument& doc);

// The document as it stands, written without object streams, with every
// stream as stored and no compression added: a faithful, renumbered copy for
// rereading (by qpdf or another reader), not an output of the library.
Result<Bytes> plain_copy(PdfDocument& doc, bool keep_encryption);

// Ends the life of documents a tool is done with: destroyed at once, unless
// the process asked to keep them until it exits (see doc/teardown.h).
void retire(std::vector<PdfDocument>&& docs);
void retire(PdfDocument&& doc);

// Runs a prepared writer and returns the bytes it wrote (the writer's output
// is set here); qpdf's exceptions pass through to the caller's boundary.
Bytes write_to_bytes(QPDFWriter& writer);

// The first steps of every page tool: load, take the page map and resolve the
// selection into (1-based number, page) pairs in the selection's order.
struct LoadedSelection {
  PdfDocument doc;
  PageMap map;
  std::vector<std::pair<std::uint32_t, ObjectRef>> pages;
};
Result<LoadedSelection> load_selection(std::span<const std::uint8_t> pdf,
                                       const PageSelection& selection);
Result<LoadedSelection> load_selection(Borrowed pdf, const PageSelection& selection);

// Loads like load_document and fails with Encrypted when the encryption test
// finds the document protected: the first step of every tool that must refuse
// protected input outright.
Result<PdfDocument> load_unencrypted(std::span<const std::uint8_t> pdf);
Result<PdfDocument> load_unencrypted(Borrowed pdf);
Result<PdfDocument> load_unencrypted(FromFile pdf);

// The version the save convention writes for a header version: "1.5" when the
// text compares below "1.5" byte by byte, else the version itself.
std::string saved_version(std::string_view version);

// Decoded data of a stream, at most kMaxDecodedStreamBytes; a larger stream
// fails with LimitExceeded, a stream whose filters cannot be decoded at the
// given level with Parse.
Result<Bytes> decode_stream(QPDFObjectHandle stream,
                            qpdf_stream_decode_level_e level = qpdf_dl_generalized);

// ---- page map, selection, geometry --------------------------------------

Result<PageMap> get_pages_or_err(PdfDocument& doc);
// The same pages without any check: empty when the page tree yields none or
// cannot be walked.
PageMap page_map(PdfDocument& doc);
Result<std::vector<std::pair<std::uint32_t, ObjectRef>>> select_pages_numbered(
    const PageMap& pages, const PageSelection& selection);
Result<std::vector<ObjectRef>> select_pages(const PageMap& pages, const PageSelection& selection);

// A copy of the value of key on the node or its nearest ancestor, as stored.
std::optional<QPDFObjectHandle> inherited_attribute(PdfDocument& doc,
                                                    std::optional<ObjectRef> start,
                                                    std::string_view key);
// A copy of the page dictionary with Resources, MediaBox, CropBox and Rotate
// filled in from its ancestors; the document is not changed.
Result<QPDFObjectHandle> page_with_inherited(PdfDocument& doc, ObjectRef page);
std::optional<std::array<float, 4>> page_rect(PdfDocument& doc, ObjectRef page,
                                              std::string_view key);
std::uint32_t page_rotation(PdfDocument& doc, ObjectRef page);
PageGeometry page_geometry(PdfDocument& doc, ObjectRef page);

// ---- object access --------------------------------------------------------

// The object stored under ref, reference chains followed (at most 128 steps);
// none when missing.
std::optional<QPDFObjectHandle> lookup(PdfDocument& doc, ObjectRef ref);
// The object itself, or the object a reference names; none when missing or
// when the chain does not end.
std::optional<QPDFObjectHandle> resolve(PdfDocument& doc, QPDFObjectHandle obj);
std::optional<QPDFObjectHandle> get_dict(PdfDocument& doc, QPDFObjectHandle dict,
                                         std::string_view key);
std::optional<std::vector<QPDFObjectHandle>> get_array(PdfDocument& doc, QPDFObjectHandle dict,
                                                       std::string_view key);
std::optional<float> as_f32(QPDFObjectHandle obj);
std::vector<ObjectRef> array_refs(std::span<const QPDFObjectHandle> items);
std::vector<float> array_f32s(std::span<const QPDFObjectHandle> items);
std::vector<QPDFObjectHandle> page_annots(PdfDocument& doc, ObjectRef page);
std::optional<ObjectRef> page_annots_ref(PdfDocument& doc, ObjectRef page);

struct NameTreeScan {
  std::vector<std::pair<std::string, QPDFObjectHandle>> entries;
  std::vector<ObjectRef> nodes;
  // A node below the depth limit was left out, or an entry past the entry
  // limit: the tree holds more than the scan, so a rewrite from it loses data.
  bool truncated = false;
};
NameTreeScan collect_name_tree(PdfDocument& doc, QPDFObjectHandle root, std::uint8_t depth_limit,
                               std::size_t entry_limit);

// Stores obj as a new indirect object (highest number + 1, generation 0).
ObjectRef add_object(PdfDocument& doc, QPDFObjectHandle obj);
// Takes an object out of the table; a missing one is ignored. References to
// it then read as null, as PDF defines a dangling reference.
void remove_object(PdfDocument& doc, ObjectRef ref);
// A real whose stored text is the shortest form that reads back as v.
QPDFObjectHandle real(float v);
// real(v) for a value that comes from a request or a sum: Write "un número no
// finito no se puede escribir" when v is NaN or infinite.
Result<QPDFObjectHandle> checked_real(float v);
// The page dictionary for change, references followed; Parse "página
// inválida: …" when it is missing or not a dictionary.
Result<QPDFObjectHandle> page_dict(PdfDocument& doc, ObjectRef page);

// ---- page resources -------------------------------------------------------

Status localize_page_resources(PdfDocument& doc, ObjectRef page);
std::string unique_resource_name(PdfDocument& doc, std::string_view base);
Status register_font(PdfDocument& doc, ObjectRef page, ObjectRef font, std::string_view name);
Status add_opacity_gstate(PdfDocument& doc, ObjectRef page, std::string_view name, float opacity);

// ---- content streams ------------------------------------------------------

struct Name {
  std::string bytes;  // without the slash
};
struct LiteralString {
  std::string bytes;
};
struct HexString {
  std::string bytes;
};

struct Operand;
using OperandArray = std::vector<Operand>;
using OperandDict = std::vector<std::pair<std::string, Operand>>;  // keys without slash

// One operand of a content operation; the caller chooses the type.
struct Operand {
  std::variant<std::nullptr_t, bool, std::int64_t, float, Name, LiteralString, HexString,
               OperandArray, OperandDict, ObjectRef>
      value;

  static Operand null() { return {nullptr}; }
  static Operand boolean(bool b) { return {b}; }
  static Operand integer(std::int64_t i) { return {i}; }
  static Operand real(float f) { return {f}; }
  static Operand name(std::string n) { return {Name{std::move(n)}}; }
  static Operand literal(std::string s) { return {LiteralString{std::move(s)}}; }
  static Operand hex(std::string s) { return {HexString{std::move(s)}}; }
  static Operand array(OperandArray a) { return {std::move(a)}; }
  static Operand dict(OperandDict d) { return {std::move(d)}; }
  static Operand ref(ObjectRef r) { return {r}; }
};

struct Operation {
  std::string op;
  std::vector<Operand> operands;
};

// The one content encoding: operands each followed by a space, then the
// operator; operations separated by line feeds.
Bytes encode_operations(std::span<const Operation> ops);
// encode_operations that refuses, with the same Write error as checked_real,
// operations holding a NaN or infinite real anywhere in their operands.
Result<Bytes> checked_encode_operations(std::span<const Operation> ops);
void append_operand(std::string& out, const Operand& operand);
// The shortest decimal text that reads back as the same 32-bit float, never
// with an exponent; integral values without a point, except past the 32-bit
// integer range, where readers would take them for integers they cannot
// hold. v must be finite.
std::string format_real(float v);
void append_name(std::string& out, std::string_view name_bytes);
void append_literal_string(std::string& out, std::string_view bytes);
void append_hex_string(std::string& out, std::string_view bytes);

// Appends the operations as a new content stream at the end of the page.
// The first time content is added over a page that has content, the
// existing streams are put between a new stream of q's and one of Q's, so
// that a page which ends with a matrix, an open q or a text render mode in
// force cannot move, shrink or hide what is drawn over it; the existing
// streams' bytes stay as they are.
Status append_page_content(PdfDocument& doc, ObjectRef page, std::span<const Operation> ops);

// How q and Q nest in content: how many Q come before their q, and how many
// q are left open at the end. Content that cannot be tokenised counts as
// balanced.
struct QNesting {
  long long excess_closes = 0;
  long long final_depth = 0;
};
QNesting q_nesting(std::string_view content);
// The lines that put content of that nesting into a graphics state of its
// own: "q" LF 1 + e times before it, "Q" LF 1 + e + d times after it.
struct QIsolation {
  std::string open;
  std::string close;
};
QIsolation q_isolation(const QNesting& nesting);

// The page's content streams in /Contents order: a reference to a stream, an
// array of references, or a reference to such an array.
std::vector<QPDFObjectHandle> page_content_streams(PdfDocument& doc, QPDFObjectHandle page);
// The streams decoded, each followed by a line feed; a stream whose filters
// cannot be decoded contributes its raw bytes. The whole is held to the
// decoded-stream cap (LimitExceeded): one small stream listed many times in
// /Contents must not multiply without bound.
Result<std::string> joined_content(std::span<QPDFObjectHandle> streams);

// ---- PDF text strings -----------------------------------------------------

// UTF-16BE with FE FF, UTF-8 with EF BB BF, else ISO 8859-1; gives UTF-8.
std::string decode_text_string(std::span<const std::uint8_t> bytes);
std::string decode_text_string(std::string_view bytes);
// Appends the UTF-16BE code units of UTF-8 text (invalid bytes as U+FFFD).
void encode_text_string(std::string_view text, Bytes& out);
// FE FF followed by the UTF-16BE text: a complete PDF text string.
std::string text_string_bytes(std::string_view text);

}  // namespace doc
}  // namespace zv
