// Yes-or-no questions before removing protection or closing unsaved work.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "zvlogic/task.h"

namespace zv::dialogs {

// Yes exactly when the user chose to remove the password protection.
task::Task<bool> confirm_remove_encryption(GtkWidget* parent);

// Yes when the document may now be closed: "discard" at once, "save" when the
// save step (the document's save, which may ask for a path) wrote it.
task::Task<bool> confirm_unsaved(GtkWindow* window, std::string display_name,
                                 std::function<task::Task<bool>()> save);

}  // namespace zv::dialogs
