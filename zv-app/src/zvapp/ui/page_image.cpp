/*
 * Wraps one block of page pixels twice, as a GDK texture and as a cairo image surface, and hangs
 * the surface on the texture as object data. At drawing time the surface is found again through
 * the texture and painted directly when the caller says the cairo renderer is at work; otherwise
 * an ordinary texture node is appended. Both wrappers hold counted references to the same bytes.
 */
#include "zvapp/ui/page_image.h"

#include <cairo.h>

#include <utility>

namespace zv::ui {
namespace {

constexpr const char* kSurfaceKey = "zv-page-image-surface";
const cairo_user_data_key_t kBytesKey{};

}  // namespace

bool drawn_by_cairo(GtkWidget* widget) {
  GtkNative* native = widget != nullptr ? gtk_widget_get_native(widget) : nullptr;
  GskRenderer* renderer = native != nullptr ? gtk_native_get_renderer(native) : nullptr;
  return renderer != nullptr && GSK_IS_CAIRO_RENDERER(renderer);
}

GdkTexture* page_texture(Bytes pixels, int width, int height, std::uint32_t stride) {
  // The Bytes object moves to the heap so its data pointer stays valid while the GBytes lives; the
  // free function deletes the object itself, not the data pointer.
  auto* owned = new Bytes(std::move(pixels));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
  GdkTexture* texture =
      gdk_memory_texture_new(width, height, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes, stride);
  // The same pixels as a cairo surface, for the cairo renderer; it holds the
  // bytes too, so either may outlive the other.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      owned->data(), CAIRO_FORMAT_ARGB32, width, height, static_cast<int>(stride));
  // Without a surface under the key, append_page_image falls back to the texture node.
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
      cairo_surface_set_user_data(surface, &kBytesKey, g_bytes_ref(bytes), [](void* b) {
        g_bytes_unref(static_cast<GBytes*>(b));
      }) == CAIRO_STATUS_SUCCESS) {
    g_object_set_data_full(G_OBJECT(texture), kSurfaceKey, surface, [](gpointer s) {
      cairo_surface_destroy(static_cast<cairo_surface_t*>(s));
    });
  } else {
    cairo_surface_destroy(surface);
  }
  g_bytes_unref(bytes);
  return texture;
}

void append_page_image(GtkSnapshot* snapshot, bool cairo_renderer, GdkTexture* texture,
                       const graphene_rect_t& bounds) {
  auto* surface = static_cast<cairo_surface_t*>(g_object_get_data(G_OBJECT(texture), kSurfaceKey));
  if (surface == nullptr || !cairo_renderer || bounds.size.width <= 0 || bounds.size.height <= 0) {
    gtk_snapshot_append_texture(snapshot, texture, &bounds);
    return;
  }
  // What GSK's texture node does under cairo, without the copy: the source
  // scaled onto the bounds, its edges padded.
  cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_matrix_t matrix;
  // The pattern matrix maps drawing coordinates to surface pixels, translation first. With a
  // texture 1000 wide and bounds 500 wide at x = 100, the scale is 2: x = 100 gives pixel 0 and x
  // = 600 gives pixel 1000.
  cairo_matrix_init_scale(&matrix, gdk_texture_get_width(texture) / bounds.size.width,
                          gdk_texture_get_height(texture) / bounds.size.height);
  cairo_matrix_translate(&matrix, -bounds.origin.x, -bounds.origin.y);
  cairo_pattern_set_matrix(pattern, &matrix);
  cairo_set_source(cr, pattern);
  cairo_pattern_destroy(pattern);
  cairo_rectangle(cr, bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
  cairo_fill(cr);
  cairo_destroy(cr);
}

}  // namespace zv::ui
