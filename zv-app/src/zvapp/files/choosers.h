// The shared file and folder choosers. Every failure, dismissal included,
// gives the empty result without a message; remote choices are left out.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zvlogic/task.h"

namespace zv::files {

enum class FileKind : std::uint8_t { Pdf = 0, Images = 1, Text = 2, Certificate = 3, Any = 4 };

// The kind's single filter (none for Any); its name is not translated.
GtkFileFilter* file_filter(FileKind kind);

// A chooser with the title, the kind's filter and the initial folder. The
// caller owns the returned reference.
GtkFileChooserNative* file_dialog(const std::string& title, FileKind kind,
                                  const std::optional<std::filesystem::path>& folder,
                                  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN);

task::Task<std::vector<std::filesystem::path>> choose_open_files(
    GtkWidget* widget, FileKind kind, std::optional<std::filesystem::path> folder, bool multiple);
task::Task<std::optional<std::filesystem::path>> choose_folder(
    GtkWidget* widget, std::optional<std::filesystem::path> folder);
// The path as typed: no suffix is added.
task::Task<std::optional<std::filesystem::path>> choose_save_path(
    GtkWidget* widget, FileKind kind, std::optional<std::filesystem::path> folder,
    std::string suggested_name);

namespace detail {
// The local paths of the chosen items, in order; items without one are skipped.
std::vector<std::filesystem::path> local_paths(GListModel* files);
}  // namespace detail

}  // namespace zv::files
