// Saves pictures of the real windows: the home page, a document, the about
// window and the preferences, rendered by each window's own renderer.
//   zv-screenshots sample.pdf output-folder [language [dark]]
// make screenshots uses English and the light style; the optional arguments
// are for looking at other languages and the dark style.
#include <adwaita.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "zvapp/document/canvas.h"
#include "zvapp/document/search.h"
#include "zvapp/main/about.h"
#include "zvapp/main/app.h"
#include "zvapp/preferences/preferences.h"
#include "zvapp/window/open.h"
#include "zvapp/window/registry.h"
#include "zvcore/pdfium/library.h"
#include "zvlogic/i18n.h"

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

bool save(GtkWidget* widget, const std::filesystem::path& path) {
  const int width = gtk_widget_get_width(widget);
  const int height = gtk_widget_get_height(widget);
  if (width <= 0 || height <= 0) return false;
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  bool ok = false;
  if (node != nullptr) {
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(widget));
    const graphene_rect_t area =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &area);
    ok = gdk_texture_save_to_png(texture, path.c_str());
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
  std::printf("%s %s (%dx%d%s)\n", ok ? "wrote" : "FAILED", path.c_str(), width, height,
              node == nullptr ? ", nothing drawn" : "");
  return ok;
}

bool mapped(GtkWidget* w) {
  return gtk_widget_get_mapped(w) && gtk_widget_get_width(w) > 0;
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
  // A frame still being drawn can come out empty; one more try after it.
  return shown && (save(win, out / "document.png") ||
                   (pump([] { return true; }, 500) && save(win, out / "document.png")));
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fputs("usage: zv-screenshots sample.pdf output-folder [language [dark]]\n", stderr);
    return 2;
  }
  const std::filesystem::path sample = std::filesystem::absolute(argv[1]);
  const std::filesystem::path out = argv[2];
  std::filesystem::create_directories(out);
  zv::i18n::init_language(argc > 3 ? argv[3] : "en");
  const bool dark = argc > 4 && std::string(argv[4]) == "dark";
  zv::engine::pdfium_library_path();
  adw_init();
  adw_style_manager_set_color_scheme(
      adw_style_manager_get_default(),
      dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);

  AdwApplication* app = zv::main::new_application();
  GApplication* g = G_APPLICATION(app);
  if (!g_application_register(g, nullptr, nullptr)) return 1;
  g_application_activate(g);
  auto windows = zv::window::all_windows();
  if (windows.empty()) return 1;
  zv::window::AppWindow w = windows.front();
  GtkWidget* win = GTK_WIDGET(w->window);
  int failures = 0;

  if (!pump([&] { return mapped(win); }) || !save(win, out / "home.png")) ++failures;

  if (!document_picture(w, sample, out)) ++failures;

  if (!save_search(w, out / "search.png")) ++failures;

  AdwAboutWindow* about = zv::main::show_about(GTK_APPLICATION(app));
  if (!pump([&] { return mapped(GTK_WIDGET(about)); }) ||
      !save(GTK_WIDGET(about), out / "about.png")) {
    ++failures;
  }
  gtk_window_destroy(GTK_WINDOW(about));

  AdwPreferencesWindow* prefs = zv::preferences::show_preferences(win);
  if (!pump([&] { return mapped(GTK_WIDGET(prefs)); }) ||
      !save(GTK_WIDGET(prefs), out / "preferences.png")) {
    ++failures;
  }
  gtk_window_destroy(GTK_WINDOW(prefs));
  std::fflush(stdout);
  // Like the program itself, end without tearing the toolkit down under the
  // engine thread.
  std::_Exit(failures == 0 ? 0 : 1);
}
