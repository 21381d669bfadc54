/*
 * Derives a window's titles, tooltip text and action states from the facts of the selected
 * document, and compares and names paths. A null document pointer means that none is selected.
 * Paths are handled as text alone: the disk is not read, so links are not followed.
 */
#include "zvlogic/window_rules.h"

#include <vector>

#include "zvcore/utf8.h"
#include "zvlogic/tools/output.h"

namespace zv::window_rules {
namespace {

std::string lossy(const std::string& bytes) {
  return utf8::encode(utf8::decode(bytes));
}

// The components that count: "." after the first dropped, empty ones (from
// repeated or trailing separators) dropped.
std::vector<std::string> components(const std::filesystem::path& p) {
  std::vector<std::string> out;
  bool first = true;
  for (const auto& part : p) {
    const std::string s = part.native();
    // A trailing separator shows up as an empty component. "/a//b/./c/" gives "/", "a", "b", "c",
    // while "./a" keeps its "." and so differs from "a"; ".." is kept, not resolved.
    if (s.empty() || (s == "." && !first)) {
      first = false;
      continue;
    }
    out.push_back(s);
    first = false;
  }
  return out;
}

}  // namespace

std::string marked_name(const DocumentFacts& doc) {
  return doc.saved ? doc.display_name : "• " + doc.display_name;
}

std::string path_text(const std::optional<std::filesystem::path>& path) {
  return path ? lossy(path->native()) : std::string();
}

Titles titles(const DocumentFacts* selected, std::string_view brand_name) {
  if (selected == nullptr) {
    return {std::string(brand_name), std::string(), std::string(brand_name)};
  }
  Titles t;
  t.header_title = marked_name(*selected);
  if (selected->path) {
    if (auto parent = tools::parent_of(*selected->path))
      t.header_subtitle = lossy(parent->native());
  }
  // Uses the plain display name, so the unsaved mark appears in the header title only.
  t.window_title = selected->display_name + " — " + std::string(brand_name);
  return t;
}

ActionStates action_states(const DocumentFacts* selected) {
  if (selected == nullptr) return {};
  // Adding 1 to current avoids entries - 1, which would wrap for an empty history. With current 1
  // of 3 entries both undo and redo are on.
  return {.save = true,
          .undo = selected->current > 0,
          .redo = selected->current + 1 < selected->entries};
}

bool same_path_lexically(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a) == components(b);
}

std::string display_name_of(const std::filesystem::path& path) {
  if (auto name = tools::file_name_of(path)) return lossy(*name);
  return {};
}

std::string timing_line(std::string_view label, std::chrono::nanoseconds since_start) {
  // The cast truncates, so 1.9 ms is printed as 1.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count();
  return "[tiempo] " + std::string(label) + ": " + std::to_string(ms) + " ms\n";
}

}  // namespace zv::window_rules
