// Saves pictures of the real windows: the home page (and the whole of it,
// printing the tool titles its width cuts), a document, its tools sidebar,
// the about window, the preferences and the image-conversion and signing
// windows, rendered by each window's own renderer.
//   zv-screenshots sample.pdf output-folder [language [dark]]
// make screenshots uses English and the light style; the optional arguments
// are for looking at other languages and the dark style.
#include <adwaita.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zvapp/batch_window/batch_window.h"
#include "zvapp/cert_sign/cert_sign.h"
#include "zvapp/context/context.h"
#include "zvapp/document/annotations.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/form_edit.h"
#include "zvapp/document/rail.h"
#include "zvapp/document/reload.h"
#include "zvapp/document/search.h"
#include "zvapp/document/text.h"
#include "zvapp/document/view.h"
#include "zvapp/files/choosers.h"
#include "zvapp/home/home.h"
#include "zvapp/image_convert_window/image_convert_window.h"
#include "zvapp/main/about.h"
#include "zvapp/main/app.h"
#include "zvapp/preferences/preferences.h"
#include "zvapp/tools_panel/sidebar.h"
#include "zvapp/watched/watched.h"
#include "zvapp/window/open.h"
#include "zvapp/window/registry.h"
#include "zvcore/annotate.h"
#include "zvcore/forms.h"
#include "zvcore/pdfium/library.h"
#include "zvcore/tools/add_attachments.h"
#include "zvcore/utf8.h"
#include "zvlogic/batch/steps.h"
#include "zvlogic/i18n.h"
#include "zvlogic/view/tools/sidebar.h"

namespace {

// Runs the main loop until done() holds, then a little longer so that the
// last frame is drawn; false when the time ran out.
bool pump(const std::function<bool()>& done, int settle_ms = 400) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  bool settled = false;
  g_timeout_add(
      static_cast<guint>(settle_ms),
      [](gpointer f) -> gboolean {
        *static_cast<bool*>(f) = true;
        return G_SOURCE_REMOVE;
      },
      &settled);
  while (!settled) g_main_context_iteration(nullptr, TRUE);
  return true;
}

// A widget's drawing and its size then.
struct Drawn {
  GskRenderNode* node = nullptr;
  int width = 0;
  int height = 0;
};

bool any_frame() {
  return true;
}

// What a widget drew, taken in the after-paint of a frame of its window in
// which ready() holds. A widget keeps its drawing only until something asks
// it to draw again (a tile arriving, a row changing); under load the frame
// that draws it anew can come long after, and a picture taken in between
// has nothing. Right after the window drew, the drawing is there. The frame
// is asked for here, so that one comes even when nothing else changes.
Drawn drawn_in_frame(GtkWidget* widget, const std::function<bool()>& ready = any_frame) {
  struct Wait {
    GtkWidget* widget;
    const std::function<bool()>& ready;
    Drawn drawn;
  };
  Wait wait{widget, ready, {}};
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (clock == nullptr) return {};
  auto after_paint = +[](GdkFrameClock*, gpointer data) {
    auto* w = static_cast<Wait*>(data);
    if (w->drawn.node != nullptr || !w->ready()) return;
    const int width = gtk_widget_get_width(w->widget);
    const int height = gtk_widget_get_height(w->widget);
    if (width <= 0 || height <= 0) return;
    GdkPaintable* paintable = gtk_widget_paintable_new(w->widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
    g_object_unref(paintable);
    w->drawn = {gtk_snapshot_free_to_node(snapshot), width, height};
    // Not drawn in this frame after all (asked to draw again during it):
    // the next one.
    if (w->drawn.node == nullptr) gtk_widget_queue_draw(w->widget);
  };
  const gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(after_paint), &wait);
  gtk_widget_queue_draw(widget);
  pump([&] { return wait.drawn.node != nullptr; }, 0);
  g_signal_handler_disconnect(clock, handler);
  return wait.drawn;
}

bool save(GtkWidget* widget, const std::filesystem::path& path,
          const std::function<bool()>& ready = any_frame) {
  const Drawn drawn = drawn_in_frame(widget, ready);
  const int width = drawn.node != nullptr ? drawn.width : gtk_widget_get_width(widget);
  const int height = drawn.node != nullptr ? drawn.height : gtk_widget_get_height(widget);
  bool ok = false;
  if (drawn.node != nullptr) {
    const graphene_rect_t area =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    // A part of a window draws on the window's background: put it under the
    // picture, or a dark style's light text stands on nothing.
    GdkRGBA background;
    if (!GTK_IS_WINDOW(widget) &&
        gtk_style_context_lookup_color(gtk_widget_get_style_context(widget), "window_bg_color",
                                       &background)) {
      gtk_snapshot_append_color(snapshot, &background, &area);
    }
    gtk_snapshot_append_node(snapshot, drawn.node);
    gsk_render_node_unref(drawn.node);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &area);
    ok = gdk_texture_save_to_png(texture, path.c_str());
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  std::printf("%s %s (%dx%d%s)\n", ok ? "wrote" : "FAILED", path.c_str(), width, height,
              drawn.node == nullptr ? ", nothing drawn" : "");
  return ok;
}

bool mapped(GtkWidget* w) {
  return gtk_widget_get_mapped(w) && gtk_widget_get_width(w) > 0;
}

// Descendants of a widget of one type, depth first.
std::vector<GtkWidget*> all_of(GtkWidget* root, GType type) {
  std::vector<GtkWidget*> out;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) out.push_back(c);
    for (GtkWidget* d : all_of(c, type)) out.push_back(d);
  }
  return out;
}

// The row of a tool in the view's panel; null when none.
GtkWidget* tool_row(const zv::document::ViewPtr& view, const char* id) {
  GtkWidget* row = nullptr;
  for (const auto& r : *view->tools_panel->rows) {
    if (r.tool_id == id) row = r.row;
  }
  return row;
}

