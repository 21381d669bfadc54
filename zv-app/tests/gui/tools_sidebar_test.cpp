// The tools sidebar of a real tab: the search over the real rows, rows that
// expand one at a time, the hide button, showing a tool, the page kit's
// button, status line and scope caption, and the tab's life with a page open.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "doc_tab.h"
#include "zvapp/document/rail.h"
#include "zvapp/tools_panel/kit.h"
#include "zvapp/tools_panel/sidebar.h"
#include "zvlogic/i18n.h"

namespace zv::testing {
namespace {

using Rows = std::vector<std::string>;

class ToolsSidebar : public DocTab {
 protected:
  tools_panel::ToolsPanel& panel() { return *view_->tools_panel; }
  GtkWidget* row(const std::string& id) {
    for (const auto& r : *panel().rows) {
      if (r.tool_id == id) return r.row;
    }
    return nullptr;
  }
  bool expanded(const std::string& id) {
    return adw_expander_row_get_expanded(ADW_EXPANDER_ROW(row(id))) != FALSE;
  }
  void expand(const std::string& id, bool on = true) {
    adw_expander_row_set_expanded(ADW_EXPANDER_ROW(row(id)), on ? TRUE : FALSE);
  }
  GtkWidget* holder(const std::string& id) { return tools_panel::find_tool_holder(row(id)); }
  GtkWidget* page(const std::string& id) { return gtk_widget_get_first_child(holder(id)); }

  // What the sidebar shows: per category its heading (when shown) and the
  // ids of its shown rows, then the two captions.
  struct Shown {
    std::vector<bool> headings;
    std::vector<Rows> lists;  // empty for a hidden list
    bool hint = false;
    bool no_results = false;
    bool operator==(const Shown&) const = default;
  };
  Shown shown() {
    Shown s;
    for (const auto& c : panel().categories) {
      s.headings.push_back(gtk_widget_get_visible(c.heading) != FALSE);
      Rows ids;
      if (gtk_widget_get_visible(c.list)) {
        for (GtkWidget* r = gtk_widget_get_first_child(c.list); r != nullptr;
             r = gtk_widget_get_next_sibling(r)) {
          if (gtk_widget_get_child_visible(r)) ids.emplace_back(gtk_widget_get_name(r));
        }
      }
      s.lists.push_back(ids);
    }
    s.hint = gtk_widget_get_visible(panel().hint) != FALSE;
    s.no_results = gtk_widget_get_visible(panel().no_results) != FALSE;
    return s;
  }
  // Types the text and waits for the sidebar to show what is expected (the
  // entry reports a search after a short pause).
  Shown search(const std::string& text, const Shown& expected) {
    gtk_editable_set_text(GTK_EDITABLE(panel().search_entry), text.c_str());
    pump_until([&] { return shown() == expected; });
    return shown();
  }
  static GtkWidget* first_with_class(GtkWidget* w, const char* css) {
    if (gtk_widget_has_css_class(w, css)) return w;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      if (GtkWidget* found = first_with_class(c, css)) return found;
    }
    return nullptr;
  }
  // The first label under a widget whose text is the one given.
  static GtkLabel* label_reading(GtkWidget* w, const std::string& text) {
    if (GTK_IS_LABEL(w) && text_of(gtk_label_get_text(GTK_LABEL(w))) == text) return GTK_LABEL(w);
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      if (GtkLabel* found = label_reading(c, text)) return found;
    }
    return nullptr;
  }
};

const Rows kOrganize = {"merge",     "split",    "split-by-size", "reorder",
                        "bookmarks", "compress", "n-up"};
const Rows kConvert = {"images-to-pdf", "pdf-to-images", "extract-text"};
const Rows kEdit = {"rotate",        "crop",      "page-numbers",
                    "header-footer", "watermark", "remove-annotations",
                    "scale-pages",   "overlay",   "sign"};
const Rows kSecure = {"protect", "unlock", "pdf-info", "sanitize", "flatten", "add-attachments"};

