/*
 * Drives the alert, text prompt, encryption and unsaved-changes dialogs as real message dialogs
 * over a plain window, checking their labels, default and close responses, and the value each
 * hands back. Where a dialog is a task, the test spawns it, waits for the dialog to show, lets a
 * callback inspect and answer it, then pumps the main loop until the task has its result. Alerts
 * give no result, so their test works on the shown dialog directly. Closing the window without
 * choosing a response is tried as well, and has to count as a refusal.
 */
#include <gtest/gtest.h>

#include <optional>

#include "gui_support.h"
#include "zvapp/dialogs/alert.h"
#include "zvapp/dialogs/confirm.h"
#include "zvapp/dialogs/text_prompt.h"

namespace zv::dialogs {
namespace {

using namespace zv::testing;

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = gtk_window_new();
    gtk_window_present(GTK_WINDOW(window_));
  }
  void TearDown() override {
    // gtk_window_close only queues the close, and the alert test ends right after it, so that work
    // is run here before the parent window goes.
    settle();
    gtk_window_destroy(GTK_WINDOW(window_));
    settle();
  }
  GtkWidget* window_ = nullptr;
};

// Runs a dialog task to its end after answer() responded to the dialog.
template <class T>
std::optional<T> answered(task::Task<T> dialog_task,
                          const std::function<void(AdwMessageDialog*)>& answer) {
  // Stays empty if the task never finishes, so callers check this optional before the dialog's own
  // value inside it.
  std::optional<T> out;
  // The task is moved into the closure, and mutable is what lets the body move it out again to
  // await it.
  task::spawn([&out, t = std::move(dialog_task)]() mutable -> task::Task<void> {
    out = co_await std::move(t);
  });
  AdwMessageDialog* dialog = wait_for_dialog();
  // An EXPECT, since gtest's ASSERT macros return void and can't be used in a function that
  // returns a value.
  EXPECT_NE(dialog, nullptr);
  if (dialog) answer(dialog);
  pump_until([&] { return out.has_value(); });
  settle();
  return out;
}

void respond(AdwMessageDialog* d, const char* id) {
  adw_message_dialog_response(d, id);
}

// Works for both kinds of field, because a plain entry and a password entry each implement
// GtkEditable.
GtkEditable* entry_of(AdwMessageDialog* d) {
  return GTK_EDITABLE(adw_message_dialog_get_extra_child(d));
}

TEST_F(DialogsTest, AlertWithOneCloseButton) {
  show_alert(window_, "No se pudo abrir el PDF.", "");
  AdwMessageDialog* d = wait_for_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(text_of(adw_message_dialog_get_heading(d)), "No se pudo abrir el PDF.");
  EXPECT_EQ(text_of(adw_message_dialog_get_body(d)), "");
  EXPECT_TRUE(adw_message_dialog_has_response(d, "ok"));
  EXPECT_EQ(text_of(adw_message_dialog_get_response_label(d, "ok")), "Close");
  EXPECT_EQ(text_of(adw_message_dialog_get_default_response(d)), "ok");
  EXPECT_EQ(text_of(adw_message_dialog_get_close_response(d)), "ok");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(d)), GTK_WINDOW(window_));
  respond(d, "ok");
  // The first alert must be gone before the second is shown, or the next wait could pick up the
  // old one.
  pump_until([] { return showing_dialog() == nullptr; });
  EXPECT_EQ(showing_dialog(), nullptr);

  show_alert(nullptr, "Sin ventana", "Cuerpo");
  d = wait_for_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(d)), nullptr);
  EXPECT_EQ(text_of(adw_message_dialog_get_body(d)), "Cuerpo");
  gtk_window_close(GTK_WINDOW(d));
}

TEST_F(DialogsTest, EditTextGivesTheEntryOnOk) {
  auto ok =
      answered(edit_text(window_, "Nombre", "sin nombre", "Capítulo 1"), [](AdwMessageDialog* d) {
        EXPECT_EQ(text_of(adw_message_dialog_get_response_label(d, "cancel")), "Cancel");
        EXPECT_EQ(text_of(adw_message_dialog_get_response_label(d, "ok")), "OK");
        EXPECT_EQ(adw_message_dialog_get_response_appearance(d, "ok"), ADW_RESPONSE_SUGGESTED);
        GtkEditable* e = entry_of(d);
        EXPECT_EQ(text_of(gtk_editable_get_text(e)), "Capítulo 1");
        EXPECT_EQ(gtk_editable_get_width_chars(e), 32);
        EXPECT_EQ(text_of(gtk_entry_get_placeholder_text(GTK_ENTRY(e))), "sin nombre");
        gtk_editable_set_text(e, "");
        respond(d, "ok");
      });
  ASSERT_TRUE(ok.has_value());
  // The outer optional says the task finished, the inner one that OK was chosen; an emptied field
  // is still an answer.
  EXPECT_EQ(*ok, std::optional<std::string>(""));  // empty, not none

  auto closed = answered(edit_text(window_, "Nombre", "", "x"),
                         [](AdwMessageDialog* d) { gtk_window_close(GTK_WINDOW(d)); });
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(*closed, std::nullopt);
}