// A tool's page, expanded through the view's own entry; null when none.
GtkWidget* show_tool_page(const zv::document::ViewPtr& view, const char* id) {
  zv::document::show_tool(view, id);
  GtkWidget* row = tool_row(view, id);
  GtkWidget* holder = row != nullptr ? zv::tools_panel::find_tool_holder(row) : nullptr;
  return holder != nullptr ? gtk_widget_get_first_child(holder) : nullptr;
}

// A new tab of the bytes, once its panel is built and a preview drawn;
// null when it did not come.
zv::document::ViewPtr open_tab(const zv::window::AppWindow& w, zv::Bytes bytes, const char* name) {
  const std::size_t tabs = w->documents.size();
  zv::window::spawn_open_bytes(w, std::move(bytes), name, std::nullopt);
  zv::document::ViewPtr view;
  if (!pump([&] {
        view = w->documents.size() > tabs ? zv::window::selected_view(w) : nullptr;
        return view && view->tools_panel && zv::canvas::totals(view->canvas).previews > 0;
      })) {
    return nullptr;
  }
  return view;
}

// Scrolled down to the end once the content had `settle_ms` to lay out,
// as the user would look at it.
void scroll_to_end(GtkWidget* scrolled, int settle_ms) {
  pump([] { return true; }, settle_ms);
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
  gtk_adjustment_set_value(v, gtk_adjustment_get_upper(v) - gtk_adjustment_get_page_size(v));
}

// The sample opened in a tab, once the canvas has drawn its pages from
// tiles and asks for nothing more.
bool document_picture(const zv::window::AppWindow& w, const std::filesystem::path& sample,
                      const std::filesystem::path& out) {
  GtkWidget* win = GTK_WIDGET(w->window);
  zv::window::open_path(w, sample);
  auto drawn = [&] {
    auto view = zv::window::selected_view(w);
    if (!view || !zv::canvas::is_canvas(view->canvas)) return false;
    const zv::canvas::CacheTotals t = zv::canvas::totals(view->canvas);
    return t.previews > 0 && t.tiles > 0 && t.tiles_in_flight == 0 && t.previews_in_flight == 0;
  };
  // The frame after the last reply may ask for more (a zoom applied late).
  bool shown = false;
  for (int round = 0; round < 5 && !shown; ++round) shown = pump(drawn, 600) && drawn();
  // Taken from a frame that drew every tile and asked for none.
  return shown && save(win, out / "document.png", drawn);
}

// Adopts new bytes in a tab through the view's own reload and waits for its
// annotation and field lists.
std::uint64_t g_lists_accepted = 0;

bool adopt(const zv::document::ViewPtr& view, zv::Bytes bytes) {
  const auto lists = g_lists_accepted;
  zv::task::spawn([](zv::document::ViewPtr v, zv::Bytes b) -> zv::task::Task<void> {
    auto reloading =
        zv::document::reload_with(v, std::make_shared<const zv::Bytes>(std::move(b)), v->password);
    const bool ok = co_await std::move(reloading);
    (void)ok;
  }(view, std::move(bytes)));
  return pump([&] { return g_lists_accepted > lists; });
}

// annotate.png: the annotation bar, a highlight over a line of text, a note,
// an ink stroke, and the note selected.
bool annotate_picture(const zv::window::AppWindow& w, const std::filesystem::path& out) {
  auto view = zv::window::selected_view(w);
  if (!view) return false;
  // The search of the picture before ends first.
  if (view->search_entry != nullptr) gtk_editable_set_text(GTK_EDITABLE(view->search_entry), "");
  if (view->search_bar != nullptr) {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(view->search_bar), FALSE);
  }
  zv::document::ensure_page_text(view, 0);
  if (!pump([&] { return view->page_texts.contains(0); }, 0)) return false;
  // The first body line: the characters after the heading's line break.
  const auto& chars = view->page_texts.at(0);
  std::vector<std::size_t> breaks;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i].generated) breaks.push_back(i);
  }
  if (breaks.size() < 4) return false;
  zv::annotate::AddMarkup mark;
  for (const auto& r : zv::selection::selection_rects(chars, breaks[1] + 1, breaks[2] - 1)) {
    mark.rects.push_back({r.x, r.y, r.width, r.height});
  }
  mark.colour = zv::annot::palette_colour(0);
  zv::annotate::AddNote note{"Check these numbers", 1, 470, 96, zv::annot::palette_colour(2)};
  zv::annotate::AddInk ink;
  zv::annotate::Stroke stroke;
  for (int i = 0; i <= 40; ++i) {
    stroke.emplace_back(80.0f + 6.0f * static_cast<float>(i),
                        150.0f + 8.0f * static_cast<float>(std::sin(i / 3.0)));
  }
  ink.strokes.push_back(std::move(stroke));
  ink.width = 2.0f;
  ink.colour = zv::annot::palette_colour(4);
  const std::vector<zv::annotate::AnnotEdit> edits{mark, note, ink};
  auto edited = zv::annotate::apply_edits(*zv::history::current_bytes(view->history), edits);
  if (!edited || !adopt(view, std::move(*edited))) return false;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(view->annotate_toggle), TRUE);
  // Selected as a press on it would, without the hint's toast.
  auto& mode = view->annotation_mode;
  for (const auto& a : mode.annotations) {
    if (a.kind != static_cast<std::uint8_t>(zv::annotate::AnnotKind::Note)) continue;
    mode.selected = zv::annot::SelectedRef{a.page, a.index};
    zv::canvas::state(view->canvas).overlays.selected_annotation =
        zv::canvas::SelectedAnnotation{{a.x, a.y, a.width, a.height}, a.page - 1, 0, 0};
  }
  zv::annot::redraw(*view);
  GtkWidget* win = GTK_WIDGET(w->window);
  return pump([&] { return zv::canvas::totals(view->canvas).previews > 0; }, 800) &&
         save(win, out / "annotate.png");
}