// The real search field over the real rows, with a French title (as the
// French catalog has it) and an English one with markup characters.
TEST_F(ToolsSidebar, SearchFiltersRowsHeadingsAndCaptions) {
  const i18n::Catalog french = i18n::parse_catalog(*i18n::catalog_text("fr"));
  i18n::set_text_for_tests("tool.header-footer.title",
                           std::string(*french.get("tool.header-footer.title")));
  i18n::set_text_for_tests("tool.merge.title", "R&D <b>");
  const ToolkitWarnings warnings;
  ASSERT_NE(open(simple_pdf(3)), nullptr);

  const Shown full{{true, true, true, true}, {kOrganize, kConvert, kEdit, kSecure}, true, false};
  EXPECT_EQ(shown(), full);
  struct Case {
    std::string typed;
    Shown expected;
  };
  const Case cases[] = {
      {"IMAGE",
       {{false, false, false, false},
        {{}, {"images-to-pdf", "pdf-to-images", "image-convert"}, {}, {}},
        false,
        false}},
      {"   ", full},
      {"zzz", {{false, false, false, false}, {{}, {}, {}, {}}, false, true}},
      {"TÊTE", {{false, false, false, false}, {{}, {}, {"header-footer"}, {}}, false, false}},
      {"tete", {{false, false, false, false}, {{}, {}, {"header-footer"}, {}}, false, false}},
      {"&", {{false, false, false, false}, {{"merge"}, {}, {}, {}}, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(search(c.typed, c.expected), c.expected) << c.typed;

  // The row's title is the text as written, not markup.
  for (const auto& r : *panel().rows) {
    EXPECT_FALSE(adw_preferences_row_get_use_markup(ADW_PREFERENCES_ROW(r.row))) << r.tool_id;
  }
  EXPECT_NE(label_reading(row("merge"), "R&D <b>"), nullptr);
  EXPECT_EQ(warnings.seen(), std::vector<std::string>{});

  // Escape in the field clears it.
  gtk_widget_grab_focus(panel().search_entry);
  settle();
  key("Escape");
  EXPECT_TRUE(pump_until([&] { return shown() == full; }));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(panel().search_entry)), "");
}

// One page at a time; hiding keeps it; showing a tool clears the search.
TEST_F(ToolsSidebar, RowsExpandOneAtATime) {
  ASSERT_NE(open(simple_pdf(3)), nullptr);
  expand("merge");
  ASSERT_NE(page("merge"), nullptr);
  GtkWidget* first = page("merge");
  g_object_ref(first);
  expand("crop");
  EXPECT_FALSE(expanded("merge"));
  EXPECT_EQ(page("merge"), nullptr);
  EXPECT_NE(page("crop"), nullptr);
  expand("merge");
  EXPECT_FALSE(expanded("crop"));
  EXPECT_EQ(page("crop"), nullptr);
  ASSERT_NE(page("merge"), nullptr);
  EXPECT_NE(page("merge"), first);  // built anew
  g_object_unref(first);

  // The hide button only lowers the toggle; the flap follows it.
  GtkWidget* hide = gtk_widget_get_last_child(gtk_widget_get_first_child(panel().root));
  ASSERT_TRUE(GTK_IS_BUTTON(hide));
  g_signal_emit_by_name(hide, "clicked");
  EXPECT_FALSE(active(view_->tools_toggle));
  EXPECT_FALSE(adw_flap_get_reveal_flap(ADW_FLAP(view_->split_view)));
  EXPECT_TRUE(expanded("merge"));

  gtk_editable_set_text(GTK_EDITABLE(panel().search_entry), "rot");
  document::show_tool(view_, "nope");
  EXPECT_TRUE(active(view_->tools_toggle));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(panel().search_entry)), "rot");
  EXPECT_TRUE(expanded("merge"));

  document::show_tool(view_, "crop");
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(panel().search_entry)), "");
  EXPECT_TRUE(expanded("crop"));
  EXPECT_FALSE(expanded("merge"));
  // The window need not be active: the row is its focus widget.
  GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(row("crop")));
  EXPECT_TRUE(focus != nullptr &&
              (focus == row("crop") || gtk_widget_is_ancestor(focus, row("crop"))))
      << (focus ? G_OBJECT_TYPE_NAME(focus) : "none");
}

// The panel is 28 % of the tab, between 280 and 320 pixels.
TEST_F(ToolsSidebar, WidthFollowsTheWindow) {
  ASSERT_NE(open(simple_pdf(1)), nullptr);
  for (const auto& [window, panel_width] : {std::pair{1000, 280}, std::pair{1400, 320}}) {
    gtk_window_set_default_size(GTK_WINDOW(win()->window), window, 800);
    EXPECT_TRUE(pump_until([&, w = panel_width] {
      return gtk_widget_get_width(panel().root) == w;
    })) << window
        << " " << gtk_widget_get_width(panel().root) << " " << gtk_widget_get_width(view_->root);
  }
}

