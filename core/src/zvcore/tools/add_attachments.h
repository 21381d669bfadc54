// Embedded files: adding, listing, reading and removing the files a PDF
// carries in its embedded-files name tree and in FileAttachment annotations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zvcore/types.h"

namespace zv {

// One file to embed.
struct NewAttachment {
  std::string name;  // as the user gave it; may hold a path
  Bytes data;
  std::optional<std::string> mime_type;
  std::optional<std::string> description;
  std::optional<std::string> creation_date;      // PDF date text, not checked
  std::optional<std::string> modification_date;  // likewise
  std::optional<std::string> relationship;       // "Unspecified" when absent
};

struct AttachmentAddition {
  Bytes bytes;
  std::vector<std::string> stored_names;    // per attachment, in input order
  std::vector<std::string> existing_names;  // attachments present before
  std::int64_t size_delta = 0;              // output length - input length
};

// One listed file.
struct AttachmentInfo {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> mime_type;
  std::optional<std::uint64_t> size;  // decoded size, when known
  std::optional<std::uint32_t> page;  // 1-based, for annotation files
  bool from_annotation = false;
};

// A listing: the files listed, and how many the PDF carries in all. The
// list holds at most 4096 name-tree files and 4096 annotation files; the
// others are counted, not listed, up to kCountedFilesLimit.
struct AttachmentListing {
  std::vector<AttachmentInfo> files;
  std::size_t total = 0;
  // There are more files than total: the count stopped at its limit (or at
  // the name tree's depth limit).
  bool more = false;
};

struct AttachmentRemoval {
  Bytes bytes;  // a copy of the input when nothing matched
  std::vector<std::string> removed;
  std::vector<std::string> not_found;
  std::vector<std::string> remaining;
  std::int64_t bytes_saved = 0;  // input length - output length
  bool changed = false;
};

namespace add_attachments {

// The limits the attachment tool passes: 50 MiB in total, 20 files a call.
inline constexpr std::uint64_t kMaxTotalBytes = 52'428'800;
inline constexpr std::uint64_t kMaxFiles = 20;

// Embeds the files into the embedded-files name tree under names made safe
// and unique; the limits are checked before the PDF is read.
Result<AttachmentAddition> add_attachments(std::span<const std::uint8_t> pdf,
                                           const std::vector<NewAttachment>& new_attachments,
                                           std::uint64_t max_total_bytes, std::uint64_t max_files);

// How many files a listing counts at most: as many as a removal reads.
inline constexpr std::size_t kCountedFilesLimit = 50'000;

// Every attachment: name-tree entries in tree order, then annotation files.
Result<std::vector<AttachmentInfo>> list_attachments(std::span<const std::uint8_t> pdf);
// The same list, and the count of all the files the PDF carries. An
// annotation's file that the name tree names too (the same file
// dictionary or name) is one file, wherever in the tree it sits.
Result<AttachmentListing> list_attachments_counted(std::span<const std::uint8_t> pdf);

// The decoded content of the first attachment named exactly name; none when
// there is no such attachment or its content cannot be reached.
Result<std::optional<Bytes>> read_attachment(std::span<const std::uint8_t> pdf,
                                             std::string_view name);

// Removes every attachment whose name is one of names (exact comparison):
// tree entries, the FileAttachment annotations and /AF entries of the same
// file, and the file's objects. The input comes back unchanged when nothing
// matches. The name tree is read up to 50,000 entries (a listing shows the
// first 4096); removing from a larger one is refused, as its rewrite would
// lose the entries not read.
Result<AttachmentRemoval> remove_attachments(std::span<const std::uint8_t> pdf,
                                             const std::vector<std::string>& names);

// The MIME type for a file name's extension, from a fixed table.
std::optional<std::string_view> mime_for_name(std::string_view name);

// A file name fit for storing in a PDF and for writing to disk: the last
// path component, no control characters (bidirectional embeddings,
// overrides and isolates included), trimmed, at most 120 characters, no
// leading dots (neither hidden files nor "." and ".."), "attachment" when
// nothing is left.
std::string safe_file_name(std::string_view text);

// An attachment name as a row shows it: each bidirectional embedding,
// override or isolate written as "\u202E", so that none can reorder what
// the row shows; everything else as it is.
std::string visible_name(std::string_view text);

// The bytes of a new PDF text string: ASCII text as itself, anything else
// as FE FF and UTF-16BE.
std::string encode_text(std::string_view text);

}  // namespace add_attachments
}  // namespace zv
