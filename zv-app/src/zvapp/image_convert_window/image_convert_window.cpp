/*
 * Runs the single window that opens an image, shows its detected format, converts it and saves the
 * result. One shared record holds the widgets, the current image and the count of running
 * conversions; signal handlers and coroutines work on it through a shared pointer. Reading,
 * converting and writing run as jobs, and the widgets are touched after the awaits. Once the image
 * or the target changes, or a conversion ends, update_format_widgets must run, since it derives
 * the visible rows and the convert button from the record.
 */
#include "zvapp/image_convert_window/image_convert_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <utility>

#include "zvapp/context/context.h"
#include "zvapp/files/choosers.h"
#include "zvapp/files/read_write.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/record.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/view/image_convert.h"

namespace zv::image_convert_window {
namespace {

// The record is attached to the window under this key, and widgets_of looks it up by the same one.
constexpr const char* kRecordKey = "zv-image-convert";

// Holds a reference for the record, so its raw pointers stay valid for a task that finishes after
// the window has closed.
GtkWidget* keep(ImageConvertWidgets& w, GtkWidget* widget) {
  w.held.push_back(ui::ObjectRef<GtkWidget>::share(widget));
  return widget;
}

GtkWidget* muted_caption(std::string_view text) {
  return ui::wrapping_label(text, {"zv-caption", "zv-muted"});
}

// The sliders draw no value of their own, so the same text serves as the visible caption and as
// the slider's accessible name.
void set_caption(GtkWidget* label, GtkWidget* slider, const std::string& text) {
  gtk_label_set_text(GTK_LABEL(label), text.c_str());
  ui::set_accessible_label(slider, text);
}

GtkWidget* slider(double min, double max, double step, double value) {
  GtkWidget* scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, min, max, step);
  gtk_range_set_value(GTK_RANGE(scale), value);
  gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
  return scale;
}

Target selected_target(const ImageConvertWidgets& w) {
  return target_of(gtk_drop_down_get_selected(GTK_DROP_DOWN(w.target)));
}

// Needs both an image that can be converted and no conversion in progress, so switching the target
// meanwhile cannot turn the button back on.
void refresh_convert_button(const ImageConvertWidgets& w, const FormatRows& rows) {
  gtk_widget_set_sensitive(w.convert, rows.can_convert && w.converting == 0);
}

void on_quality_changed(const WidgetsPtr& w, GtkRange* range) {
  set_caption(w->quality_label, w->quality, quality_caption(gtk_range_get_value(range)));
}

void on_svg_scale_changed(const WidgetsPtr& w, GtkRange* range) {
  // Dragging gives any value; the scale moves in halves.
  const double value = gtk_range_get_value(range);
  // 1.3 doubles to 2.6, rounds to 3 and gives 1.5; 1.2 gives 1.0. Halves are exact in binary, so
  // the second pass finds the value equal and stops.
  const double snapped = std::round(value * 2) / 2;
  if (snapped != value) {
    // Setting the value emits the signal again, and that nested call writes the caption; hence the
    // return.
    gtk_range_set_value(range, snapped);  // comes back here
    return;
  }
  set_caption(w->svg_label, w->svg_scale, svg_scale_caption(value));
}

// The layout, top to bottom, into the record.
GtkWidget* build_content(ImageConvertWidgets& w) {
  GtkWidget* box = ui::page_column(12);
  // Appends to the column and records the reference in one step. Widgets nested in a row go
  // through keep() directly.
  auto add = [&](GtkWidget* child) {
    gtk_box_append(GTK_BOX(box), child);
    return keep(w, child);
  };
  add(ui::heading(ui::tr("tool.image-convert.title")));
  add(muted_caption(ui::tr("tool.image-convert.subtitle")));
  add(muted_caption(ui::tr("imageConvert.pickTitle")));

  w.pick = add(gtk_button_new_with_label(ui::tr("Seleccionar archivo").c_str()));
  gtk_widget_set_halign(w.pick, GTK_ALIGN_START);
  gtk_widget_add_css_class(w.pick, "pill");

  // This row and the pick button take turns: the row shows while an image is held, the button
  // while none is.
  w.file_row = add(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8));
  w.file_name = keep(w, gtk_label_new(""));
  gtk_label_set_xalign(GTK_LABEL(w.file_name), 0);
  gtk_label_set_ellipsize(GTK_LABEL(w.file_name), PANGO_ELLIPSIZE_MIDDLE);
  gtk_widget_set_hexpand(w.file_name, TRUE);
  gtk_box_append(GTK_BOX(w.file_row), w.file_name);
  w.clear = keep(w, gtk_button_new_from_icon_name("window-close-symbolic"));
  const std::string clear_text = ui::tr("Limpiar");
  gtk_widget_set_tooltip_text(w.clear, clear_text.c_str());
  ui::set_accessible_label(w.clear, clear_text);
  gtk_widget_add_css_class(w.clear, "flat");
  gtk_widget_add_css_class(w.clear, "circular");
  gtk_box_append(GTK_BOX(w.file_row), w.clear);
  gtk_widget_set_visible(w.file_row, FALSE);