// A one-page form written object by object: a text field, a checkbox and a
// combo box.
zv::Bytes form_document() {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R "
      "/Resources << /Font << /F1 8 0 R >> >> /Annots [4 0 R 5 0 R 6 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [72 650 320 674] "
      "/MK << /BC [0.5 0.5 0.5] >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /Rect [72 590 90 608] /V /Off "
      "/AS /Off /MK << /BC [0.5 0.5 0.5] >> /AP << /N << /Yes 9 0 R /Off 10 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (country) /Rect [72 520 320 544] "
      "/V (fr) /Opt [[(fr) (France)] [(it) (Italy)] [(nl) (Netherlands)] [(pt) (Portugal)] "
      "[(es) (Spain)]] /MK << /BC [0.5 0.5 0.5] >> >>",
      "stream:BT /F1 12 Tf 72 682 Td (Full name) Tj ET BT /F1 12 Tf 98 594 Td "
      "(I agree to the terms) Tj ET BT /F1 12 Tf 72 552 Td (Country) Tj ET",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "stream:0.1 0.1 0.1 RG 2.2 w 1 J 1 j 4 9.5 m 7.5 5 l 14 13.5 l S",
      "stream:",
  };
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n";
    const std::string& o = objects[i];
    if (o.rfind("stream:", 0) == 0) {
      const std::string data = o.substr(7);
      const bool xobject = i + 1 >= 9;
      pdf += "<< /Length " + std::to_string(data.size()) +
             (xobject ? " /Type /XObject /Subtype /Form /BBox [0 0 18 18]" : "") + " >>\nstream\n" +
             data + "\nendstream";
    } else {
      pdf += o;
    }
    pdf += "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return zv::Bytes(pdf.begin(), pdf.end());
}

// The window with an open popover drawn over it where it shows.
bool save_with_popover(GtkWidget* win, GtkWidget* popover, const std::filesystem::path& path) {
  const int width = gtk_widget_get_width(win);
  const int height = gtk_widget_get_height(win);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(popover));
  if (width <= 0 || height <= 0 || surface == nullptr || !GDK_IS_POPUP(surface)) return false;
  double win_x = 0;
  double win_y = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(win), &win_x, &win_y);
  double pop_x = 0;
  double pop_y = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(popover), &pop_x, &pop_y);
  const float x = static_cast<float>(gdk_popup_get_position_x(GDK_POPUP(surface)) + pop_x - win_x);
  const float y = static_cast<float>(gdk_popup_get_position_y(GDK_POPUP(surface)) + pop_y - win_y);
  // Each as its own window last drew it.
  const Drawn under = drawn_in_frame(win);
  const Drawn over = drawn_in_frame(popover);
  bool ok = false;
  if (under.node != nullptr && over.node != nullptr) {
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gtk_snapshot_append_node(snapshot, under.node);
    gtk_snapshot_save(snapshot);
    const graphene_point_t offset = GRAPHENE_POINT_INIT(x, y);
    gtk_snapshot_translate(snapshot, &offset);
    gtk_snapshot_append_node(snapshot, over.node);
    gtk_snapshot_restore(snapshot);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    const graphene_rect_t area =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture =
        gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(win)), node, &area);
    ok = gdk_texture_save_to_png(texture, path.c_str());
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  if (under.node != nullptr) gsk_render_node_unref(under.node);
  if (over.node != nullptr) gsk_render_node_unref(over.node);
  std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", path.c_str(), width, height);
  return ok;
}

// form.png: a filled text field, a checked box and a combo box's open list.
bool form_picture(const zv::window::AppWindow& w, const std::filesystem::path& out) {
  const zv::forms::FieldFill fills[] = {
      {"name", "Ada Lovelace"}, {"agree", "Yes"}, {"country", "fr"}};
  auto filled = zv::forms::fill_fields(form_document(), fills);
  if (!filled) return false;
  const std::size_t tabs = w->documents.size();
  zv::window::spawn_open_bytes(w, std::move(*filled), "form.pdf", std::nullopt);
  zv::document::ViewPtr view;
  if (!pump([&] {
        view = w->documents.size() > tabs ? zv::window::selected_view(w) : nullptr;
        return view && view->annotation_mode.fields.size() == 3 &&
               zv::canvas::totals(view->canvas).previews > 0;
      })) {
    return false;
  }
  zv::canvas::set_zoom(view->canvas, std::nullopt, 1.25);
  pump([] { return true; }, 600);
  const zv::forms::FormFieldInfo country = view->annotation_mode.fields[2];
  zv::annot::choice_popover(view, country, 0);
  GtkWidget* popover = nullptr;
  for (GtkWidget* c = gtk_widget_get_first_child(view->canvas); c;
       c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_POPOVER(c)) popover = c;
  }
  return popover != nullptr && pump([&] { return mapped(popover); }, 600) &&
         save_with_popover(GTK_WIDGET(w->window), popover, out / "form.png");
}

