// The program in another interface language than the tests' English, with
// the toolkit's own texts in yet another (French): every text the program
// shows comes from its own catalog, in the language it chose. This
// executable runs once per language (ZV_TEST_LANGUAGE, see gui_main.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "tab_support.h"
#include "zvapp/document/read_aloud.h"
#include "zvapp/document/save.h"
#include "zvapp/home/home.h"
#include "zvapp/main/about.h"
#include "zvlogic/i18n.h"

namespace zv::testing {
namespace {

namespace fs = std::filesystem;
using document::ViewPtr;

// What each language writes, typed out here and not taken from the
// catalogs, so that a text the program builds by itself shows.
struct Expected {
  std::function<std::string(int)> percent;
  std::string page_layout;
  std::string copy;
  std::string no_text;
  std::string open_failed;
  std::string in_file_before;  // around a file name that leads a sentence
  std::string in_file_after;
  std::string not_found;
  std::string system_lead;
  std::string save_failed;  // for "out.pdf"
  std::vector<std::string> about;
};

const Expected& expected() {
  static const std::map<std::string, Expected> by_language = {
      {"de",
       {[](int n) { return std::to_string(n) + "\u00a0%"; },
        "Seitenlayout",
        "Kopieren",
        "Kein Text zum Vorlesen.",
        "Die PDF-Datei konnte nicht geöffnet werden.",
        "„\u2068",
        "\u2069“: ",
        "Die Datei oder der Ordner ist nicht vorhanden (vielleicht verschoben oder gelöscht).",
        "Systemmeldung: ",
        "„\u2068out.pdf\u2069“ konnte nicht gespeichert werden.",
        {"PDF-Renderer (auf Basis von poppler und cairo)", "© die Autoren von poppler und cairo",
         "© Das GTK-Team", "© Das GNOME-Projekt"}}},
      {"tr",
       {[](int n) { return "%" + std::to_string(n); },
        "Sayfa düzeni",
        "Kopyala",
        "Okunacak metin yok.",
        "PDF açılamadı.",
        "“\u2068",
        "\u2069”: ",
        "Dosya veya klasör yok (taşınmış ya da silinmiş olabilir).",
        "Sistem iletisi: ",
        "“\u2068out.pdf\u2069” kaydedilemedi.",
        {"PDF işleyici (poppler ve cairo tabanlı)", "© poppler ve cairo yazarları", "© GTK Ekibi",
         "© GNOME Projesi"}}},
  };
  return by_language.at(std::string(i18n::current_language()));
}

// The English texts of our catalog that read otherwise in the language in
// effect: none of them may show.
const std::set<std::string>& english_only() {
  static const std::set<std::string> texts = [] {
    std::set<std::string> out;
    const i18n::Catalog en = i18n::parse_catalog(*i18n::catalog_text("en"));
    const i18n::Catalog here = i18n::parse_catalog(*i18n::catalog_text(i18n::current_language()));
    for (const auto& [key, text] : en.entries()) {
      if (here.get(key) != text) out.emplace(text);
    }
    return out;
  }();
  return texts;
}

std::vector<std::string> label_texts(GtkWidget* root) {
  std::vector<GtkWidget*> labels;
  collect_widgets(root, GTK_TYPE_LABEL, labels);
  std::vector<std::string> out;
  for (GtkWidget* l : labels) out.emplace_back(text_of(gtk_label_get_text(GTK_LABEL(l))));
  return out;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Whether one of the texts holds the text (a legal section's copyright line
// shares its label with the licence).
bool holds(const std::vector<std::string>& texts, const std::string& text) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

void expect_no_english(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) EXPECT_FALSE(english_only().contains(t)) << t;
}

// The popover menu the widget holds once it shows.
GtkWidget* shown_popover_menu(GtkWidget* parent) {
  GtkWidget* found = nullptr;
  pump_until([&] {
    for (GtkWidget* c = gtk_widget_get_first_child(parent); c; c = gtk_widget_get_next_sibling(c)) {
      if (GTK_IS_POPOVER_MENU(c) && gtk_widget_get_mapped(c)) found = c;
    }
    return found != nullptr;
  });
  return found;
}

std::string body_of(AdwMessageDialog* dialog) {
  return text_of(adw_message_dialog_get_body(dialog));
}

class Language : public TabTest {};

TEST_F(Language, TheDocumentViewSpeaksTheProgramsLanguage) {
  const Expected& e = expected();
  // The toolkit speaks another language: the setting keeps them apart.
  std::string system_copy = g_dgettext("gtk40", "_Copy");
  std::erase(system_copy, '_');
  ASSERT_NE(system_copy, e.copy);

  ViewPtr v = open(simple_pdf(2));
  ASSERT_TRUE(v);
  g_action_group_activate_action(actions(), "zoom-to", g_variant_new_uint32(100));
  EXPECT_EQ(zoom_label(), e.percent(100));

  // The zoom menu as it opens.
  gtk_menu_button_popup(GTK_MENU_BUTTON(v->zoom_button));
  GtkWidget* zoom_menu = shown_popover_menu(v->zoom_button);
  ASSERT_NE(zoom_menu, nullptr);
  const std::vector<std::string> zoom_items = label_texts(zoom_menu);
  for (int percent : {50, 75, 100, 125, 150, 200, 400}) {
    EXPECT_TRUE(contains(zoom_items, e.percent(percent))) << percent;
  }
  expect_no_english(zoom_items);
  gtk_menu_button_popdown(GTK_MENU_BUTTON(v->zoom_button));

  // The view-mode button is named for what it chooses.
  std::vector<GtkWidget*> menu_buttons;
  collect_widgets(v->toolbar, GTK_TYPE_MENU_BUTTON, menu_buttons);
  std::vector<std::string> tooltips;
  for (GtkWidget* b : menu_buttons) tooltips.emplace_back(text_of(gtk_widget_get_tooltip_text(b)));
  EXPECT_TRUE(contains(tooltips, e.page_layout));

  // A right click on the page: Copy in the program's language, not the
  // toolkit's.
  pointer_over(v->canvas);
  ASSERT_TRUE(xdotool("click 3"));
  GtkWidget* context = shown_popover_menu(v->canvas);
  ASSERT_NE(context, nullptr);
  const std::vector<std::string> context_items = label_texts(context);
  EXPECT_TRUE(contains(context_items, e.copy));
  EXPECT_FALSE(contains(context_items, system_copy));
  gtk_popover_popdown(GTK_POPOVER(context));

  // A toast in it too: nothing to read in a text of blanks.
  const std::size_t before = toasts_shown().size();
  task::spawn(document::read_aloud_text(v, std::string(" \n ")));
  ASSERT_TRUE(pump_until([&] { return toasts_shown().size() > before; }));
  EXPECT_EQ(toasts_shown().back(), e.no_text);
}

TEST_F(Language, TheAboutWindowAndTheFailureAlerts) {
  const Expected& e = expected();
  AdwAboutWindow* about = main::show_about(GTK_APPLICATION(app_));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(about)); }));
  // Every page of it, the legal one included, is in the tree.
  const std::vector<std::string> about_labels = label_texts(GTK_WIDGET(about));
  for (const std::string& text : e.about) EXPECT_TRUE(holds(about_labels, text)) << text;
  expect_no_english(about_labels);
  const std::string version = text_of(adw_about_window_get_version(about));
  EXPECT_TRUE(version.starts_with("1.6.0")) << version;
  EXPECT_EQ(version.find("unknown"), std::string::npos) << version;
  gtk_window_destroy(GTK_WINDOW(about));
  settle();

  // A file that is not there: the alert says so in the program's language,
  // then what the system said, each in its own direction.
  const std::string system_lines =
      "\n" + e.system_lead + "\u2068" + std::system_category().message(ENOENT) + "\u2069";
  window::open_path(win(), dir_.path() / "missing.pdf");
  AdwMessageDialog* alert = wait_for_dialog();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(text_of(adw_message_dialog_get_heading(alert)), e.open_failed);
  EXPECT_EQ(body_of(alert),
            e.in_file_before + "missing.pdf" + e.in_file_after + e.not_found + system_lines);
  adw_message_dialog_response(alert, "ok");
  ASSERT_TRUE(pump_until([] { return showing_dialog() == nullptr; }));

  // Saving into a folder that is not there.
  ViewPtr v = open(simple_pdf(1));
  ASSERT_TRUE(v);
  set_save_path_chooser([this](ViewPtr, std::string) {
    return [](fs::path p) -> task::Task<std::optional<fs::path>> {
      co_return p;
    }(dir_.path() / "missing" / "out.pdf");
  });
  EXPECT_EQ(run_task(document::save_as(v)), false);
  alert = wait_for_dialog();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(text_of(adw_message_dialog_get_heading(alert)), e.save_failed);
  EXPECT_EQ(body_of(alert), e.not_found + system_lines);
  adw_message_dialog_response(alert, "ok");
  set_save_path_chooser({});
  ASSERT_TRUE(pump_until([] { return showing_dialog() == nullptr; }));
}

