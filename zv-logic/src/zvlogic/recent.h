// Choosing and ordering the recent PDFs, and what a recent-file button
// shows, without widgets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zv::recent {

inline constexpr std::size_t kMaxRecent = 8;

// A recent-list entry is a PDF when its MIME type says so, or else when its
// URI ends in ".pdf" (case-sensitive).
bool is_pdf_entry(std::string_view mime_type, std::string_view uri);

struct Candidate {
  std::int64_t modified = 0;  // Unix seconds
  std::filesystem::path path;
};

// Newest first (a stable sort: equal times keep the list's order), at most
// count and never more than kMaxRecent.
std::vector<std::filesystem::path> newest(std::vector<Candidate> candidates, std::size_t count);

struct ButtonTexts {
  std::string name;     // the last component, lossy UTF-8
  std::string folder;   // the last component of the parent folder
  std::string tooltip;  // the whole path as displayed
};
ButtonTexts button_texts(const std::filesystem::path& path);

}  // namespace zv::recent
