// Saves pictures of the real windows: the home page (and the whole of it,
// printing the tool titles its width cuts), a document, the about window and
// the preferences, rendered by each window's own renderer.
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
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zvapp/document/annotations.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/form_edit.h"
#include "zvapp/document/rail.h"
#include "zvapp/document/reload.h"
#include "zvapp/document/search.h"
#include "zvapp/document/text.h"
#include "zvapp/home/home.h"
#include "zvapp/main/about.h"
#include "zvapp/main/app.h"
#include "zvapp/main/context.h"
#include "zvapp/preferences/preferences.h"
#include "zvapp/window/open.h"
#include "zvapp/window/registry.h"
#include "zvcore/annotate.h"
#include "zvcore/forms.h"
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
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget));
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
  GtkSnapshot* snapshot = gtk_snapshot_new();
  GdkPaintable* under = gtk_widget_paintable_new(win);
  gdk_paintable_snapshot(under, GDK_SNAPSHOT(snapshot), width, height);
  GdkPaintable* over = gtk_widget_paintable_new(popover);
  gtk_snapshot_save(snapshot);
  const graphene_point_t offset = GRAPHENE_POINT_INIT(x, y);
  gtk_snapshot_translate(snapshot, &offset);
  gdk_paintable_snapshot(over, GDK_SNAPSHOT(snapshot), gtk_widget_get_width(popover),
                         gtk_widget_get_height(popover));
  gtk_snapshot_restore(snapshot);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  bool ok = false;
  if (node != nullptr) {
    const graphene_rect_t area =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture =
        gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(win)), node, &area);
    ok = gdk_texture_save_to_png(texture, path.c_str());
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(under);
  g_object_unref(over);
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
  zv::main::context().seams.lists_accepted = [] { ++g_lists_accepted; };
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

  AdwAboutWindow* about = zv::main::show_about(GTK_APPLICATION(app));
  if (!pump([&] { return mapped(GTK_WIDGET(about)); }) ||
      !save(GTK_WIDGET(about), out / "about.png")) {
    ++failures;
  }
  // about-legal.png: the legal page, opened from its row.
  GtkWidget* legal = nullptr;
  const std::string legal_title = g_dgettext("libadwaita", "_Legal");
  std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      if (ADW_IS_ACTION_ROW(c) &&
          adw_preferences_row_get_title(ADW_PREFERENCES_ROW(c)) == legal_title) {
        legal = c;
      }
      find(c);
    }
  };
  find(GTK_WIDGET(about));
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
  std::fflush(stdout);
  // Like the program itself, end without tearing the toolkit down under the
  // engine thread.
  std::_Exit(failures == 0 ? 0 : 1);
}
