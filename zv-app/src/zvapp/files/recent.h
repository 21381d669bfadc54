// The desktop's shared recent-files list: opened and saved PDFs go in, the
// newest existing local PDFs come back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace zv::files {

void add_recent_file(const std::filesystem::path& path);
// Newest first, at most count and never more than 8.
std::vector<std::filesystem::path> recent_pdf_files(std::size_t count);

}  // namespace zv::files