// The home page's tool tiles, once the window has become narrower than it
// was (it takes the width asked for, or its narrowest).
std::vector<GtkWidget*> tiles_at_width(const window::AppWindow& w, int width) {
  GtkWidget* window = GTK_WIDGET(w->window);
  const int before = gtk_widget_get_width(window);
  gtk_window_set_default_size(GTK_WINDOW(window), width, 700);
  std::vector<GtkWidget*> tiles;
  const bool laid_out = pump_until([&] {
    tiles.clear();
    std::vector<GtkWidget*> buttons;
    collect_widgets(GTK_WIDGET(w->home_box), GTK_TYPE_BUTTON, buttons);
    for (GtkWidget* b : buttons) {
      const char* action = gtk_actionable_get_action_name(GTK_ACTIONABLE(b));
      if (action != nullptr && std::string_view(action) == "win.start-tool") tiles.push_back(b);
    }
    return tiles.size() == 26 && gtk_widget_get_width(window) < before;
  });
  EXPECT_TRUE(laid_out) << width;
  settle();
  return tiles;
}

GtkLabel* tile_label(GtkWidget* tile, int index) {
  GtkWidget* child = gtk_widget_get_first_child(gtk_button_get_child(GTK_BUTTON(tile)));
  for (int i = 0; i < index; ++i) child = gtk_widget_get_next_sibling(child);
  return GTK_LABEL(child);
}

