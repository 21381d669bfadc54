// A document tab with its tool pages expanded through the view's own entry:
// the page's primary button, its status line, and a press that waits for
// the run to end.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "doc_tab.h"
#include "zvapp/tools_panel/sidebar.h"

namespace zv::testing {

using ViewPtr = document::ViewPtr;

// Small reads and presses of a page's widgets.
inline std::string label(GtkWidget* w) {
  return text_of(gtk_label_get_text(GTK_LABEL(w)));
}
inline std::string entry_text(GtkWidget* w) {
  return text_of(gtk_editable_get_text(GTK_EDITABLE(w)));
}
inline bool sensitive(GtkWidget* w) {
  return gtk_widget_is_sensitive(w) != FALSE;
}
inline bool shown(GtkWidget* w) {
  return gtk_widget_get_visible(w) != FALSE;
}
// The nth child of a box.
inline GtkWidget* child(GtkWidget* box, int n) {
  GtkWidget* c = gtk_widget_get_first_child(box);
  while (c != nullptr && n-- > 0) c = gtk_widget_get_next_sibling(c);
  return c;
}
inline void press_button(GtkWidget* button) {
  g_signal_emit_by_name(button, "clicked");
}

// The bytes protected by qpdf with AES-256: with a user password, or, when
// `user` is empty, only with an owner password (the file opens without a
// prompt).
inline Bytes encrypted_by_qpdf(const Bytes& plain, const std::string& user) {
  const std::string in = write_temp(plain);
  const std::string out = in + ".locked.pdf";
  const CommandResult made =
      run_command("qpdf --encrypt '" + user + "' owner 256 -- '" + in + "' '" + out + "'");
  EXPECT_EQ(made.status, 0) << made.output;
  std::ifstream file(out, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

class ToolPage : public DocTab {
 protected:
  // The page of the tool, expanded through the view's own entry.
  GtkWidget* show(const ViewPtr& v, const char* id) {
    document::show_tool(v, id);
    for (const auto& r : *v->tools_panel->rows) {
      if (r.tool_id == id) return gtk_widget_get_first_child(tools_panel::find_tool_holder(r.row));
    }
    return nullptr;
  }
  static GtkWidget* apply_of(GtkWidget* page) {
    return first_with_class(page, GTK_TYPE_BUTTON, "zv-primary");
  }
  static GtkWidget* status_of(GtkWidget* page) { return gtk_widget_get_last_child(page); }
  static std::string status_text(GtkWidget* page) {
    GtkWidget* s = status_of(page);
    return gtk_widget_get_visible(s) ? text_of(gtk_label_get_text(GTK_LABEL(s))) : "";
  }
  // A button's caption.
  static std::string label_of(GtkWidget* button) {
    return text_of(gtk_label_get_text(GTK_LABEL(all_of(button, GTK_TYPE_LABEL).front())));
  }
  // Not busy: no spinner (the button may stay insensitive by its predicate).
  static bool idle(GtkWidget* page) {
    return !gtk_widget_get_visible(all_of(apply_of(page), GTK_TYPE_SPINNER).front());
  }
  // Presses the page's button and waits for the run to end with a status.
  std::string press(const ViewPtr& v, GtkWidget* page) {
    gtk_widget_set_visible(status_of(page), FALSE);
    g_signal_emit_by_name(apply_of(page), "clicked");
    pump_until([&] { return !v->tool_running && idle(page) && !status_text(page).empty(); },
               std::chrono::seconds(60));
    return status_text(page);
  }
  static const Bytes& current(const ViewPtr& v) { return *history::current_bytes(v->history); }
  static void type(GtkWidget* editable, const char* text) {
    gtk_editable_set_text(GTK_EDITABLE(editable), text);
  }
};

}  // namespace zv::testing