// tools-attachments.png: the attachments page of a document carrying two
// files, one of them ticked for removal.
bool attachments_picture(const zv::window::AppWindow& w, const zv::Bytes& pdf,
                         const std::filesystem::path& out) {
  std::vector<zv::NewAttachment> files(2);
  files[0].name = "R&D budget 2026.xlsx";
  files[0].data.assign(18'432, 'x');
  files[0].mime_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  files[1].name = "notes.txt";
  const std::string notes = "Call the printer before Friday.";
  files[1].data.assign(notes.begin(), notes.end());
  files[1].mime_type = "text/plain";
  auto carrying = zv::add_attachments::add_attachments(
      pdf, files, zv::add_attachments::kMaxTotalBytes, zv::add_attachments::kMaxFiles);
  if (!carrying) return false;
  const zv::document::ViewPtr view = open_tab(w, std::move(carrying->bytes), "contract.pdf");
  if (!view) return false;
  GtkWidget* page = show_tool_page(view, "add-attachments");
  if (page == nullptr) return false;
  GtkWidget* row = tool_row(view, "add-attachments");
  std::vector<GtkWidget*> checks;
  const bool listed = pump([&] {
    checks.clear();
    for (GtkWidget* k : all_of(zv::tools_panel::find_tool_holder(row), GTK_TYPE_CHECK_BUTTON)) {
      if (gtk_widget_get_ancestor(k, GTK_TYPE_LIST_VIEW)) checks.push_back(k);
    }
    return checks.size() == 2 && mapped(checks[0]);
  });
  if (!listed) return false;
  gtk_check_button_set_active(GTK_CHECK_BUTTON(checks[1]), TRUE);
  // The page is the panel's last: scrolled down to it, as the user sees it.
  GtkWidget* scrolled = gtk_widget_get_ancestor(row, GTK_TYPE_SCROLLED_WINDOW);
  if (scrolled == nullptr) return false;
  scroll_to_end(scrolled, 600);
  return pump([] { return true; }, 600) &&
         save(GTK_WIDGET(w->window), out / "tools-attachments.png");
}

// The open document with pages 2 and 3 selected in the rail, every bound
// thumbnail drawn.
bool save_thumbnails(const zv::window::AppWindow& w, const std::filesystem::path& path) {
  auto view = zv::window::selected_view(w);
  if (!view || view->rail_view == nullptr) return false;
  if (view->search_bar != nullptr) {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(view->search_bar), FALSE);
  }
  const std::uint32_t chosen[] = {1, 2};
  zv::document::select_pages(*view, chosen);
  const bool drawn = pump(
      [&] {
        return !view->thumbnails.empty() && view->thumbnail_jobs.empty() &&
               zv::canvas::totals(view->canvas).tiles_in_flight == 0;
      },
      600);
  return drawn && save(GTK_WIDGET(w->window), path);
}

// The open document searched for a word of the sample: the bar with its
// counter, the matches highlighted, the current one distinct.
bool save_search(const zv::window::AppWindow& w, const std::filesystem::path& path) {
  auto view = zv::window::selected_view(w);
  if (!view) return false;
  g_action_group_activate_action(G_ACTION_GROUP(view->actions), "find", nullptr);
  if (view->search_entry != nullptr) {
    gtk_editable_set_text(GTK_EDITABLE(view->search_entry), "merge");
  } else {
    zv::document::start_search(view, "merge");
  }
  const bool found = pump(
      [&] {
        return view->search.results.finished && zv::canvas::totals(view->canvas).previews > 0;
      },
      600);
  GtkWidget* win = GTK_WIDGET(w->window);
  return found && save(win, path);
}

// The shared choosers answer with these paths instead of asking.
std::filesystem::path g_next_open;
std::filesystem::path g_save_to;

zv::task::Task<std::vector<std::filesystem::path>> answer_open(std::filesystem::path path) {
  std::vector<std::filesystem::path> paths{std::move(path)};
  co_return paths;
}

zv::task::Task<std::optional<std::filesystem::path>> answer_save(std::filesystem::path path) {
  co_return path;
}

void answer_choosers() {
  auto& seams = zv::context::context().seams;
  seams.open_files_chooser = [](GtkWidget*, zv::files::FileKind, bool) {
    return answer_open(g_next_open);
  };
  seams.save_file_chooser = [](GtkWidget*, zv::files::FileKind,
                               std::optional<std::filesystem::path>,
                               std::string) { return answer_save(g_save_to); };
}

