/*
 * Derives names and folders from a tab's path, runs its refresh hooks and checks edit generations.
 * Both path functions drop the root and the meaningless components first, so they agree on which
 * component is the file. Only the hook runner changes anything, namely the list it is given.
 */
#include "zvlogic/view/document.h"

#include <utility>

#include "zvcore/utf8.h"
#include "zvlogic/tools/output.h"

namespace zv::document {

std::string name_without_pdf_extension(std::string_view display_name) {
  return tools::strip_pdf_extension(display_name);
}

namespace {

// The path's components without "." and empty ones (a trailing separator),
// so "a/b/." and "a/b/" both end in "b".
std::vector<std::filesystem::path> meaningful_parts(const std::filesystem::path& p) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : p) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

std::string default_display_name(const std::optional<std::filesystem::path>& path) {
  if (!path) return "PDF";
  const std::filesystem::path rel = path->relative_path();
  const auto parts = meaningful_parts(rel);
  if (parts.empty() || parts.back() == "..") return "PDF";
  const std::string name = parts.back().string();
  return utf8::encode(utf8::decode(name));
}

std::optional<std::filesystem::path> folder_of(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  const auto parts = meaningful_parts(path->relative_path());
  if (parts.empty()) return std::nullopt;  // empty or a root
  std::filesystem::path dir = path->root_path();
  // Joins all parts but the last back onto the root: "/a/b/" gives "/a", and a bare "b.pdf" gives
  // the empty path.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) dir /= parts[i];
  return dir;
}

void run_refresh_hooks(std::vector<RefreshHook>& hooks) {
  // The list is emptied before the loop because a hook may add to it; growing the vector being
  // walked would invalidate the iteration.
  std::vector<RefreshHook> running = std::exchange(hooks, {});
  std::vector<RefreshHook> kept;
  kept.reserve(running.size());
  for (RefreshHook& hook : running) {
    // An empty hook is dropped without being called, since calling an empty std::function throws.
    if (hook && hook()) kept.push_back(std::move(hook));
  }
  // Hooks registered during the run went into the emptied list.
  for (RefreshHook& added : hooks) kept.push_back(std::move(added));
  hooks = std::move(kept);
}

bool generation_current(std::uint64_t recorded, std::uint64_t now, bool input_reloaded) {
  // With 4 recorded and a reload by the input step, only 5 passes: 4 means the expected load did
  // not happen, 6 that another one came in between.
  return now == recorded + (input_reloaded ? 1 : 0);
}

}  // namespace zv::document