  w.detection = add(ui::wrapping_label("", {"zv-caption"}));
  gtk_widget_set_visible(w.detection, FALSE);
  w.same_format_note = add(muted_caption(ui::tr("imageConvert.sameFormatNote")));
  gtk_widget_set_visible(w.same_format_note, FALSE);

  add(gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
  add(muted_caption(ui::tr("imageConvert.target")));
  const std::string formats[] = {ui::tr("imageConvert.formatPng"),
                                 ui::tr("imageConvert.formatJpeg"),
                                 ui::tr("imageConvert.formatWebp")};
  // The order matters: the selected index is what target_of turns into a format. The pointers
  // borrow from the strings above, and the null ends the list.
  const char* entries[] = {formats[0].c_str(), formats[1].c_str(), formats[2].c_str(), nullptr};
  w.target = add(gtk_drop_down_new_from_strings(entries));
  gtk_drop_down_set_selected(GTK_DROP_DOWN(w.target), 0);
  ui::set_accessible_label(w.target, ui::tr("imageConvert.target"));

  w.quality_label = add(muted_caption(""));
  w.quality = add(slider(1, 100, 1, 85));
  // Written by hand because no handler is connected yet; the number must match the slider's
  // starting value. The same goes for the scale below.
  set_caption(w.quality_label, w.quality, quality_caption(85));
  w.lossless_note = add(muted_caption(ui::tr("imageConvert.losslessNote")));
  w.svg_label = add(muted_caption(""));
  w.svg_scale = add(slider(0.5, 8, 0.5, 1.0));
  set_caption(w.svg_label, w.svg_scale, svg_scale_caption(1.0));
  w.svg_hint = add(muted_caption(ui::tr("imageConvert.svgScaleHint")));
  w.alpha_warning = add(muted_caption(ui::tr("imageConvert.jpegAlphaWarning")));
  gtk_widget_add_css_class(w.alpha_warning, "zv-danger");

  w.convert = add(gtk_button_new_with_label(ui::tr("imageConvert.cta").c_str()));
  gtk_widget_add_css_class(w.convert, "suggested-action");
  gtk_widget_add_css_class(w.convert, "zv-primary");

  w.status = add(ui::status_line());

  GtkWidget* page = ui::scrolled_page(box, 560);
  gtk_widget_add_css_class(page, "zv-page");
  return page;
}

// Runs after the content is built and first refreshed, so setting the initial values triggers no
// handler. Each handler gets the shared record.
void connect_signals(const WidgetsPtr& w, GtkWindow* window) {
  ui::connect(w->quality, "value-changed", w, on_quality_changed);
  ui::connect(w->svg_scale, "value-changed", w, on_svg_scale_changed);
  ui::connect(w->target, "notify::selected", w,
              [](const WidgetsPtr& r, GObject*, GParamSpec*) { update_format_widgets(*r); });
  ui::connect(w->pick, "clicked", w,
              [](const WidgetsPtr& r, GtkButton*) { task::spawn(open_image(r)); });
  ui::connect(w->clear, "clicked", w, [](const WidgetsPtr& r, GtkButton*) { clear_image(r); });
  ui::connect(w->convert, "clicked", w,
              [](const WidgetsPtr& r, GtkButton*) { start_conversion(r); });
  // A closed window is nobody's parent any more.
  ui::connect(window, "destroy", w, [](const WidgetsPtr& r, GtkWidget*) { r->closed = true; });
}

}  // namespace

// Presents the window already in the slot, if there is one; otherwise builds a new one and
// registers it there with its record.
void open_image_convert_window(GtkWindow* parent) {
  auto& slot = context::context().image_convert_window;
  if (ui::present_single_window(slot)) return;
  GtkWindow* window = ui::secondary_window(parent, ui::tr("tool.image-convert.title"), 640, 560);
  auto w = std::make_shared<ImageConvertWidgets>();
  // Weak, because the record is stored with the window and a strong reference would keep the
  // window alive through its own data.
  w->window = ui::WeakRef<GtkWindow>(window);
  adw_window_set_content(ADW_WINDOW(window), build_content(*w));
  update_format_widgets(*w);
  connect_signals(w, window);
  ui::show_single_window(slot, window, kRecordKey, w);
}

