// The attachment entries of a loaded document and the embedded-files name
// tree, for the attachment operations and the tools that read the same
// structure.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zvcore/doc.h"
#include "zvcore/tools/add_attachments.h"

namespace zv::add_attachments {

// Reading limits of the name tree and of the annotation walk.
inline constexpr std::uint8_t kTreeDepthLimit = 32;
inline constexpr std::size_t kTreeEntryLimit = 4096;
inline constexpr std::size_t kAnnotationEntryLimit = 4096;
// A removal rewrites the tree from what it read: it reads the tree as far
// as sanitizing does, so that removing one file of many keeps the others.
inline constexpr std::size_t kWholeTreeEntryLimit = 50000;
static_assert(kWholeTreeEntryLimit == kCountedFilesLimit);
// The keys of an /EF dictionary that name embedded file streams, in the
// order they are tried.
inline constexpr std::array<const char*, 5> kEmbeddedFileKeys = {"/F", "/UF", "/DOS", "/Mac",
                                                                 "/Unix"};

// One file found in the document.
struct AttachmentEntry {
  QPDFObjectHandle filespec;  // as found, not resolved
  std::string name;
  std::optional<std::string> key;  // raw tree key; none for annotation files
  std::optional<std::uint32_t> page;
  bool from_annotation = false;
};

using NameTreePair = std::pair<std::string, QPDFObjectHandle>;

struct NameTreeRead {
  std::vector<AttachmentEntry> entries;
  std::vector<ObjectRef> nodes;
  // The tree goes past the reading limits; rewriting it would lose entries.
  bool truncated = false;
};

Result<ObjectRef> catalog_ref(PdfDocument& doc);
std::optional<std::string> filespec_name(QPDFObjectHandle dict);
std::optional<QPDFObjectHandle> embedded_file_stream(PdfDocument& doc, QPDFObjectHandle filespec);
NameTreeRead read_name_tree(PdfDocument& doc, std::size_t entry_limit = kTreeEntryLimit);
// The files of FileAttachment annotations, page by page, that are not
// known yet; at most `limit` of them.
std::vector<AttachmentEntry> collect_annotation_entries(PdfDocument& doc,
                                                        std::set<ObjectRef>& known_filespecs,
                                                        std::set<std::string>& known_names,
                                                        std::size_t limit = kAnnotationEntryLimit);
std::vector<AttachmentEntry> collect_entries(PdfDocument& doc);
// The known sets that collect_entries seeds the annotation walk with.
void seed_known(const std::vector<AttachmentEntry>& tree, std::set<ObjectRef>& known_filespecs,
                std::set<std::string>& known_names);
// Deletes the old nodes and writes the pairs, sorted by name, as one node
// linked from the catalog.
Status write_name_tree(PdfDocument& doc, std::vector<NameTreePair> pairs,
                       const std::vector<ObjectRef>& old_nodes);
Status set_embedded_files_root(PdfDocument& doc, std::optional<ObjectRef> root);

// The removal sets of one removal call.
struct RemovalSets {
  std::set<ObjectRef> removed_filespecs;
  std::set<ObjectRef> kept_filespecs;
  std::set<std::string> removed_names;
  std::set<std::string> kept_names;
};
bool is_removed_object(const RemovalSets& sets, QPDFObjectHandle stored, QPDFObjectHandle dict);
// Steps through the items of an /AF array, yielding those that stay.
struct ItemCursor {
  std::span<const QPDFObjectHandle> items;
  std::size_t at = 0;
};
std::optional<QPDFObjectHandle> next_unmatched_entry(ItemCursor& cursor, PdfDocument& doc,
                                                     const RemovalSets& sets);
// The filespec, its /EF dictionary and embedded file streams, as
// far as they are indirect objects.
void collect_filespec_objects(PdfDocument& doc, QPDFObjectHandle filespec,
                              std::set<ObjectRef>& out);

}  // namespace zv::add_attachments
