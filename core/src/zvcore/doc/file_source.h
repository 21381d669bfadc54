// A file read for qpdf through a window of its bytes.
#pragma once

#include <qpdf/InputSource.hh>

#include <memory>
#include <string>

namespace zv::doc {

// qpdf's own file input seeks and reads through a stdio buffer of a few
// kilobytes, so parsing a file of many small objects makes a system call for
// nearly every token it reads back (hundreds of thousands for a 1,000-page
// file). This source keeps one window of the file in memory and answers
// every seek and read inside it without asking the system, so a file read
// front to back costs one read a window, while only the window is held.
// It reads at the same positions and gives the same bytes, ends and
// offsets as qpdf's file input. Throws std::runtime_error when the file
// cannot be opened.
std::shared_ptr<InputSource> open_file_source(const std::string& path);

}  // namespace zv::doc
