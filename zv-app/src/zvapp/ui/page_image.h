// Page images drawn by the window: a texture over the renderer's pixels, and
// the drawing of one into a snapshot that suits the window's renderer.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "zvcore/types.h"

namespace zv::ui {

// A texture of premultiplied BGRA pixels, which it takes over without a
// copy. The caller checks the geometry: `stride` at least 4 × `width`, a
// multiple of 4, and `pixels` holding every row.
GdkTexture* page_texture(Bytes pixels, int width, int height, std::uint32_t stride);

// Whether `widget` is drawn by GSK's cairo renderer.
bool drawn_by_cairo(GtkWidget* widget);

// Appends `texture` drawn over `bounds`, as a texture node would draw it.
// For a snapshot the cairo renderer draws (`cairo_renderer`), a texture made
// by page_texture is drawn from its own pixels in place: that renderer
// copies and converts every texture of the frame pixel by pixel, each frame.
void append_page_image(GtkSnapshot* snapshot, bool cairo_renderer, GdkTexture* texture,
                       const graphene_rect_t& bounds);

}  // namespace zv::ui
