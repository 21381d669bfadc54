// Visual signature: a picked image stamped in a rectangle of one page. The
// page shows the chosen page small with the rectangle over it; the user
// drags the rectangle and sets its width, the height follows the image.
#include <adwaita.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "zvapp/document/canvas.h"
#include "zvapp/files/choosers.h"
#include "zvapp/files/read_write.h"
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvcore/tools/scale_pages.h"
#include "zvlogic/i18n.h"
#include "zvlogic/job.h"
#include "zvlogic/view/tools/sign_placement.h"

namespace zv::tools_panel {
namespace {

// What the preview, the drag, the slider, the chooser and the button share.
// Widgets are held weakly: the record lives in their closures.
struct SignPage {
  ApplyButton button;
  ui::WeakRef<GtkWidget> stepper;
  ui::WeakRef<GtkWidget> slider;
  ui::WeakRef<GtkWidget> preview;
  ui::WeakRef<GtkWidget> page_picture;
  ui::WeakRef<GtkWidget> rect_picture;
  ui::WeakRef<GtkWidget> file_label;
  ui::WeakRef<GtkWidget> image_button;
  SignPlacementState state;
  // The current content's page sizes, read once per load: the stepper only
  // looks its page's rotation up.
  Result<PageSizeSummary> page_sizes;
  std::optional<Bytes> image;  // the file as read, decodable or not
  std::uint64_t renders = 0;   // the newest preview render; older replies are dropped
  bool picking = false;        // one chooser at a time
};
using SignPagePtr = std::shared_ptr<SignPage>;

void place_at(GtkWidget* preview, GtkWidget* picture, const std::optional<PreviewRect>& r) {
  gtk_widget_set_visible(picture, r.has_value());
  if (!r) return;
  gtk_widget_set_size_request(picture, r->width, r->height);
  gtk_fixed_move(GTK_FIXED(preview), picture, r->x, r->y);
}

// Sizes and places the rectangle, always inside the preview area.
void place_sign_rect(const SignPage& p) {
  const ui::ObjectRef<GtkWidget> preview = p.preview.lock();
  const ui::ObjectRef<GtkWidget> rect = p.rect_picture.lock();
  if (preview && rect) place_at(preview.get(), rect.get(), sign_image_rect(p.state));
}

Run render_sign_preview(SignPagePtr p, std::uint64_t serial,
                        task::Task<std::optional<engine::RenderedPage>> rendering) {
  std::optional<engine::RenderedPage> page = co_await std::move(rendering);
  // A failed render leaves the picture as it was; a late one is not shown
  // over a newer page.
  if (!page || serial != p->renders) co_return;
  const ui::ObjectRef<GtkWidget> picture = p->page_picture.lock();
  if (!picture) co_return;
  GdkTexture* texture = canvas::texture_from(std::move(*page));
  gtk_picture_set_paintable(GTK_PICTURE(picture.get()), GDK_PAINTABLE(texture));
  g_object_unref(texture);
}

void refresh_sign_preview(const SignPagePtr& p, const ViewPtr& v) {
  const ui::ObjectRef<GtkWidget> stepper = p->stepper.lock();
  const ui::ObjectRef<GtkWidget> preview = p->preview.lock();
  const ui::ObjectRef<GtkWidget> picture = p->page_picture.lock();
  if (!stepper || !preview || !picture) return;
  const std::uint32_t index = stepper_page_index(spin_value(stepper.get()));
  const std::optional<engine::PageSize> size = document::page_size_at(*v, index);
  // A page past the last (pages removed since the page was built): the
  // previous page stays.
  if (!size) return;
  const std::int32_t rotation = rotation_degrees(summary_rotation(p->page_sizes, index));
  if (const ui::ObjectRef<GtkWidget> slider = p->slider.lock()) {
    gtk_adjustment_set_upper(gtk_range_get_adjustment(GTK_RANGE(slider.get())),
                             sign_width_top(size->width));
  }
  SignPlacementState& s = p->state;
  s.page = index;
  s.page_width = size->width;
  s.page_height = size->height;
  s.rotation = rotation;
  s.scale = sign_preview_scale(size->width, size->height);
  const std::optional<PreviewRect> page_rect = sign_page_rect(s);
  place_at(preview.get(), picture.get(), page_rect);
  const std::uint64_t serial = ++p->renders;
  if (page_rect) {
    const int factor = gtk_widget_get_scale_factor(preview.get());
    const float scale = s.scale * static_cast<float>(factor >= 2 ? factor : 1);
    task::spawn(render_sign_preview(p, serial, document::render_whole_page(*v, index, scale)));
  }
  place_sign_rect(*p);
}

// Reads the current content's page sizes, then shows the stepper's page.
void reload_sign_preview(const SignPagePtr& p, const ViewPtr& v) {
  p->page_sizes = scale_pages::summarize_page_sizes(*document::current_snapshot(*v));
  refresh_sign_preview(p, v);
}

// The picked image as a texture, decoded on a worker; none when its header
// is not that of a PNG or JPEG within the pixel cap, or it does not decode.
task::Task<std::optional<ui::ObjectRef<GdkTexture>>> decode_sign_image(Bytes bytes) {
  if (!previewable_image(bytes)) co_return std::nullopt;
  auto decoding = task::run_job<ui::ObjectRef<GdkTexture>>(
      [bytes = std::move(bytes)]() -> task::JobResult<ui::ObjectRef<GdkTexture>> {
        GBytes* data = g_bytes_new(bytes.data(), bytes.size());
        GdkTexture* texture = gdk_texture_new_from_bytes(data, nullptr);
        g_bytes_unref(data);
        if (texture == nullptr) return std::unexpected(std::string());
        return ui::ObjectRef<GdkTexture>(texture);
      });
  task::JobResult<ui::ObjectRef<GdkTexture>> texture = co_await std::move(decoding);
  if (!texture) co_return std::nullopt;
  co_return std::move(*texture);
}

Run pick_sign_image(SignPagePtr p) {
  if (p->picking) co_return;
  p->picking = true;
  struct Done {
    SignPage& page;
    ~Done() { page.picking = false; }
  } done{*p};
  const ui::ObjectRef<GtkWidget> parent = p->image_button.lock();
  if (!parent) co_return;
  auto choosing =
      files::choose_open_files(parent.get(), files::FileKind::Images, std::nullopt, false);
  std::vector<std::filesystem::path> paths = co_await std::move(choosing);
  if (paths.empty()) co_return;
  paths.resize(1);
  auto reading = files::read_files(std::move(paths));
  auto read = co_await std::move(reading);
  // A file that cannot be read changes nothing and shows nothing.
  if (!read || read->empty()) co_return;
  files::ReadFile file = std::move(read->front());
  auto decoding = decode_sign_image(file.contents);
  std::optional<ui::ObjectRef<GdkTexture>> texture = co_await std::move(decoding);

  const ui::ObjectRef<GtkWidget> rect = p->rect_picture.lock();
  if (!rect) co_return;  // the page went meanwhile
  if (const ui::ObjectRef<GtkWidget> label = p->file_label.lock()) {
    gtk_label_set_text(GTK_LABEL(label.get()), file.display_name.c_str());
    gtk_widget_set_visible(label.get(), TRUE);
  }
  if (const ui::ObjectRef<GtkWidget> button = p->image_button.lock()) {
    gtk_button_set_label(GTK_BUTTON(button.get()), ui::tr("sign.changeImage").c_str());
  }
  if (texture) {
    set_sign_image_size(p->state, gdk_texture_get_width(texture->get()),
                        gdk_texture_get_height(texture->get()));
  }
  // An image that did not decode leaves an empty rectangle with the
  // previous proportions; its bytes are still sent.
  gtk_picture_set_paintable(GTK_PICTURE(rect.get()),
                            texture ? GDK_PAINTABLE(texture->get()) : nullptr);
  place_sign_rect(*p);
  p->image = std::move(file.contents);
  refresh_apply_sensitivity(p->button);
}

// Exactly the preview area, whatever its child asks for.
void measure_area(GtkWidget*, GtkOrientation orientation, int, int* minimum, int* natural,
                  int* minimum_baseline, int* natural_baseline) {
  *minimum = *natural =
      orientation == GTK_ORIENTATION_HORIZONTAL ? kSignPreviewWidth : kSignPreviewHeight;
  *minimum_baseline = *natural_baseline = -1;
}

void allocate_area(GtkWidget* widget, int width, int height, int) {
  GtkWidget* child = gtk_widget_get_first_child(widget);
  if (child == nullptr || !gtk_widget_should_layout(child)) return;
  int ignored = 0;
  gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &ignored, nullptr, nullptr, nullptr);
  gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, width, &ignored, nullptr, nullptr, nullptr);
  gtk_widget_allocate(child, width, height, -1, nullptr);
}

