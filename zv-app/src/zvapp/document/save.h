// Saving (atomic write of the shown content on a worker) and printing.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "zvapp/document/view.h"
#include "zvlogic/storage.h"
#include "zvlogic/task.h"

namespace zv::document {

// True when the document was written; a view without a path asks for one.
task::Task<bool> save(ViewPtr view);
task::Task<bool> save_as(ViewPtr view);
// The save dialog, opened in the document's folder with the suggested name;
// none when dismissed.
task::Task<std::optional<std::filesystem::path>> ask_save_path(ViewPtr view, std::string suggested);
// Writes the bytes over path on a worker. With adopt (save, save as) the
// document takes the path and its name, and the entry holding these very
// bytes counts as saved; without (an extract) the view is left alone.
// A failure shows "save.failed"; a job without a result gives false silently.
task::Task<bool> write_file(std::filesystem::path path, Snapshot bytes, ViewPtr view, bool adopt);
// The worker's body.
std::expected<void, storage::IoError> save_bytes_job(const std::filesystem::path& path,
                                                     const Bytes& bytes);

// The window's "print": the print dialog over the content current when
// printing starts.
void print(const ViewPtr& view);
// The same, ending at the operation's "done" with its result. With
// export_to the pages go to that PDF file without a dialog.
task::Task<GtkPrintOperationResult> print_document(
    ViewPtr view, std::optional<std::filesystem::path> export_to = std::nullopt);

}  // namespace zv::document
