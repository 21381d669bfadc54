/*
 * Checks how the file choosers are built and what they hand back. The first tests work on the
 * parts without showing anything: the filter for each kind, the dialog's title and filter list,
 * and the turning of chosen files into local paths. The later ones start a chooser in a spawned
 * task, turn the main loop until its dialog shows, answer it as a user would, and wait for the
 * task to store its result. Toolkit objects are released by hand throughout, according to who owns
 * each reference.
 */
#include "zvapp/files/choosers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "gui_support.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

namespace zv::files {
namespace {

using namespace zv::testing;

// Asks the filter about a made-up file: the name and content type are set directly, so nothing has
// to exist on disk and each can be varied alone.
bool matches(GtkFileFilter* filter, const char* name, const char* content_type) {
  GFileInfo* info = g_file_info_new();
  g_file_info_set_display_name(info, name);
  g_file_info_set_content_type(info, content_type);
  const bool m = gtk_filter_match(GTK_FILTER(filter), info);
  g_object_unref(info);
  return m;
}

TEST(Choosers, OneFilterPerKind) {
  // No filter at all stands for every file, so callers must expect null for this kind.
  EXPECT_EQ(file_filter(FileKind::Any), nullptr);
  struct Case {
    FileKind kind;
    const char* name;
    const char* file;
    const char* type;
    bool offered;
  };
  // Name and type are tried apart: "a.pdf" with a generic type passes by its suffix, and "a" with
  // application/pdf by its type. "a.JPEG" shows that the case of the suffix does not matter, while
  // webp and svg are refused though they are images.
  const Case cases[] = {
      {FileKind::Pdf, "PDF", "a.pdf", "application/octet-stream", true},
      {FileKind::Pdf, "PDF", "a", "application/pdf", true},
      {FileKind::Images, "PNG, JPEG", "a.JPEG", "application/octet-stream", true},
      {FileKind::Images, "PNG, JPEG", "a.webp", "image/webp", false},
      {FileKind::Images, "PNG, JPEG", "a.svg", "image/svg+xml", false},
      {FileKind::Text, "TXT", "notas.txt", "application/octet-stream", true},
      {FileKind::Certificate, "PKCS #12 (.p12, .pfx)", "id.pfx", "application/octet-stream", true},
      {FileKind::Certificate, "PKCS #12 (.p12, .pfx)", "id.pem", "text/plain", false},
  };
  for (const Case& c : cases) {
    GtkFileFilter* f = file_filter(c.kind);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(text_of(gtk_file_filter_get_name(f)), c.name);
    EXPECT_EQ(matches(f, c.file, c.type), c.offered) << c.file;
    // Each call to file_filter hands over a reference that the caller must drop.
    g_object_unref(f);
  }
}

TEST(Choosers, DialogTitleAndFilter) {
  TempDir dir;
  GtkFileChooserNative* any = file_dialog("Elegir", FileKind::Any, dir.path());
  // GTK returns a new list model here, so it is released apart from the dialog.
  GListModel* filters = gtk_file_chooser_get_filters(GTK_FILE_CHOOSER(any));
  EXPECT_EQ(g_list_model_get_n_items(filters), 0u);
  g_object_unref(filters);
  EXPECT_EQ(text_of(gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(any))), "Elegir");
  g_object_unref(any);

  // Without a starting folder the dialog must still be built, and with its one filter.
  GtkFileChooserNative* pdf = file_dialog("Abrir", FileKind::Pdf, std::nullopt);
  filters = gtk_file_chooser_get_filters(GTK_FILE_CHOOSER(pdf));
  EXPECT_EQ(g_list_model_get_n_items(filters), 1u);
  g_object_unref(filters);
  g_object_unref(pdf);
}

TEST(Choosers, LocalPathsInOrderWithoutRemoteOnes) {
  GListStore* store = g_list_store_new(G_TYPE_FILE);
  for (const char* uri : {"file:///tmp/c.pdf", "https://example.org/x.pdf", "file:///tmp/a.pdf",
                          "file:///tmp/b.pdf"}) {
    GFile* f = g_file_new_for_uri(uri);
    g_list_store_append(store, f);
    // The store took its own reference on append, so this one can go.
    g_object_unref(f);
  }
  // Four files go in and three paths come out: the https one has no local path, and the rest keep
  // the order c, a, b instead of being sorted.
  EXPECT_EQ(detail::local_paths(G_LIST_MODEL(store)),
            (std::vector<std::filesystem::path>{"/tmp/c.pdf", "/tmp/a.pdf", "/tmp/b.pdf"}));
  g_object_unref(store);
  // A null list counts as nothing chosen.
  EXPECT_TRUE(detail::local_paths(nullptr).empty());
}

TEST(Choosers, ShownOverTheWindowAndDismissed) {
  TempDir dir;
  GtkWidget* window = gtk_window_new();
  gtk_window_present(GTK_WINDOW(window));

  // The name field starts with the suggestion; dismissing gives nothing.
  for (const char* suggested : {"informe.pdf", ""}) {
    // The outer optional tells whether the task has finished, the inner one whether a path was
    // given. Dismissing must therefore fill the outer and leave the inner empty.
    std::optional<std::optional<std::filesystem::path>> chosen;
    // The task writes its result into a local by reference, so the round waits for chosen before
    // that local goes away.
    task::spawn([&, window, suggested]() -> task::Task<void> {
      auto t = choose_save_path(window, FileKind::Pdf, dir.path(), suggested);
      chosen = co_await std::move(t);
    });
    GtkFileChooserDialog* d = nullptr;
    // The assignment inside the condition keeps the dialog that ended the wait, for use below.
    ASSERT_TRUE(pump_until([&] { return (d = showing_chooser()) != nullptr; }));
    char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(d));
    EXPECT_EQ(text_of(name), suggested);
    // The chooser returns a copy of the name, which the caller frees.
    g_free(name);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(d)), GTK_WINDOW(window));
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(pump_until([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, std::nullopt);
  }

  // Accepting gives the path as typed, nothing added.
  {
    std::optional<std::optional<std::filesystem::path>> chosen;
    task::spawn([&, window]() -> task::Task<void> {
      auto t = choose_save_path(window, FileKind::Pdf, dir.path(), "informe");
      chosen = co_await std::move(t);
    });
    GtkFileChooserDialog* d = nullptr;
    ASSERT_TRUE(pump_until([&] { return (d = showing_chooser()) != nullptr; }));
    // This round goes through the accept button itself, where the cancelled ones send the response
    // straight to the dialog.
    GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    ASSERT_NE(accept, nullptr);
    // Accepting takes the name within the folder once the chooser has it.
    ASSERT_TRUE(
        pump_until([&] { return chooser_gives(GTK_FILE_CHOOSER(d), dir.path() / "informe"); }));
    g_signal_emit_by_name(accept, "clicked");
    ASSERT_TRUE(pump_until([&] { return chosen.has_value(); }));
    // The kind is Pdf, yet "informe" comes back without ".pdf"; adding an extension is left to the
    // caller.
    EXPECT_EQ(*chosen, dir.path() / "informe");
  }

  // One optional is enough here: dismissing gives an empty list, so a missing value can only mean
  // that the task is still running.
  std::optional<std::vector<std::filesystem::path>> opened;
  task::spawn([&, window]() -> task::Task<void> {
    auto t = choose_open_files(window, FileKind::Pdf, dir.path(), true);
    opened = co_await std::move(t);
  });
  GtkFileChooserDialog* d = nullptr;
  ASSERT_TRUE(pump_until([&] { return (d = showing_chooser()) != nullptr; }));
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(d)));
  // Closing the dialog's window is another way to dismiss it and must also end the task.
  gtk_window_close(GTK_WINDOW(d));
  ASSERT_TRUE(pump_until([&] { return opened.has_value(); }));
  EXPECT_TRUE(opened->empty());

  // Lets the work left by the closed chooser run before its parent window is destroyed.
  settle();
  gtk_window_destroy(GTK_WINDOW(window));
  settle();
}