GtkWidget* preview_frame(GtkWidget* preview) {
  GtkWidget* frame = adw_bin_new();
  gtk_widget_set_layout_manager(frame, gtk_custom_layout_new(nullptr, measure_area, allocate_area));
  gtk_widget_set_overflow(frame, GTK_OVERFLOW_HIDDEN);
  gtk_widget_set_halign(frame, GTK_ALIGN_CENTER);
  adw_bin_set_child(ADW_BIN(frame), preview);
  return frame;
}

GtkWidget* picture(const char* css_class) {
  GtkWidget* w = gtk_picture_new();
  gtk_picture_set_content_fit(GTK_PICTURE(w), GTK_CONTENT_FIT_FILL);
  gtk_picture_set_can_shrink(GTK_PICTURE(w), TRUE);
  gtk_widget_add_css_class(w, css_class);
  return w;
}

}  // namespace

Run run_sign_stamp(ViewPtr view, const ApplyButton& b, GtkWidget* status, Bytes image,
                   tools::DisplayedSignature placement) {
  return apply_tool(std::move(view), b, status,
                    [image = std::move(image), placement](const Snapshot& input) {
                      // The operation reads how the stamped bytes show the page: the
                      // page's own reading fails for a document opened with a password,
                      // whose removal comes after.
                      return tools::place_signature_image(*input, image, placement);
                    });
}

