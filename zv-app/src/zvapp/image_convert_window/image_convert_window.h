// The image-conversion window: one image file in (PNG, JPEG, WebP or SVG),
// converted on a worker thread to PNG, JPEG or WebP and saved where the
// user chooses. At most one exists; closing destroys it.
#pragma once

#include <adwaita.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zvapp/ui/object_ref.h"
#include "zvapp/ui/weak.h"
#include "zvcore/tools/image_convert.h"
#include "zvlogic/job.h"
#include "zvlogic/task.h"

namespace zv::image_convert_window {

// The loaded image: its whole content (shared with the conversions, never
// copied), the file it came from and its kind.
struct ImageConvertState {
  std::shared_ptr<const Bytes> bytes;
  std::optional<std::filesystem::path> path;
  std::optional<ImageFormat> format;
};

// The window's widgets and state, shared by its handlers (weakly) and by
// the tasks they start (strongly: a conversion outlives a closed window).
struct ImageConvertWidgets {
  ui::WeakRef<GtkWindow> window;
  bool closed = false;  // the window was destroyed
  int converting = 0;   // conversions between click and result
  GtkWidget* pick = nullptr;
  GtkWidget* file_row = nullptr;
  GtkWidget* file_name = nullptr;
  GtkWidget* clear = nullptr;
  GtkWidget* detection = nullptr;
  GtkWidget* same_format_note = nullptr;
  GtkWidget* target = nullptr;
  GtkWidget* quality_label = nullptr;
  GtkWidget* quality = nullptr;
  GtkWidget* lossless_note = nullptr;
  GtkWidget* svg_label = nullptr;
  GtkWidget* svg_scale = nullptr;
  GtkWidget* svg_hint = nullptr;
  GtkWidget* alpha_warning = nullptr;
  GtkWidget* convert = nullptr;
  GtkWidget* status = nullptr;
  ImageConvertState state;
  // References that keep the widgets above alive as long as this record.
  std::vector<ui::ObjectRef<GtkWidget>> held;
};
using WidgetsPtr = std::shared_ptr<ImageConvertWidgets>;

// What a conversion's worker holds.
struct ImageConvertJob {
  std::shared_ptr<const Bytes> bytes;
  ImageConvertOptions options;
};

// Presents the window, building it first when none exists; a new window
// joins the parent's application and stays above it.
void open_image_convert_window(GtkWindow* parent);

// The record of one of these windows; none for any other window.
WidgetsPtr widgets_of(GtkWindow* window);

// Shows and enables the rows the target and the loaded image call for.
void update_format_widgets(const ImageConvertWidgets& w);
// The status line: shown with its text, hidden when empty.
void set_status(GtkWidget* label, std::string_view text, bool success);

// Reads the picked image on a worker: its header first, so that a file
// claiming more pixels than a conversion decodes is refused before the
// whole of it is read.
task::Task<void> open_image(WidgetsPtr w);
void clear_image(const WidgetsPtr& w);
// Reads the options, makes the convert button busy and spawns the
// conversion, which gives the button back when its result is in.
void start_conversion(const WidgetsPtr& w);
task::Task<void> convert_and_save(WidgetsPtr w, std::shared_ptr<const Bytes> bytes,
                                  ImageConvertOptions options, std::string suggested_name,
                                  std::optional<std::filesystem::path> folder);
// The conversion on a worker; its hold on the input ends as soon as it is
// converted.
task::Task<task::JobResult<Result<Bytes>>> convert_image_job(ImageConvertJob job);

}  // namespace zv::image_convert_window