bool write_file(const std::filesystem::path& path, std::string_view text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// image-convert.png: an SVG loaded with JPEG as the target, so that the SVG
// and the JPEG rows show together.
bool image_convert_picture(GApplication* app, const std::filesystem::path& work,
                           const std::filesystem::path& out) {
  const std::filesystem::path svg = work / "diagram.svg";
  if (!write_file(svg,
                  "<svg xmlns='http://www.w3.org/2000/svg' width='320' height='200'>"
                  "<rect width='320' height='200' rx='16' fill='#3584e4'/></svg>")) {
    return false;
  }
  g_action_group_activate_action(G_ACTION_GROUP(app), "image-convert", nullptr);
  GtkWindow* window = zv::context::context().image_convert_window.lock().get();
  auto w = zv::image_convert_window::widgets_of(window);
  if (!w) return false;
  g_next_open = svg;
  g_signal_emit_by_name(w->pick, "clicked");
  if (!pump([&] { return w->state.format.has_value(); })) return false;
  gtk_drop_down_set_selected(GTK_DROP_DOWN(w->target), 1);
  gtk_range_set_value(GTK_RANGE(w->svg_scale), 2.0);
  const bool ok = pump([&] { return mapped(GTK_WIDGET(window)); }) &&
                  save(GTK_WIDGET(window), out / "image-convert.png");
  gtk_window_destroy(window);
  return ok;
}

// cert-sign.png: a PDF and a certificate chosen, and the result of a
// signing with a certificate that has expired.
bool cert_sign_picture(GApplication* app, const std::filesystem::path& sample,
                       const std::filesystem::path& work, const std::filesystem::path& out) {
  const std::filesystem::path pdf = work / "R&D contract.pdf";
  const std::filesystem::path p12 = work / "ada.p12";
  std::filesystem::copy_file(sample, pdf, std::filesystem::copy_options::overwrite_existing);
  const std::string dir = "'" + work.string() + "'";
  const std::string make_identity =
      "cd " + dir +
      " && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out key.pem"
      " && openssl req -new -key key.pem -subj '/CN=Ada Lovelace' -out req.pem"
      " && openssl x509 -req -in req.pem -signkey key.pem -days -1 -out cert.pem"
      " && openssl pkcs12 -export -inkey key.pem -in cert.pem -passout pass:secret -out ada.p12";
  if (std::system(("(" + make_identity + ") >/dev/null 2>&1").c_str()) != 0) return false;
  g_action_group_activate_action(G_ACTION_GROUP(app), "cert-sign", nullptr);
  GtkWindow* window = zv::context::context().cert_sign_window.lock().get();
  auto s = zv::cert_sign::state_of(window);
  if (!s) return false;
  g_next_open = pdf;
  g_signal_emit_by_name(s->pick_document, "clicked");
  if (!pump([&] { return s->pdf_path.has_value(); }, 0)) return false;
  g_next_open = p12;
  g_signal_emit_by_name(s->pick_certificate, "clicked");
  if (!pump([&] { return s->p12_path.has_value(); }, 0)) return false;
  gtk_editable_set_text(GTK_EDITABLE(s->reason), "Approved");
  gtk_editable_set_text(GTK_EDITABLE(s->passphrase), "secret");
  g_save_to = work / "R&D contract-signed.pdf";
  g_signal_emit_by_name(s->sign, "clicked");
  if (!pump([&] { return !s->busy && gtk_widget_get_visible(s->result); })) return false;
  // Scrolled down to the result.
  GtkWidget* scrolled = gtk_widget_get_ancestor(s->result, GTK_TYPE_SCROLLED_WINDOW);
  if (scrolled == nullptr) return false;
  scroll_to_end(scrolled, 300);
  const bool ok = pump([] { return true; }) && save(GTK_WIDGET(window), out / "cert-sign.png");
  gtk_window_destroy(window);
  return ok;
}

// batch.png: two steps, three files (one of them not a PDF inside) and the
// end of their run, with its failed row and the open-folder button.
bool batch_picture(GApplication* app, const std::filesystem::path& sample,
                   const std::filesystem::path& work, const std::filesystem::path& out) {
  const std::filesystem::path in = work / "scans";
  const std::filesystem::path done = work / "Processed";
  std::error_code ec;
  std::filesystem::create_directories(in, ec);
  std::filesystem::create_directories(done, ec);
  const std::vector<std::filesystem::path> files = {in / "R&D report.pdf", in / "Invoice 2024.pdf",
                                                    in / "notes.pdf"};
  std::filesystem::copy_file(sample, files[0], std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(sample, files[1], std::filesystem::copy_options::overwrite_existing);
  if (!write_file(files[2], "meeting notes, not a PDF\n")) return false;
  // A saved preset, so that the presets menu shows.
  if (!zv::presets::upsert_preset(
          zv::watched::preset_cache(),
          zv::presets::new_preset(
              std::string(zv::i18n::tr("tool.compress.title")),
              {zv::batch_window::default_step(zv::presets::StepTool::Compress)}))) {
    return false;
  }
  g_action_group_activate_action(G_ACTION_GROUP(app), "batch", nullptr);
  const auto s = zv::batch_window::batch_state();
  if (!s) return false;
  gtk_window_set_default_size(s->window, 720, 1000);
  s->draft.steps = {zv::batch_window::default_step(zv::presets::StepTool::Rotate),
                    zv::batch_window::default_step(zv::presets::StepTool::Compress)};
  zv::batch_window::rebuild_step_list(s);
  zv::batch_window::add_input_files(s, files);
  s->output_folder = done;
  zv::batch_window::refresh_batch_view(s);
  g_signal_emit_by_name(s->run_button, "clicked");
  if (!pump([&] { return s->progress.running; }, 0)) return false;
  if (!pump([&] { return !s->progress.running; }, 0)) return false;
  GtkWidget* scrolled = gtk_widget_get_ancestor(s->result_box, GTK_TYPE_SCROLLED_WINDOW);
  if (scrolled == nullptr) return false;
  scroll_to_end(scrolled, 300);
  return pump([&] { return mapped(GTK_WIDGET(s->window)); }) &&
         save(GTK_WIDGET(s->window), out / "batch.png");
}

// watched.png: the watched-folders tab with two folders, one of them gone
// from the disk, which the notice reports.
bool watched_picture(GApplication* app, const std::filesystem::path& work,
                     const std::filesystem::path& out) {
  const std::filesystem::path inbox = work / "Scanner inbox";
  std::error_code ec;
  std::filesystem::create_directories(inbox, ec);
  zv::presets::BatchPreset preset = zv::presets::new_preset(
      "Compress scans", {zv::batch_window::default_step(zv::presets::StepTool::Compress)});
  const std::string id = preset.id;
  if (!zv::presets::upsert_preset(zv::watched::preset_cache(), std::move(preset))) return false;
  if (!zv::watched::add_folder(zv::folders::new_watched_folder(inbox, id))) return false;
  if (!zv::watched::add_folder(zv::folders::new_watched_folder(work / "Shared & old", id))) {
    return false;
  }
  zv::watched::reload_and_restart();
  g_action_group_activate_action(G_ACTION_GROUP(app), "watched-folders", nullptr);
  const auto s = zv::batch_window::batch_state();
  if (!s) return false;
  gtk_window_set_default_size(s->window, 720, 640);
  const bool ok = pump([&] { return mapped(GTK_WIDGET(s->window)); }) &&
                  save(GTK_WIDGET(s->window), out / "watched.png");
  gtk_window_set_hide_on_close(s->window, FALSE);
  gtk_window_destroy(s->window);
  return ok;
}

// tools-geometry.png: the overlay page with a top PDF chosen, in its
// window, the page scrolled into view.
bool tools_geometry_picture(const zv::window::AppWindow& w, const std::filesystem::path& sample,
                            const std::filesystem::path& work, const std::filesystem::path& out) {
  auto view = zv::window::selected_view(w);
  if (!view || !view->tools_panel) return false;
  const std::filesystem::path top = work / "R&D letterhead.pdf";
  std::filesystem::copy_file(sample, top, std::filesystem::copy_options::overwrite_existing);
  GtkWidget* page = show_tool_page(view, "overlay");
  if (page == nullptr) return false;
  // The file button and the line that names the file follow the subtitle.
  GtkWidget* pick = gtk_widget_get_next_sibling(gtk_widget_get_first_child(page));
  GtkWidget* named = gtk_widget_get_next_sibling(pick);
  g_next_open = top;
  g_signal_emit_by_name(pick, "clicked");
  if (!pump([&] { return gtk_widget_get_visible(named) && mapped(page); })) return false;
  // The tool's row at the top of the list.
  GtkWidget* scrolled = gtk_widget_get_ancestor(page, GTK_TYPE_SCROLLED_WINDOW);
  GtkWidget* row = gtk_widget_get_ancestor(page, ADW_TYPE_EXPANDER_ROW);
  if (scrolled != nullptr && row != nullptr) {
    const graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
    graphene_point_t at;
    if (gtk_widget_compute_point(row, scrolled, &origin, &at)) {
      GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
      gtk_adjustment_set_value(v, gtk_adjustment_get_value(v) + at.y - 8);
    }
  }
  return pump([] { return true; }) && save(GTK_WIDGET(w->window), out / "tools-geometry.png");
}

// tools-inspection.png: the remove-annotations page of a document with a
// highlight, an ink stroke and a note, its groups counted.
bool inspection_picture(const zv::window::AppWindow& w, const zv::Bytes& bytes,
                        const std::filesystem::path& out) {
  zv::annotate::AddMarkup mark;
  mark.rects.push_back({72, 120, 220, 14});
  mark.colour = zv::annot::palette_colour(0);
  zv::annotate::AddNote note{"Check these numbers", 1, 470, 96, zv::annot::palette_colour(2)};
  zv::annotate::AddInk ink;
  ink.strokes.push_back({{80.0F, 300.0F}, {200.0F, 320.0F}, {320.0F, 300.0F}});
  ink.width = 2.0F;
  ink.colour = zv::annot::palette_colour(4);
  const std::vector<zv::annotate::AnnotEdit> edits{mark, note, ink};
  auto edited = zv::annotate::apply_edits(bytes, edits);
  if (!edited) return false;
  const zv::document::ViewPtr view = open_tab(w, std::move(*edited), "report.pdf");
  if (!view) return false;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(view->tools_toggle), TRUE);
  GtkWidget* page = show_tool_page(view, "remove-annotations");
  if (page == nullptr) return false;
  // Counted once the group checks are placed and the count button is idle.
  auto counted = [&] {
    const bool checks = !all_of(page, GTK_TYPE_CHECK_BUTTON).empty();
    const std::vector<GtkWidget*> spinners = all_of(page, GTK_TYPE_SPINNER);
    const bool spinning = std::any_of(spinners.begin(), spinners.end(), [](GtkWidget* x) {
      return gtk_widget_get_visible(x) != FALSE;
    });
    return checks && !spinning && mapped(page);
  };
  if (!pump(counted, 800)) return false;
  // The panel scrolled to the tool's row, as a user who opened it sees it.
  GtkWidget* scrolled = gtk_widget_get_ancestor(page, GTK_TYPE_SCROLLED_WINDOW);
  if (scrolled == nullptr) return false;
  GtkWidget* content = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
  // A viewport moves its child as it scrolls: measure in the child.
  if (GTK_IS_VIEWPORT(content)) content = gtk_viewport_get_child(GTK_VIEWPORT(content));
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
  // The list grows as the page lays out: asked again once it has.
  for (int i = 0; i < 3; ++i) {
    graphene_point_t top{};
    const graphene_point_t origin{};
    if (!gtk_widget_compute_point(page, content, &origin, &top)) {
      return false;
    }
    // The tool's own heading row stays in view above its page.
    gtk_adjustment_set_value(v, top.y - 64);
    pump([] { return true; }, 300);
  }
  return pump([] { return true; }, 300) &&
         save(GTK_WIDGET(w->window), out / "tools-inspection.png");
}

// The word of the image-conversion tool's title, in the interface language,
// that finds the most tools while finding Convert tools only ("image" in
// English). A title written without spaces gives its pairs of characters.
std::string convert_search_word() {
  const std::string title(zv::i18n::tr("tool.image-convert.title"));
  std::vector<std::string> words;
  if (title.find(' ') == std::string::npos) {
    const std::u32string chars = zv::utf8::decode(title);
    for (std::size_t i = 0; i + 1 < chars.size(); ++i) {
      words.push_back(zv::utf8::encode(chars.substr(i, 2)));
    }
  } else {
    for (std::size_t start = 0; start <= title.size();) {
      const std::size_t space = std::min(title.find(' ', start), title.size());
      if (space > start) words.push_back(title.substr(start, space - start));
      start = space + 1;
    }
  }
  std::string best = title;
  std::size_t most = 0;
  for (const std::string& word : words) {
    const std::string query = zv::tools_panel::search_query(word);
    std::size_t found = 0;
    bool convert_only = true;
    for (const auto& category : zv::tools_panel::sidebar_categories()) {
      for (const std::string_view id : category.ids) {
        if (!zv::tools_panel::tool_matches_query(query, id)) continue;
        ++found;
        convert_only = convert_only && category.category == zv::catalog::ToolCategory::Convert;
      }
    }
    // On a tie the later word: the object, after the verb, in most titles.
    if (convert_only && found >= most && found > 0) {
      best = word;
      most = found;
    }
  }
  return best;
}

// tools-sidebar.png: the tools panel's list at its whole height, every
// category with its rows; tools-search.png: the window with a query that
// leaves Convert rows only, typed in the picture's language.
bool save_tools(const zv::window::AppWindow& w, const std::filesystem::path& out) {
  auto view = zv::window::selected_view(w);
  if (!view || !view->tools_panel) return false;
  if (view->search_bar != nullptr) {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(view->search_bar), FALSE);
  }
  zv::document::select_pages(*view, {});
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(view->tools_toggle), TRUE);
  const auto& panel = *view->tools_panel;
  GtkWidget* column = gtk_widget_get_parent(panel.hint);
  bool ok = pump([&] { return mapped(column); }) && save(column, out / "tools-sidebar.png");
  gtk_editable_set_text(GTK_EDITABLE(panel.search_entry), convert_search_word().c_str());
  ok = pump([&] { return !gtk_widget_get_visible(panel.hint); }) &&
       save(GTK_WIDGET(w->window), out / "tools-search.png") && ok;
  gtk_editable_set_text(GTK_EDITABLE(panel.search_entry), "");
  return ok;
}