bool recent_has(const char* uri) {
  bool found = false;
  GList* items = gtk_recent_manager_get_items(gtk_recent_manager_get_default());
  // The loop goes on after a match because every entry holds a reference that has to be dropped
  // before the list is freed.
  for (GList* l = items; l != nullptr; l = l->next) {
    auto* info = static_cast<GtkRecentInfo*>(l->data);
    if (text_of(gtk_recent_info_get_uri(info)) == uri) found = true;
    gtk_recent_info_unref(info);
  }
  g_list_free(items);
  return found;
}

// Choosing a file is not opening it: the desktop's recent files hold only
// the PDFs that were opened or saved, never what a chooser picked.
TEST(Choosers, APickedFileIsNoRecentFile) {
  // Entries name the program that added them, as the application's start does.
  if (g_get_prgname() == nullptr) g_set_prgname("zorvia");
  TempDir dir;
  const std::filesystem::path picked = dir.path() / "input.pdf";
  {
    const Bytes pdf = zv::testing::simple_pdf(1);
    std::ofstream(picked, std::ios::binary)
        .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
  }
  GtkWidget* window = gtk_window_new();
  gtk_window_present(GTK_WINDOW(window));
  std::optional<std::vector<std::filesystem::path>> opened;
  task::spawn([&, window]() -> task::Task<void> {
    auto t = choose_open_files(window, FileKind::Pdf, std::nullopt, false);
    opened = co_await std::move(t);
  });
  GtkFileChooserDialog* d = nullptr;
  ASSERT_TRUE(pump_until([&] { return (d = showing_chooser()) != nullptr; }));
  GFile* file = g_file_new_for_path(picked.c_str());
  // The chooser takes up the selection over later turns of the loop, so accepting waits until it
  // reports the file.
  gtk_file_chooser_set_file(GTK_FILE_CHOOSER(d), file, nullptr);
  // The URI is kept for the check at the end, since recent files are listed by URI and not by
  // path.
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  ASSERT_TRUE(pump_until([&] { return chooser_gives(GTK_FILE_CHOOSER(d), picked); }));
  GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  ASSERT_NE(accept, nullptr);
  g_signal_emit_by_name(accept, "clicked");
  ASSERT_TRUE(pump_until([&] { return opened.has_value(); }));
  EXPECT_EQ(*opened, std::vector<std::filesystem::path>{picked});
  settle();
  // What the program itself records afterwards still goes in (adding takes
  // a few turns of the loop); by then a pick would have gone in too.
  GtkRecentManager* recent = gtk_recent_manager_get_default();
  const std::filesystem::path opened_pdf = dir.path() / "opened.pdf";
  // A real file is written because the recent manager looks up its type when it is added; the
  // header line is enough for that.
  std::ofstream(opened_pdf) << "%PDF-1.4\n";
  GFile* opened_file = g_file_new_for_path(opened_pdf.c_str());
  char* opened_uri = g_file_get_uri(opened_file);
  g_object_unref(opened_file);
  gtk_recent_manager_add_item(recent, opened_uri);
  EXPECT_TRUE(pump_until([&] { return recent_has(opened_uri); }));
  settle();
  // Only means something after the wait above, which shows that additions do reach the list.
  EXPECT_FALSE(recent_has(uri));
  g_free(opened_uri);
  g_free(uri);
  gtk_window_destroy(GTK_WINDOW(window));
  settle();
}

}  // namespace
}  // namespace zv::files