WidgetsPtr widgets_of(GtkWindow* window) {
  return ui::record_of<ImageConvertWidgets>(window, kRecordKey);
}

// Recomputes each row from the selected target, the detected format and whether an image is held.
// Nothing is carried over from the previous state, so it can be called after any change, in any
// order.
void update_format_widgets(const ImageConvertWidgets& w) {
  const FormatRows rows = format_rows(selected_target(w), w.state.format, w.state.path.has_value());
  gtk_widget_set_visible(w.quality_label, rows.quality);
  gtk_widget_set_visible(w.quality, rows.quality);
  gtk_widget_set_visible(w.lossless_note, rows.lossless_note);
  gtk_label_set_text(GTK_LABEL(w.lossless_note),
                     ui::tr(lossless_note_key(selected_target(w))).c_str());
  gtk_widget_set_visible(w.alpha_warning, rows.alpha_warning);
  gtk_widget_set_visible(w.svg_label, rows.svg_rows);
  gtk_widget_set_visible(w.svg_scale, rows.svg_rows);
  gtk_widget_set_visible(w.svg_hint, rows.svg_rows);
  gtk_widget_set_visible(w.same_format_note, rows.same_format_note);
  refresh_convert_button(w, rows);
}

namespace {

// The header check, then the whole file; the error of a header that claims
// too many pixels, or none for a file that cannot be read (it shows as one
// that is not an image).
Result<std::shared_ptr<const Bytes>> read_image(const std::filesystem::path& path) {
  // 64 KiB, enough for the header check without loading the whole file.
  Bytes head(64 * 1024);
  {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. The type is then checked
    // on the open descriptor, so the check and the reads concern the same file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      std::size_t got = 0;
      // A read may return less than asked, so it repeats until the buffer is full. An interrupted
      // call is retried; end of file or another error keeps what has arrived.
      while (got < head.size()) {
        const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      // A file of 10,000 bytes leaves a head of 10,000, so the unused zeros are not checked as
      // content.
      head.resize(got);
    } else {
      head.clear();
    }
    if (fd >= 0) ::close(fd);
  }
  // Comes before the full read, so an image with an excessive claimed size is refused without
  // loading it.
  if (auto checked = image_convert::check_image_header(head); !checked) {
    return fail(std::move(checked.error()));
  }
  auto read = files::read_files_now({path});
  // The reason is dropped; empty bytes stand for a file that could not be read.
  if (!read) return std::make_shared<const Bytes>();
  return std::make_shared<const Bytes>(std::move(read->front().contents));
}

}  // namespace

// Takes the record by value, which keeps it alive across the awaits. The choice, the read and the
// update follow one another, and the record changes only after the read is done.
task::Task<void> open_image(WidgetsPtr w) {
  auto choosing = files::choose_open_files(w->pick, files::FileKind::Any, std::nullopt, false);
  std::vector<std::filesystem::path> chosen = co_await std::move(choosing);
  // Nothing chosen: the window stays as it was.
  if (chosen.empty()) co_return;
  std::filesystem::path path = chosen.front();
  // The job copies the path, because it is still needed here for the name and the state.
  auto reading = task::run_job<Result<std::shared_ptr<const Bytes>>>(
      [path]() -> task::JobResult<Result<std::shared_ptr<const Bytes>>> {
        return read_image(path);
      });
  auto read = co_await std::move(reading);
  // The outer result tells whether the job ran, the inner one whether the header was accepted.
  // Only a refused header ends here; a failed job goes on with empty bytes.
  if (read && !*read) {
    // clear_image hides the status line, so the message is set after it.
    clear_image(w);
    ui::set_status(w->status, failure_text(read->error()), false);
    co_return;
  }
  std::shared_ptr<const Bytes> bytes =
      read && **read ? std::move(**read) : std::make_shared<const Bytes>();
  const std::optional<ImageFormat> format = image_convert::detect_image_format(*bytes);

  gtk_label_set_text(GTK_LABEL(w->file_name), files::display_name(path).c_str());
  gtk_widget_set_visible(w->file_row, TRUE);
  gtk_widget_set_visible(w->pick, FALSE);
  gtk_widget_set_visible(w->status, FALSE);
  gtk_label_set_text(GTK_LABEL(w->detection), detection_text(format, bytes->size()).c_str());
  if (format) {
    // The class may remain from an earlier file that was not recognised, since clear_image only
    // hides the label.
    gtk_widget_remove_css_class(w->detection, "zv-danger");
  } else {
    gtk_widget_add_css_class(w->detection, "zv-danger");
  }
  gtk_widget_set_visible(w->detection, TRUE);
  // Moved last, because the name and the size above are still read from path and bytes.
  w->state = {std::move(bytes), std::move(path), format};
  update_format_widgets(*w);
}