// A tool page of the sample's tab after its primary button ran:
// tools-organize.png shows split by size with its plan, tools-convert.png
// the text of the pages extracted.
bool save_tool_run(const zv::window::AppWindow& w, const char* tool,
                   const std::filesystem::path& path) {
  auto view = zv::window::selected_view(w);
  if (!view || !view->tools_panel) return false;
  zv::document::select_pages(*view, {});
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(view->tools_toggle), TRUE);
  GtkWidget* page = show_tool_page(view, tool);
  if (page == nullptr) return false;
  std::vector<GtkWidget*> primaries;
  auto find = [&] {
    for (GtkWidget* c : all_of(page, GTK_TYPE_BUTTON)) {
      if (gtk_widget_has_css_class(c, "zv-primary")) primaries.push_back(c);
    }
  };
  find();
  if (primaries.empty()) return false;
  GtkWidget* button = primaries.front();
  GtkWidget* status = gtk_widget_get_last_child(page);
  g_signal_emit_by_name(button, "clicked");
  // Done once the button is sensitive again and the run left its mark: the
  // status line, or the plan's save button.
  auto done = [&] {
    if (!gtk_widget_get_sensitive(button)) return false;
    primaries.clear();
    find();
    return gtk_widget_get_visible(status) || primaries.size() > 1;
  };
  return pump(done, 600) && save(GTK_WIDGET(w->window), path);
}