// Where the window is too narrow for a tool's title, the title is cut; each
// cut one shows whole in its tile's tooltip, above the subtitle, and an
// uncut one's tooltip is the subtitle alone.
TEST_F(Language, ACutToolTitleShowsWholeInItsTooltip) {
  int cut = 0;
  // Narrower and narrower until the tiles cut titles: the width at which
  // they do depends on the language's words.
  for (int width = 700; width >= 420 && cut == 0; width -= 40) {
    for (GtkWidget* tile : tiles_at_width(win(), width)) {
      const std::string whole = text_of(gtk_label_get_text(tile_label(tile, 1)));
      const std::string sub = text_of(gtk_label_get_text(tile_label(tile, 2)));
      expect_no_english({whole, sub});
      EXPECT_TRUE(gtk_widget_get_has_tooltip(tile)) << whole;
      if (pango_layout_is_ellipsized(gtk_label_get_layout(tile_label(tile, 1)))) {
        ++cut;
        EXPECT_EQ(home::tool_tile_tooltip(tile), whole + "\n" + sub) << width;
      } else {
        EXPECT_EQ(home::tool_tile_tooltip(tile), sub) << whole << " at " << width;
      }
    }
  }
  EXPECT_GT(cut, 0) << "no width cut a title";
}

// At the window's size on first start, every tool's title shows whole on
// its tile, in every language: a title is shortened in its catalog rather
// than cut.
TEST_F(Language, AtTheFirstSizeNoToolTitleIsCut) {
  GtkWidget* window = GTK_WIDGET(win()->window);
  std::vector<GtkWidget*> tiles;
  ASSERT_TRUE(pump_until([&] {
    tiles.clear();
    std::vector<GtkWidget*> buttons;
    collect_widgets(GTK_WIDGET(win()->home_box), GTK_TYPE_BUTTON, buttons);
    for (GtkWidget* b : buttons) {
      const char* action = gtk_actionable_get_action_name(GTK_ACTIONABLE(b));
      if (action != nullptr && std::string_view(action) == "win.start-tool") tiles.push_back(b);
    }
    return tiles.size() == 26 && gtk_widget_get_mapped(window) &&
           gtk_widget_get_width(tiles.back()) > 0;
  }));
  settle();
  for (GtkWidget* tile : tiles) {
    EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(tile_label(tile, 1))))
        << text_of(gtk_label_get_text(tile_label(tile, 1)));
  }
}
}  // namespace
}  // namespace zv::testing