// Empties the state before the refresh, which reads it. A running conversion is not stopped: it
// shares ownership of its bytes and has its own name and folder.
void clear_image(const WidgetsPtr& w) {
  w->state = {};
  gtk_widget_set_visible(w->file_row, FALSE);
  gtk_widget_set_visible(w->detection, FALSE);
  gtk_widget_set_visible(w->status, FALSE);
  gtk_widget_set_visible(w->pick, TRUE);
  update_format_widgets(*w);
}

// Takes a snapshot of the options, bytes, name and folder, so later changes in the window do not
// affect the conversion under way.
void start_conversion(const WidgetsPtr& w) {
  const guint selected = gtk_drop_down_get_selected(GTK_DROP_DOWN(w->target));
  const ImageConvertOptions options =
      options_from(selected, gtk_range_get_value(GTK_RANGE(w->quality)),
                   gtk_range_get_value(GTK_RANGE(w->svg_scale)));
  // The path is dereferenced below, so this check has to come first.
  if (!w->state.path) return;
  std::shared_ptr<const Bytes> bytes = w->state.bytes;
  std::string name = suggested_name(*w->state.path, target_of(selected));
  // Busy before the task's first step: a second click queued behind this
  // one finds the button off.
  ++w->converting;
  gtk_widget_set_sensitive(w->convert, FALSE);
  gtk_button_set_label(GTK_BUTTON(w->convert), ui::tr("imageConvert.converting").c_str());
  task::spawn(convert_and_save(w, std::move(bytes), options, std::move(name),
                               initial_folder(*w->state.path)));
}

// Converts first and asks for the destination afterwards, so a failed conversion opens no chooser.
// The button is released before the chooser appears, so another conversion can start while it is
// open.
task::Task<void> convert_and_save(WidgetsPtr w, std::shared_ptr<const Bytes> bytes,
                                  ImageConvertOptions options, std::string suggested_name,
                                  std::optional<std::filesystem::path> folder) {
  auto converting = convert_image_job({std::move(bytes), options});
  task::JobResult<Result<Bytes>> result = co_await std::move(converting);
  // When this hook is set, it holds the finished result back until its task completes.
  if (const auto& hold = context::context().seams.before_window_result) {
    auto holding = hold();
    co_await std::move(holding);
  }
  // The button comes back first, whatever the result; its sensitivity
  // follows the image held now (it may have been cleared meanwhile).
  --w->converting;
  gtk_button_set_label(GTK_BUTTON(w->convert), ui::tr("imageConvert.cta").c_str());
  update_format_widgets(*w);
  // The job itself failed: no message is shown, but the button is already restored.
  if (!result) co_return;
  if (!*result) {
    ui::set_status(w->status, failure_text(result->error()), false);
    co_return;
  }
  Bytes converted = std::move(**result);
  // Taken now, because the bytes are moved into the write before the success text needs their
  // size.
  const std::uint64_t size = converted.size();
  // A closed window is nobody's parent.
  auto window = w->window.lock();
  // Both tests are needed: a destroyed window can still be locked while something holds a
  // reference to it. The chooser then opens without a parent.
  GtkWidget* parent = w->closed || !window ? nullptr : GTK_WIDGET(window.get());
  auto choosing =
      files::choose_save_path(parent, files::FileKind::Any, std::move(folder), suggested_name);
  std::optional<std::filesystem::path> path = co_await std::move(choosing);
  // Without a path the converted bytes are discarded and the status stays as it is.
  if (!path) co_return;
  auto writing = files::write_file(*path, std::move(converted));
  std::expected<void, std::string> written = co_await std::move(writing);
  if (written) {
    ui::set_status(w->status, success_text(files::display_name(*path), size), true);
  } else {
    ui::set_status(w->status, written.error(), false);
  }
}

// Packs the conversion into a job that owns its input; null bytes are converted as empty input.
task::Task<task::JobResult<Result<Bytes>>> convert_image_job(ImageConvertJob job) {
  return task::run_job<Result<Bytes>>(
      [job = std::move(job)]() mutable -> task::JobResult<Result<Bytes>> {
        Result<Bytes> out = job.bytes ? image_convert::convert_image(*job.bytes, job.options)
                                      : image_convert::convert_image({}, job.options);
        // Gives up this share of the input as soon as it is no longer needed, not when the job
        // object is destroyed; hence the mutable lambda.
        job.bytes.reset();
        return out;
      });
}

}  // namespace zv::image_convert_window
