// The certificate-signing window: a PDF on disk signed on a worker thread
// with the identity of a PKCS#12 file, the signed copy saved where the user
// chooses. At most one exists; closing destroys it.
#pragma once

#include <adwaita.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "zvapp/cert_sign/job.h"
#include "zvapp/ui/object_ref.h"
#include "zvapp/ui/weak.h"
#include "zvlogic/task.h"

namespace zv::cert_sign {

// The window's choices and widgets, shared by its handlers (weakly) and by
// a running signing (strongly: it outlives a closed window).
struct CertSignState {
  std::optional<std::filesystem::path> pdf_path;
  std::optional<std::filesystem::path> p12_path;
  bool busy = false;

  ui::WeakRef<GtkWindow> window;
  bool closed = false;  // the window was destroyed
  GtkWidget* doc_row = nullptr;
  GtkWidget* p12_row = nullptr;
  GtkWidget* passphrase = nullptr;
  GtkWidget* reason = nullptr;
  GtkWidget* location = nullptr;
  GtkWidget* sign = nullptr;
  GtkWidget* result = nullptr;
  GtkWidget* pick_document = nullptr;
  GtkWidget* pick_certificate = nullptr;
  // References that keep the widgets above alive as long as this record.
  std::vector<ui::ObjectRef<GtkWidget>> held;
};
using StatePtr = std::shared_ptr<CertSignState>;

// Presents the window, building it first when none exists (a given path is
// then the PDF to sign); a new window joins the parent's application and
// stays above it.
void open_cert_sign_window(GtkWindow* parent, std::optional<std::filesystem::path> pdf_path);

// The record of one of these windows; none for any other window.
StatePtr state_of(GtkWindow* window);

// Both rows' subtitles and the sign button's sensitivity.
void refresh_rows(const CertSignState& s);

task::Task<void> pick_document(StatePtr s);
task::Task<void> pick_certificate(StatePtr s);
void on_sign_clicked(const StatePtr& s);
task::Task<void> sign_and_save(StatePtr s, CertSignJob job);

}  // namespace zv::cert_sign
