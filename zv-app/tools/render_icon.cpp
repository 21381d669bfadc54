// Build step: renders the application icon's SVG to a square PNG.
//   zv-render-icon input.svg size output.png
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: zv-render-icon input.svg size output.png\n", stderr);
    return 2;
  }
  const int size = std::atoi(argv[2]);
  GError* error = nullptr;
  // Our own file with no external references.
  RsvgHandle* svg = rsvg_handle_new_from_file(argv[1], &error);
  if (svg == nullptr) {
    std::fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, static_cast<double>(size), static_cast<double>(size)};
  if (!rsvg_handle_render_document(svg, cr, &viewport, &error)) {
    std::fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(surface, argv[3]) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  g_object_unref(svg);
  return ok ? 0 : 1;
}