void sign_page(GtkWidget* page, const ViewPtr& view) {
  auto p = std::make_shared<SignPage>();
  GtkWidget* warning = caption_label(ui::tr("sign.notQualified"));
  gtk_widget_add_css_class(warning, "zv-danger");
  gtk_box_append(GTK_BOX(page), warning);
  GtkWidget* image_button = link_button(ui::tr("sign.pickImage"));
  gtk_box_append(GTK_BOX(page), image_button);
  GtkWidget* file_label = caption_label("");
  gtk_label_set_ellipsize(GTK_LABEL(file_label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_widget_set_visible(file_label, FALSE);
  gtk_box_append(GTK_BOX(page), file_label);
  gtk_box_append(GTK_BOX(page), muted_caption(ui::tr("sign.pngHint")));

  const std::uint32_t pages = std::max<std::uint32_t>(document::page_count(*view), 1);
  GtkWidget* page_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* page_caption = muted_caption("");
  gtk_widget_set_hexpand(page_caption, TRUE);
  GtkWidget* stepper = spin_button(1, pages, 1, 1);
  follow_value(stepper, page_caption, "sign.pageStepper", CaptionNumber::Truncated, pages);
  gtk_box_append(GTK_BOX(page_row), page_caption);
  gtk_box_append(GTK_BOX(page_row), stepper);
  gtk_widget_set_visible(page_row, pages > 1);
  gtk_box_append(GTK_BOX(page), page_row);

  GtkWidget* preview = gtk_fixed_new();
  gtk_widget_set_size_request(preview, kSignPreviewWidth, kSignPreviewHeight);
  gtk_widget_set_halign(preview, GTK_ALIGN_CENTER);
  gtk_widget_set_overflow(preview, GTK_OVERFLOW_HIDDEN);
  GtkWidget* page_picture = picture("zv-sign-page");
  GtkWidget* rect_picture = picture("zv-sign-rect");
  gtk_widget_set_cursor_from_name(rect_picture, "move");
  gtk_fixed_put(GTK_FIXED(preview), page_picture, 0, 0);
  gtk_fixed_put(GTK_FIXED(preview), rect_picture, 0, 0);
  // A fixed asks for the natural size of its pictures, which is that of
  // their textures: a large image or a page rendered at a high scale would
  // widen the sidebar. The frame asks for the area's size alone.
  GtkWidget* clip = preview_frame(preview);
  gtk_box_append(GTK_BOX(page), clip);
  gtk_box_append(GTK_BOX(page), muted_caption(ui::tr("sign.dragHint")));

  GtkWidget* slider = nullptr;
  gtk_box_append(GTK_BOX(page), slider_group("sign.widthLabel", CaptionNumber::Rounded,
                                             kSignWidthMin, kSignWidthMax, 1, 180, &slider));
  const ApplyButton b = apply_button(ui::tr("sign.cta"), ui::tr("sign.signing"));
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);

  p->button = b;
  p->stepper = ui::WeakRef<GtkWidget>(stepper);
  p->slider = ui::WeakRef<GtkWidget>(slider);
  p->preview = ui::WeakRef<GtkWidget>(preview);
  p->page_picture = ui::WeakRef<GtkWidget>(page_picture);
  p->rect_picture = ui::WeakRef<GtkWidget>(rect_picture);
  p->file_label = ui::WeakRef<GtkWidget>(file_label);
  p->image_button = ui::WeakRef<GtkWidget>(image_button);
  // A weak cell: the predicate lives in the button's state, which the
  // record holds.
  b.set_can_apply([weak = std::weak_ptr<SignPage>(p)] {
    const SignPagePtr page = weak.lock();
    return page && page->image.has_value();
  });

  GtkGesture* drag = gtk_gesture_drag_new();
  ui::connect(drag, "drag-begin", rect_picture, [p](GtkWidget*, GtkGestureDrag*, double, double) {
    p->state.origin_x = p->state.x;
    p->state.origin_y = p->state.y;
  });
  ui::connect(drag, "drag-update", rect_picture,
              [p](GtkWidget*, GtkGestureDrag*, double dx, double dy) {
                drag_sign_image(p->state, dx, dy);
                place_sign_rect(*p);
              });
  gtk_widget_add_controller(rect_picture, GTK_EVENT_CONTROLLER(drag));
  ui::connect(slider, "value-changed", slider, [p](GtkWidget*, GtkRange* range) {
    set_sign_width(p->state, gtk_range_get_value(range));
    place_sign_rect(*p);
  });
  ui::connect(stepper, "value-changed", view,
              [p](const ViewPtr& v, GtkSpinButton*) { refresh_sign_preview(p, v); });
  ui::connect(image_button, "clicked", image_button,
              [p](GtkWidget*, GtkButton*) { task::spawn(pick_sign_image(p)); });
  ui::connect(b.button(), "clicked", view, [p, status](const ViewPtr& v, GtkButton*) {
    if (!p->image) return;
    task::spawn(run_sign_stamp(v, p->button, status, *p->image, displayed_signature(p->state)));
  });

  reload_sign_preview(p, view);
  document::add_load_hook(
      *view, page_hook(preview, view, [p](const ViewPtr& v) { reload_sign_preview(p, v); }));
}

}  // namespace zv::tools_panel
