/*
 * Ranks recent-file candidates by modification time and turns a path into the strings its button
 * shows; the functions share no state.
 */
#include "zvlogic/recent.h"

#include <algorithm>

#include "zvcore/utf8.h"
#include "zvlogic/tools/output.h"

namespace zv::recent {
namespace {

// Native path bytes need not be valid UTF-8, so a decode and encode round trip yields text that
// is.
std::string lossy(std::string_view bytes) {
  return utf8::encode(utf8::decode(bytes));
}

}  // namespace

bool is_pdf_entry(std::string_view mime_type, std::string_view uri) {
  return mime_type == "application/pdf" || uri.ends_with(".pdf");
}

std::vector<std::filesystem::path> newest(std::vector<Candidate> candidates, std::size_t count) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
  // With 12 candidates a count of 20 gives 8; with 2 candidates a count of 3 gives 2, which keeps
  // the loop inside the list.
  const std::size_t n = std::min({count, kMaxRecent, candidates.size()});
  std::vector<std::filesystem::path> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(std::move(candidates[i].path));
  return out;
}

ButtonTexts button_texts(const std::filesystem::path& path) {
  ButtonTexts t;
  if (auto name = tools::file_name_of(path)) t.name = lossy(*name);
  if (auto parent = tools::parent_of(path)) {
    if (auto folder = tools::file_name_of(*parent)) t.folder = lossy(*folder);
  }
  t.tooltip = lossy(path.native());
  return t;
}

}  // namespace zv::recent