// A tool's page, expanded in the sidebar of the document shown, once
// `ready` holds after `setup` ran: the row, its header and its page.
bool save_tool_page(const zv::window::AppWindow& w, const char* tool_id,
                    const std::function<void(GtkWidget* page)>& setup,
                    const std::function<bool(GtkWidget* page)>& ready,
                    const std::filesystem::path& path) {
  auto view = zv::window::selected_view(w);
  if (!view || !view->tools_panel) return false;
  zv::document::select_pages(*view, {});
  GtkWidget* page = show_tool_page(view, tool_id);
  if (page == nullptr) return false;
  GtkWidget* row = tool_row(view, tool_id);
  setup(page);
  // Expanding the next row collapses this one.
  return pump([&] { return mapped(page) && ready(page); }, 600) && save(row, path);
}

// A handwritten-looking stroke on a transparent background.
bool write_signature_png(const std::filesystem::path& path) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 200);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.1, 0.15, 0.45);
  cairo_set_line_width(cr, 9);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, 30, 150);
  cairo_curve_to(cr, 90, 10, 130, 20, 120, 150);
  cairo_curve_to(cr, 170, 60, 220, 60, 230, 140);
  cairo_curve_to(cr, 280, 40, 330, 200, 380, 90);
  cairo_curve_to(cr, 420, 30, 470, 190, 570, 70);
  cairo_stroke(cr);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

GtkWidget* first_of(GtkWidget* root, GType type) {
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) return c;
    if (GtkWidget* found = first_of(c, type)) return found;
  }
  return nullptr;
}

// tools-stamping.png: the watermark page with a custom angle;
// tools-sign.png: the signature page with an image placed on the preview;
// tools-password.png: the protect page with both passwords typed.
bool stamp_pictures(const zv::window::AppWindow& w, const std::filesystem::path& work,
                    const std::filesystem::path& out) {
  // On the sample, the first tab.
  if (!w->documents.empty())
    adw_tab_view_set_selected_page(w->tab_view, w->documents.front().first);
  bool ok = save_tool_page(
      w, "watermark",
      [](GtkWidget* page) {
        if (GtkWidget* check = first_of(page, GTK_TYPE_CHECK_BUTTON)) {
          gtk_check_button_set_active(GTK_CHECK_BUTTON(check), TRUE);
        }
      },
      [](GtkWidget*) { return true; }, out / "tools-stamping.png");
  const std::filesystem::path image = work / "R&D signature.png";
  ok = write_signature_png(image) && ok;
  g_next_open = image;
  ok = save_tool_page(
           w, "sign",
           [](GtkWidget* page) {
             for (GtkWidget* c = gtk_widget_get_first_child(page); c;
                  c = gtk_widget_get_next_sibling(c)) {
               if (GTK_IS_BUTTON(c) && gtk_widget_has_css_class(c, "zv-link")) {
                 g_signal_emit_by_name(c, "clicked");
               }
             }
           },
           [](GtkWidget* page) {
             // The image shown in the rectangle, the page drawn under it.
             const std::vector<GtkWidget*> pictures = all_of(page, GTK_TYPE_PICTURE);
             return std::count_if(pictures.begin(), pictures.end(), [](GtkWidget* k) {
                      return gtk_picture_get_paintable(GTK_PICTURE(k)) != nullptr;
                    }) == 2;
           },
           out / "tools-sign.png") &&
       ok;
  ok = save_tool_page(
           w, "protect",
           [](GtkWidget* page) {
             int n = 0;
             for (GtkWidget* c = gtk_widget_get_first_child(page); c;
                  c = gtk_widget_get_next_sibling(c)) {
               if (GTK_IS_PASSWORD_ENTRY(c)) {
                 gtk_editable_set_text(GTK_EDITABLE(c), n++ == 0 ? "user-secret" : "owner");
               }
             }
           },
           [](GtkWidget*) { return true; }, out / "tools-password.png") &&
       ok;
  return ok;
}

