// Small decisions of a document tab that need no widgets: the names it shows
// and suggests, the folder of its file, running its refresh hooks, and the
// check that a result computed before an await still fits the content.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::document {

// The display name without a trailing ".pdf" in any ASCII case; names of
// four bytes or fewer stay as they are.
std::string name_without_pdf_extension(std::string_view display_name);

// The path's last component when it is a file name (invalid UTF-8
// replaced), else "PDF": no path, a root, or a path ending in "..".
std::string default_display_name(const std::optional<std::filesystem::path>& path);

// The folder holding the file (the empty path for a bare file name); none
// without a path or for a root.
std::optional<std::filesystem::path> folder_of(const std::optional<std::filesystem::path>& path);

// A callback a tool page or caption registers; false means its widget is
// gone and it is dropped.
using RefreshHook = std::function<bool()>;

// Runs every hook of the list once, in order. Hooks may register new hooks
// into the same list while they run: those are not called in this run and
// stand after the surviving ones.
void run_refresh_hooks(std::vector<RefreshHook>& hooks);

// Whether a result computed from content taken at edit generation
// `recorded` may still be applied now. Every load advances the generation by
// one; when the awaited input step itself reloaded the document (it removed
// the password), exactly that one load is expected.
bool generation_current(std::uint64_t recorded, std::uint64_t now, bool input_reloaded);

}  // namespace zv::document
