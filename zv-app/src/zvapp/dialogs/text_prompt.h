// Dialogs that ask for one line of text or a password.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

#include "zvcore/secret.h"
#include "zvlogic/task.h"

namespace zv::dialogs {

// The entry's text on "ok" (possibly empty), none on any other answer.
task::Task<std::optional<std::string>> edit_text(GtkWidget* parent, std::string heading,
                                                 std::string placeholder, std::string initial);

// With password set the entry hides what is typed, and the text goes
// straight into a secret (the entry is cleared); otherwise a plain entry
// holding initial. confirm_label arrives translated.
task::Task<std::optional<SecretString>> prompt_text(GtkWidget* parent, std::string heading,
                                                    std::string body, std::string initial,
                                                    std::string confirm_label, bool password);

}  // namespace zv::dialogs
