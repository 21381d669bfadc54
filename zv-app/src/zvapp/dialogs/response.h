// Building a message dialog and awaiting its answer on the main loop.
#pragma once

#include <adwaita.h>

#include <string>
#include <string_view>
#include <vector>

#include "zvcore/secret.h"
#include "zvlogic/task.h"

namespace zv::dialogs {

struct Response {
  std::string id;
  std::string label;
  AdwResponseAppearance appearance = ADW_RESPONSE_DEFAULT;
};

// A modal dialog over the window that holds parent (none when that is no
// window), with its responses in order.
AdwMessageDialog* new_dialog(GtkWidget* parent, std::string_view heading, std::string_view body,
                             const std::vector<Response>& responses, std::string_view default_id,
                             std::string_view close_id);

struct Answer {
  std::string id;
  SecretString text;  // the entry's text, when an entry was given
};

// Presents the dialog and gives the response the user chose. Closing it
// (Escape, the close button) answers with its close response, and so does a
// dialog destroyed without an answer. The entry's text is read (and, for a
// secret, the entry cleared) when the answer comes; then the dialog goes.
task::Task<Answer> choose(AdwMessageDialog* dialog, GtkEditable* entry = nullptr,
                          bool clear_entry = false);

}  // namespace zv::dialogs
