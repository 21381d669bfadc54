// Keeping a document's /ID through a qpdf save. qpdf always writes a new
// second /ID string; the tools that promise an unchanged identifier put the
// pair back into the trailer of the bytes written.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "zvcore/doc.h"

namespace zv::file_id {

using FileId = std::pair<std::string, std::string>;

// The trailer's /ID when it is an array of two strings.
std::optional<FileId> read(QPDFObjectHandle trailer);

// Replaces the /ID of the last trailer (or cross-reference stream) of bytes
// written by qpdf. That dictionary comes after every object the file's
// cross-reference data points at, so its length may change freely.
Status restore(Bytes& saved, const FileId& id);

}  // namespace zv::file_id