// The kit on a page the test builds inside a real row.
TEST_F(ToolsSidebar, KitButtonStatusAndScope) {
  ASSERT_NE(open(simple_pdf(4)), nullptr);
  expand("reorder");
  GtkWidget* box = page("reorder");
  ASSERT_NE(box, nullptr);
  const tools_panel::ApplyButton b = tools_panel::apply_button("Do it", "Doing…");
  GtkWidget* status = tools_panel::status_line();
  GtkWidget* scope = tools_panel::scope_label(view_);
  gtk_box_append(GTK_BOX(box), scope);
  gtk_box_append(GTK_BOX(box), b.button());
  gtk_box_append(GTK_BOX(box), status);
  auto label = [&] { return text_of(gtk_label_get_text(b.label())); };
  auto sensitive = [&] { return gtk_widget_get_sensitive(b.button()) != FALSE; };

  EXPECT_EQ(label(), "Do it");
  EXPECT_TRUE(sensitive());
  tools_panel::set_busy(b, true);
  EXPECT_EQ(label(), "Doing…");
  EXPECT_FALSE(sensitive());
  EXPECT_TRUE(gtk_spinner_get_spinning(b.spinner()));
  tools_panel::set_apply_label(b, "Do it again");
  EXPECT_EQ(label(), "Doing…");
  bool allowed = false;
  b.set_can_apply([&] { return allowed; });
  EXPECT_FALSE(sensitive());
  tools_panel::set_busy(b, false);
  EXPECT_EQ(label(), "Do it again");
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(b.spinner())));
  EXPECT_FALSE(sensitive());  // the predicate says no
  allowed = true;
  tools_panel::refresh_apply_sensitivity(b);
  EXPECT_TRUE(sensitive());

  EXPECT_FALSE(gtk_widget_get_visible(status));
  tools_panel::set_status(status, "broken", false);
  EXPECT_TRUE(gtk_widget_get_visible(status));
  EXPECT_TRUE(gtk_widget_has_css_class(status, "zv-danger"));
  tools_panel::set_status(status, "fine", true);
  EXPECT_TRUE(gtk_widget_has_css_class(status, "zv-success"));
  EXPECT_FALSE(gtk_widget_has_css_class(status, "zv-danger"));
  tools_panel::set_status(status, "", true);
  EXPECT_FALSE(gtk_widget_get_visible(status));

  const std::pair<std::vector<std::uint32_t>, std::string> scopes[] = {
      {{}, "It will apply to all pages."},
      {{2}, "1 page selected"},
      {{0, 1, 3}, "3 pages selected"}};
  for (const auto& [pages, text] : scopes) {
    document::select_pages(*view_, pages);
    EXPECT_TRUE(pump_until([&, t = text] {
      return text_of(gtk_label_get_text(GTK_LABEL(scope))) == t;
    })) << text;
  }
  // Collapsing the row drops the caption's hook at the next selection change.
  const std::size_t hooks = view_->selection_hooks.size();
  g_object_ref(scope);
  expand("reorder", false);
  document::select_pages(*view_, {});
  EXPECT_TRUE(pump_until([&] { return view_->selection_hooks.size() < hooks; }));
  EXPECT_EQ(text_of(gtk_label_get_text(GTK_LABEL(scope))), "3 pages selected");
  g_object_unref(scope);
}

// A tab closed while a page is open takes its view with it.
// Where a widget lies in the sidebar's visible area: its top and bottom
// edge in the scrolled window's coordinates, and the area's height.
struct InView {
  double top = 0;
  double bottom = 0;
  double height = 0;
  bool inside() const { return top >= 0 && (bottom <= height || top < 1); }
};
InView in_view(GtkWidget* w) {
  GtkWidget* scroller = gtk_widget_get_ancestor(w, GTK_TYPE_SCROLLED_WINDOW);
  graphene_rect_t r;
  if (scroller == nullptr || !gtk_widget_compute_bounds(w, scroller, &r)) return {-1, -1, 0};
  return {r.origin.y, r.origin.y + r.size.height, double(gtk_widget_get_height(scroller))};
}

// A tool at the end of the list started on a 900-pixel-tall window: the
// sidebar scrolls so its row with the page is in view, header first; so
// does a run's status line when it speaks.
TEST_F(ToolsSidebar, AStartedToolAndItsStatusAreScrolledIntoView) {
  ASSERT_NE(open(simple_pdf(2)), nullptr);
  const std::string last = panel().rows->back().tool_id;
  document::show_tool(view_, last);
  EXPECT_TRUE(pump_until([&] {
    return gtk_widget_get_mapped(page(last)) && in_view(row(last)).inside();
  })) << in_view(row(last)).top
      << " " << in_view(row(last)).bottom << " / " << in_view(row(last)).height;

  // Back to the top, then a status line far below speaks.
  GtkWidget* scroller = gtk_widget_get_ancestor(row(last), GTK_TYPE_SCROLLED_WINDOW);
  gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller)), 0);
  GtkWidget* status = gtk_widget_get_last_child(page(last));
  ASSERT_TRUE(
      pump_until([&] { return !in_view(status).inside() || !gtk_widget_get_visible(status); }));
  tools_panel::set_status(status, "Done.", true);
  EXPECT_TRUE(
      pump_until([&] { return gtk_widget_get_mapped(status) && in_view(status).inside(); }));
}