// The tool tiles whose title the window's width cuts, printed with the
// tooltip that shows it whole.
void report_cut_titles(GtkWidget* widget) {
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    const char* action =
        GTK_IS_ACTIONABLE(c) ? gtk_actionable_get_action_name(GTK_ACTIONABLE(c)) : nullptr;
    if (action != nullptr && std::string_view(action) == "win.start-tool") {
      GtkWidget* box = gtk_button_get_child(GTK_BUTTON(c));
      GtkWidget* title = gtk_widget_get_next_sibling(gtk_widget_get_first_child(box));
      if (pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(title)))) {
        std::string tooltip = zv::home::tool_tile_tooltip(c);
        std::replace(tooltip.begin(), tooltip.end(), '\n', '/');
        std::printf("cut title: %s (tooltip: %s)\n", gtk_label_get_text(GTK_LABEL(title)),
                    tooltip.c_str());
      }
      continue;
    }
    report_cut_titles(c);
  }
}

// home-tools.png: the whole home page, its tool tiles included, at the
// window's width.
bool save_whole_home(const zv::window::AppWindow& w, const std::filesystem::path& path) {
  GtkWidget* page = gtk_widget_get_first_child(GTK_WIDGET(w->home_box));  // the scrolled window
  GtkWidget* viewport =
      page != nullptr ? gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(page)) : nullptr;
  GtkWidget* content = viewport != nullptr ? gtk_widget_get_first_child(viewport) : nullptr;
  if (content == nullptr) return false;
  report_cut_titles(content);
  return save(content, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fputs("usage: zv-screenshots sample.pdf output-folder [language [dark]]\n", stderr);
    return 2;
  }
  const std::filesystem::path sample = std::filesystem::absolute(argv[1]);
  std::ifstream sample_in(sample, std::ios::binary);
  const zv::Bytes sample_bytes((std::istreambuf_iterator<char>(sample_in)),
                               std::istreambuf_iterator<char>());
  const std::filesystem::path out = argv[2];
  std::filesystem::create_directories(out);
  const std::string_view language = zv::i18n::init_language(argc > 3 ? argv[3] : "en");
  if (language != "en") {
    // The toolkit's own texts (the about window's rows, the file chooser)
    // as a user whose system speaks the language sees them; without an
    // installed locale of it, gettext takes the language from LANGUAGE
    // under C.UTF-8.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("LANGUAGE", std::string(zv::i18n::locale_for_language(language)).c_str(), 1);
  }
  const bool dark = argc > 4 && std::string(argv[4]) == "dark";
  zv::engine::pdfium_library_path();
  adw_init();
  adw_style_manager_set_color_scheme(
      adw_style_manager_get_default(),
      dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);

  AdwApplication* app = zv::main::new_application();
  GApplication* g = G_APPLICATION(app);
  if (!g_application_register(g, nullptr, nullptr)) return 1;
  zv::context::context().seams.lists_accepted = [] { ++g_lists_accepted; };
  g_application_activate(g);
  auto windows = zv::window::all_windows();
  if (windows.empty()) return 1;
  zv::window::AppWindow w = windows.front();
  GtkWidget* win = GTK_WIDGET(w->window);
  int failures = 0;

  if (!pump([&] { return mapped(win); }) || !save(win, out / "home.png")) ++failures;
  if (!save_whole_home(w, out / "home-tools.png")) ++failures;

  if (!document_picture(w, sample, out)) ++failures;

  if (!save_search(w, out / "search.png")) ++failures;

  if (!save_thumbnails(w, out / "thumbnails.png")) ++failures;

  if (!save_tools(w, out)) ++failures;

  if (!save_tool_run(w, "split-by-size", out / "tools-organize.png")) ++failures;
  if (!save_tool_run(w, "extract-text", out / "tools-convert.png")) ++failures;

  AdwAboutWindow* about = zv::main::show_about(GTK_APPLICATION(app));
  if (!pump([&] { return mapped(GTK_WIDGET(about)); }) ||
      !save(GTK_WIDGET(about), out / "about.png")) {
    ++failures;
  }
  // about-legal.png: the legal page, opened from its row.
  GtkWidget* legal = nullptr;
  const std::string legal_title = g_dgettext("libadwaita", "_Legal");
  for (GtkWidget* c : all_of(GTK_WIDGET(about), ADW_TYPE_ACTION_ROW)) {
    if (adw_preferences_row_get_title(ADW_PREFERENCES_ROW(c)) == legal_title) legal = c;
  }
  if (legal == nullptr) {
    ++failures;
  } else {
    gtk_widget_activate(legal);
    if (!pump([] { return true; }, 800) || !save(GTK_WIDGET(about), out / "about-legal.png")) {
      ++failures;
    }
  }
  gtk_window_destroy(GTK_WINDOW(about));

  AdwPreferencesWindow* prefs = zv::preferences::show_preferences(win);
  if (!pump([&] { return mapped(GTK_WIDGET(prefs)); }) ||
      !save(GTK_WIDGET(prefs), out / "preferences.png")) {
    ++failures;
  }
  gtk_window_destroy(GTK_WINDOW(prefs));

  if (!annotate_picture(w, out)) ++failures;
  if (!form_picture(w, out)) ++failures;
  if (!attachments_picture(w, sample_bytes, out)) ++failures;

  answer_choosers();
  char* work = g_dir_make_tmp("zv-screenshots-XXXXXX", nullptr);
  if (work == nullptr || !image_convert_picture(g, work, out)) ++failures;
  if (work == nullptr || !cert_sign_picture(g, sample, work, out)) ++failures;
  if (work == nullptr || !batch_picture(g, sample, work, out)) ++failures;
  if (work == nullptr || !watched_picture(g, work, out)) ++failures;
  if (work == nullptr || !tools_geometry_picture(w, sample, work, out)) ++failures;
  if (!inspection_picture(w, sample_bytes, out)) ++failures;
  // The stamping, signature and password pages.
  if (work == nullptr || !stamp_pictures(w, work, out)) ++failures;
  if (work != nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    g_free(work);
  }
  std::fflush(stdout);
  // Like the program itself, end without tearing the toolkit down under the
  // engine thread.
  std::_Exit(failures == 0 ? 0 : 1);
}