TEST_F(DialogsTest, PasswordPrompt) {
  // The initial text "ignored" must not reach a password field: OK with the field untouched gives
  // "", whereas the plain prompt at the end gives back its "inicial".
  auto ok = answered(
      prompt_text(window_, "Contraseña", "Escríbela", "ignored", "Abrir", true),
      [&](AdwMessageDialog* d) {
        EXPECT_EQ(text_of(adw_message_dialog_get_response_label(d, "ok")), "Abrir");
        EXPECT_EQ(text_of(adw_message_dialog_get_close_response(d)), "cancel");
        EXPECT_TRUE(GTK_IS_PASSWORD_ENTRY(entry_of(d)));
        EXPECT_TRUE(gtk_password_entry_get_show_peek_icon(GTK_PASSWORD_ENTRY(entry_of(d))));
        respond(d, "ok");  // with the field empty
      });
  ASSERT_TRUE(ok.has_value());
  ASSERT_TRUE(ok->has_value());
  EXPECT_EQ((*ok)->view(), "");

  auto typed =
      answered(prompt_text(window_, "Contraseña", "", "", "Abrir", true), [&](AdwMessageDialog* d) {
        gtk_editable_set_text(entry_of(d), "s3cr3t");
        respond(d, "ok");
      });
  // The first test is that the task finished, the second that it gave a text; both must hold
  // before the view is read.
  ASSERT_TRUE(typed && *typed);
  EXPECT_EQ((*typed)->view(), "s3cr3t");

  auto escaped = answered(prompt_text(window_, "Contraseña", "", "", "Abrir", true),
                          [](AdwMessageDialog* d) { gtk_window_close(GTK_WINDOW(d)); });
  ASSERT_TRUE(escaped.has_value());
  EXPECT_FALSE(escaped->has_value());

  auto plain = answered(prompt_text(window_, "Nombre", "", "inicial", "Guardar", false),
                        [](AdwMessageDialog* d) {
                          EXPECT_FALSE(GTK_IS_PASSWORD_ENTRY(entry_of(d)));
                          respond(d, "ok");
                        });
  ASSERT_TRUE(plain && *plain);
  EXPECT_EQ((*plain)->view(), "inicial");
}

TEST_F(DialogsTest, RemoveEncryptionQuestion) {
  auto yes = answered(confirm_remove_encryption(window_), [](AdwMessageDialog* d) {
    EXPECT_EQ(text_of(adw_message_dialog_get_default_response(d)), "remove");
    respond(d, "remove");
  });
  // Compared as an optional, so a task that never finished equals neither true nor false and fails
  // both checks.
  EXPECT_EQ(yes, true);
  auto no = answered(confirm_remove_encryption(window_),
                     [](AdwMessageDialog* d) { gtk_window_close(GTK_WINDOW(d)); });
  EXPECT_EQ(no, false);
}

TEST_F(DialogsTest, UnsavedChanges) {
  int saves = 0;
  // Builds a save callback that counts its runs in the shared counter and reports the given
  // outcome.
  auto save_with = [&saves](bool outcome) {
    return [&saves, outcome]() -> task::Task<bool> {
      ++saves;
      co_return outcome;
    };
  };
  // One row is an answer, what the save would report, and the expected result and number of saves.
  // For {"save", false, false, 1} the save runs once, reports failure, and the document must stay
  // open; "discard" closes with 0 saves even though a save would have succeeded.
  struct Case {
    const char* answer;  // null: closed
    bool save_outcome;
    bool closes;
    int saves;
  };
  const Case cases[] = {
      {"discard", true, true, 0}, {"save", true, true, 1},
      {"save", false, false, 1},  // the save-as chooser was dismissed, or the write failed
      {"cancel", true, false, 0}, {nullptr, true, false, 0},
  };
  for (const Case& c : cases) {
    // The callbacks of all rows share this counter, so it starts again from 0 for each.
    saves = 0;
    auto closes =
        answered(confirm_unsaved(GTK_WINDOW(window_), "informe.pdf", save_with(c.save_outcome)),
                 [&](AdwMessageDialog* d) {
                   EXPECT_EQ(text_of(adw_message_dialog_get_heading(d)),
                             "Do you want to save the changes to informe.pdf?");
                   EXPECT_EQ(adw_message_dialog_get_response_appearance(d, "discard"),
                             ADW_RESPONSE_DESTRUCTIVE);
                   EXPECT_EQ(text_of(adw_message_dialog_get_default_response(d)), "save");
                   if (c.answer) {
                     respond(d, c.answer);
                   } else {
                     gtk_window_close(GTK_WINDOW(d));
                   }
                 });
    // A null answer is replaced by "closed" in the message, as it can't be printed as a string.
    EXPECT_EQ(closes, c.closes) << (c.answer ? c.answer : "closed");
    EXPECT_EQ(saves, c.saves) << (c.answer ? c.answer : "closed");
  }
}

}  // namespace
}  // namespace zv::dialogs