// The wheel over a slider scrolls the sidebar on and leaves the slider's
// value as it was.
TEST_F(ToolsSidebar, TheWheelOverASliderScrollsTheSidebar) {
  ASSERT_NE(open(simple_pdf(1)), nullptr);
  document::show_tool(view_, "watermark");
  GtkWidget* scale = all_of(page("watermark"), GTK_TYPE_SCALE).front();
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(scale) && in_view(scale).inside(); }));
  settle();
  GtkAdjustment* sidebar = gtk_scrolled_window_get_vadjustment(
      GTK_SCROLLED_WINDOW(gtk_widget_get_ancestor(scale, GTK_TYPE_SCROLLED_WINDOW)));
  const double before = gtk_adjustment_get_value(sidebar);
  const double value = gtk_range_get_value(GTK_RANGE(scale));
  // Down while the sidebar can go down, else up.
  const bool down =
      before < gtk_adjustment_get_upper(sidebar) - gtk_adjustment_get_page_size(sidebar) - 1;
  ASSERT_TRUE(xdotool("mousemove " + at(centre_point(scale)) + " click " + (down ? "5" : "4")));
  EXPECT_TRUE(pump_until([&] { return gtk_adjustment_get_value(sidebar) != before; }));
  settle();
  EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(scale)), value);
}

// A page's success line goes when the document changes by other means
// (here undo); a failure line stays.
TEST_F(ToolsSidebar, ASuccessLineGoesWithTheNextLoad) {
  ASSERT_NE(open(simple_pdf(2)), nullptr);
  document::show_tool(view_, "rotate");
  GtkWidget* rotate = page("rotate");
  GtkWidget* apply = first_with_class(rotate, "zv-primary");
  GtkWidget* status = gtk_widget_get_last_child(rotate);
  const std::size_t entries = view_->history.entries.size();
  g_signal_emit_by_name(apply, "clicked");
  ASSERT_TRUE(pump_until([&] {
    return view_->history.entries.size() == entries + 1 && !view_->tool_running &&
           gtk_widget_get_visible(status);
  }));
  EXPECT_TRUE(gtk_widget_has_css_class(status, "zv-success"));
  const std::uint64_t generation = view_->edit_generation;
  g_action_group_activate_action(G_ACTION_GROUP(win()->window), "undo", nullptr);
  EXPECT_TRUE(
      pump_until([&] { return view_->edit_generation > generation && !view_->tool_running; }));
  EXPECT_FALSE(gtk_widget_get_visible(status));

  // A danger line is the page's own business: a load leaves it.
  tools_panel::set_status(status, "Refused.", false);
  g_action_group_activate_action(G_ACTION_GROUP(win()->window), "redo", nullptr);
  EXPECT_TRUE(
      pump_until([&] { return view_->edit_generation > generation + 1 && !view_->tool_running; }));
  EXPECT_TRUE(gtk_widget_get_visible(status));
}

TEST_F(ToolsSidebar, ClosingATabWithAPageOpenFreesTheView) {
  ASSERT_NE(open(simple_pdf(2)), nullptr);
  expand("rotate");
  ASSERT_NE(page("rotate"), nullptr);
  const std::weak_ptr<document::DocumentView> weak = view_;
  view_.reset();
  g_action_group_activate_action(G_ACTION_GROUP(win()->window), "close-tab", nullptr);
  EXPECT_TRUE(pump_until([&] { return weak.expired(); }));
}

// In Arabic the sidebar runs right to left.
TEST_F(ToolsSidebar, RightToLeft) {
  gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
  ASSERT_NE(open(simple_pdf(1)), nullptr);
  EXPECT_EQ(gtk_widget_get_direction(panel().root), GTK_TEXT_DIR_RTL);
  // The icon tile, the row's start, stands right of its title.
  GtkWidget* merge = row("merge");
  GtkWidget* title = GTK_WIDGET(label_reading(merge, std::string(i18n::tr("tool.merge.title"))));
  ASSERT_NE(title, nullptr);
  GtkWidget* tile = first_with_class(merge, "zv-tile-round");
  ASSERT_NE(tile, nullptr);
  graphene_point_t title_at{};
  graphene_point_t tile_at{};
  const graphene_point_t origin{};
  ASSERT_TRUE(gtk_widget_compute_point(title, merge, &origin, &title_at));
  ASSERT_TRUE(gtk_widget_compute_point(tile, merge, &origin, &tile_at));
  EXPECT_GT(tile_at.x, title_at.x);
  gtk_widget_set_default_direction(GTK_TEXT_DIR_LTR);
}

}  // namespace
}  // namespace zv::testing
