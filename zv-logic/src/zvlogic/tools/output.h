// New output files: never-overwriting names, exclusive and durable writes,
// and the page-image export that writes one file per page.
//
// A taken name becomes "name (2).ext", then (3) and so on. Writes go to a
// hidden temporary file in the target folder that is flushed and only then
// published under its final name without replacing anything, so a failed or
// interrupted write never leaves a truncated file that looks like a result.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "zvcore/error.h"
#include "zvcore/pdfium/render.h"
#include "zvcore/tools/split_by_size.h"
#include "zvlogic/storage.h"

namespace zv::tools {

using storage::IoError;

// An error of the operating system: its message, " (os error N)".
IoError os_error(int err);

// The name without a final ".pdf" in any letter case, when something is left
// before it; "report.PDF" → "report", ".pdf" and "a.pdf.txt" stay as they are.
std::string strip_pdf_extension(std::string_view name);
// Whether strip_pdf_extension would take something off.
bool has_pdf_extension(std::string_view name);

// folder/name when nothing by that name exists there (a dangling symbolic
// link counts as existing), else the first free "stem (n).ext" from n = 2,
// or "name (n)" for a name without an extension. Only a hint: the write
// below is what guarantees that nothing is overwritten.
std::filesystem::path unique_output_path(const std::filesystem::path& folder,
                                         std::string_view name);

// Writes bytes as a new file in folder under name, or under the next free
// numbered name (permissions 0666 before the umask), flushed to disk before
// it returns the path it created. Errors other than a taken name come back
// at once; after 100 taken names in a row the error is "already exists".
std::expected<std::filesystem::path, IoError> write_new_file(const std::filesystem::path& folder,
                                                             std::string_view name,
                                                             std::span<const std::uint8_t> bytes);

// Creates a new folder (0777 before the umask) under name, or under the next
// free numbered name, and returns its path.
std::expected<std::filesystem::path, IoError> create_new_folder(const std::filesystem::path& folder,
                                                                std::string_view name);

// A failure of the page-image export: the renderer's, or the writing's.
using ExportError = std::variant<CoreError, IoError>;

// Renders the listed pages (0-based, in the given order, duplicates kept) at
// dpi and writes each as "stem-pN.png" or "stem-pN.jpg" (N 1-based). Pages go
// to the renderer in runs of up to 16 neighbours, so only one run's images
// are held at a time. The first error ends the export; files written so far
// stay. Returns the number of files written.
std::expected<std::size_t, ExportError> export_page_images(
    std::span<const std::uint8_t> pdf, std::span<const std::uint32_t> pages, std::uint32_t dpi,
    pdfium::PageImageFormat format, const std::filesystem::path& folder, std::string_view stem);

// Writes each part as "stem-pN.pdf" (one page) or "stem-pN-M.pdf", in order;
// the first error ends the loop and parts already written stay. Returns the
// number of parts written.
std::expected<std::size_t, IoError> write_split_parts(
    std::span<const split_by_size::SplitPart> parts, const std::filesystem::path& folder,
    std::string_view stem);

// The lexical pieces of a path that file naming needs: the last normal
// component ("a/b/" and "a/b/." name "b"; ".", "/" and "a/.." name nothing)
// and the path before it.
std::optional<std::string> file_name_of(const std::filesystem::path& path);
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path);

}  // namespace zv::tools
