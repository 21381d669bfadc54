// The thumbnail rail, the outline and the page operations of a tab, driven
// through the real window: thumbnails rendered as rows bind, the selection
// and the canvas, moving by actions and by drag and drop, deleting after the
// question, extracting into a new file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "gui_support.h"
#include "screen_input.h"
#include "seam_log.h"
#include "tab_support.h"
#include "zvapp/document/canvas.h"
#include "zvapp/document/pages.h"
#include "zvapp/document/rail.h"
#include "zvapp/document/save.h"
#include "zvapp/document/text.h"
#include "zvapp/main/app.h"
#include "zvapp/ui/widgets.h"
#include "zvapp/window/open.h"
#include "zvapp/window/registry.h"
#include "zvapp/window/window.h"
#include "zvcore/pdfium/library.h"
#include "zvcore/tools/protect.h"
#include "zvlogic/history.h"
#include "zvlogic/i18n.h"
#include "zvlogic/view/pages.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

namespace zv::document {
namespace {

namespace fs = std::filesystem;
using namespace zv::testing;

// Pages told apart by their widths: page i is 200 + i points wide.
Bytes numbered_pdf(int pages, double height = 300, double width = 200) {
  zv::testing::PdfBuilder b;
  for (int i = 0; i < pages; ++i) {
    b.page(zv::testing::PageShape().media(zv::testing::Box{0, 0, width + i, height}));
  }
  return b.build();
}

// The old page each position of the shown document holds.
std::vector<std::uint32_t> page_order(const DocumentView& v) {
  std::vector<std::uint32_t> out;
  for (const auto& size : v.opened.page_sizes) {
    out.push_back(static_cast<std::uint32_t>(size.width + 0.5f) - 200);
  }
  return out;
}

std::vector<std::uint32_t> identity(std::uint32_t n) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < n; ++i) out.push_back(i);
  return out;
}

// Real input under the test's X server; the main loop runs meanwhile.
void live_input(const std::string& args) {
  EXPECT_TRUE(live_xdotool(args)) << args;
}

// The rail's row showing a page, if one is bound.
GtkWidget* rail_row(const DocumentView& v, std::uint32_t page) {
  for (GtkWidget* row = gtk_widget_get_first_child(v.rail_view); row;
       row = gtk_widget_get_next_sibling(row)) {
    GtkLabel* label = ui::first_label(row);
    if (label && gtk_widget_get_mapped(row) &&
        text_of(gtk_label_get_text(label)) == std::to_string(page + 1)) {
      return row;
    }
  }
  return nullptr;
}

// The row showing a page stands at its place with its full height. A load
// rebinds the rail's rows, and until a frame has laid them out they stand
// at the rail's origin with no size.
bool row_laid_out(const DocumentView& v, std::uint32_t page) {
  GtkWidget* row = rail_row(v, page);
  if (!row || gtk_widget_get_width(v.rail_view) < 100) return false;
  int w = 0, h = 0;
  gtk_widget_get_size_request(gtk_widget_get_first_child(gtk_widget_get_first_child(row)), &w, &h);
  return gtk_widget_get_height(row) > h;
}

std::pair<int, int> row_centre(const DocumentView& v, std::uint32_t page) {
  GtkWidget* row = rail_row(v, page);
  EXPECT_NE(row, nullptr) << page;
  if (!row) return {0, 0};
  return zv::testing::centre_point(row);
}

void click_row(const DocumentView& v, std::uint32_t page, const std::string& modifier = "") {
  const auto [x, y] = row_centre(v, page);
  const std::string down = modifier.empty() ? "" : "keydown " + modifier + " ";
  const std::string up = modifier.empty() ? "" : " keyup " + modifier;
  live_input("mousemove " + std::to_string(x) + " " + std::to_string(y) + " " + down + "click 1" +
             up);
}

bool toasted(const std::string& text) {
  const auto& shown = zv::testing::toasts_shown();
  return std::find(shown.begin(), shown.end(), text) != shown.end();
}

class Rail : public zv::testing::WindowTest {
 protected:
  void TearDown() override {
    zv::testing::set_save_path_chooser({});
    while (AdwMessageDialog* d = showing_dialog()) gtk_window_destroy(GTK_WINDOW(d));
    WindowTest::TearDown();
  }

  // Opens a file in a tab and waits until its rail has settled.
  ViewPtr open(const Bytes& bytes, const std::string& name = "doc.pdf") {
    window::open_path(win(), write_pdf(name, bytes));
    return shown(name);
  }
  ViewPtr shown(const std::string& name) {
    ViewPtr view;
    pump_until([&] {
      view = window::selected_view(win());
      return view && view->display_name == name;
    });
    if (!view) return view;
    wait_thumbnails(*view);
    pump_until([&] { return row_laid_out(*view, 0); });
    settle();
    return view;
  }
  static bool wait_thumbnails(const DocumentView& v) {
    return pump_until([&] { return v.thumbnail_jobs.empty() && !v.thumbnails.empty(); });
  }
  static bool wait_order(const DocumentView& v, const std::vector<std::uint32_t>& order) {
    return pump_until([&] { return page_order(v) == order; });
  }
  void undo() { g_action_group_activate_action(G_ACTION_GROUP(win()->window), "undo", nullptr); }

  // The save dialog answers with this path and remembers what it suggested.
  void answer_save_dialog(fs::path path) {
    zv::testing::set_save_path_chooser([this, path](ViewPtr, std::string name) {
      suggested_.push_back(name);
      return [](fs::path p) -> task::Task<std::optional<fs::path>> { co_return p; }(path);
    });
  }
  ViewPtr open_protected(const Bytes& plain) {
    auto locked = protect::protect(plain, SecretString("pw"), std::nullopt);
    EXPECT_TRUE(locked.has_value());
    if (!locked) return nullptr;
    window::open_path(win(), write_pdf("locked.pdf", *locked));
    AdwMessageDialog* d = wait_for_dialog();
    EXPECT_NE(d, nullptr);
    if (!d) return nullptr;
    gtk_editable_set_text(GTK_EDITABLE(adw_message_dialog_get_extra_child(d)), "pw");
    adw_message_dialog_response(d, "open");
    pump_until([d] { return showing_dialog() != d; });
    return shown("locked.pdf");
  }
  // Answers the next message dialog other than `not_this`.
  static void answer_next(const char* response, AdwMessageDialog* not_this = nullptr) {
    AdwMessageDialog* d = nullptr;
    ASSERT_TRUE(pump_until([&] { return (d = showing_dialog()) != nullptr && d != not_this; }));
    adw_message_dialog_response(d, response);
  }

  std::vector<std::string> suggested_;
};

TEST_F(Rail, RowsRenderWhenBoundAndUnbindingCancels) {
  const std::uint32_t n = 600;
  ViewPtr view = open(numbered_pdf(static_cast<int>(n)));
  ASSERT_TRUE(view);
  DocumentView& v = *view;
  ASSERT_EQ(g_list_model_get_n_items(G_LIST_MODEL(v.rail_model)), n);
  // Only bound rows asked: the first ones, not the whole document.
  ASSERT_TRUE(v.thumbnails.contains(0));
  EXPECT_LT(v.thumbnails.size(), n);
  GdkTexture* first = v.thumbnails.at(0).get();
  EXPECT_EQ(gdk_texture_get_width(first), 112);
  EXPECT_EQ(gdk_texture_get_height(first), 168);  // 300 × 112 ÷ 200
  GtkWidget* row = rail_row(v, 0);
  ASSERT_NE(row, nullptr);
  GtkWidget* picture = gtk_widget_get_first_child(gtk_widget_get_first_child(row));
  ASSERT_TRUE(GTK_IS_PICTURE(picture));
  EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(picture)), GDK_PAINTABLE(first));
  int w = 0, h = 0;
  gtk_widget_get_size_request(picture, &w, &h);
  EXPECT_EQ(h, 168);
  const std::size_t first_batch = v.thumbnails.size();

  // With the engine held, the middle rows ask and wait; leaving them
  // cancels their renders, and nothing of them arrives later.
  GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(v.rail_view));
  ASSERT_NE(scroll, nullptr);
  EngineGate gate(v.engine);
  const double end = gtk_adjustment_get_upper(scroll) - gtk_adjustment_get_page_size(scroll);
  gtk_adjustment_set_value(scroll, end / 2);
  ASSERT_TRUE(pump_until([&] { return v.thumbnail_jobs.contains(n / 2); }));
  std::vector<std::pair<std::uint32_t, engine::CancelFlag>> middle;
  for (const auto& [page, job] : v.thumbnail_jobs) middle.emplace_back(page, job.cancel);
  gtk_adjustment_set_value(scroll, end);
  ASSERT_TRUE(pump_until([&] { return v.thumbnail_jobs.contains(n - 1); }));
  EXPECT_FALSE(v.thumbnail_jobs.contains(n / 2));
  EXPECT_TRUE(middle.front().second.is_cancelled());
  gate.release();
  ASSERT_TRUE(wait_thumbnails(v));
  EXPECT_TRUE(v.thumbnails.contains(n - 1));
  EXPECT_FALSE(v.thumbnails.contains(n / 2));
  EXPECT_GT(v.thumbnails.size(), first_batch);
  EXPECT_GT(thumbnail_cache_bytes(v), 0u);

  // Scrolling back shows the kept image without asking again.
  gtk_adjustment_set_value(scroll, 0);
  settle();
  EXPECT_FALSE(v.thumbnail_jobs.contains(0));
}

TEST_F(Rail, APageInFlightGoesToTheRowBoundLast) {
  ViewPtr view = open(numbered_pdf(3, 60));
  ASSERT_TRUE(view);
  DocumentView& v = *view;
  std::vector<GtkPicture*> first_rows, second_rows;
  GtkWidget* window = gtk_window_new();
  {
    // A load with the engine held: every row asks again and waits.
    EngineGate gate(v.engine);
    after_load(view);
    ASSERT_TRUE(pump_until([&] { return v.thumbnail_jobs.size() == 3; }));
    for (std::uint32_t p = 0; p < 3; ++p)
      first_rows.push_back(v.thumbnail_jobs.at(p).picture.get());
    // A second list over the same rows binds the same pages meanwhile.
    GtkListItemFactory* factory = gtk_list_view_get_factory(GTK_LIST_VIEW(v.rail_view));
    GtkWidget* other = gtk_list_view_new(GTK_SELECTION_MODEL(g_object_ref(v.rail_selection)),
                                         GTK_LIST_ITEM_FACTORY(g_object_ref(factory)));
    gtk_window_set_child(GTK_WINDOW(window), other);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(pump_until([&] {
      for (std::uint32_t p = 0; p < 3; ++p) {
        if (v.thumbnail_jobs.at(p).picture.get() == first_rows[p]) return false;
      }
      return true;
    }));
    // Still one render a page, now waited for by the second list's rows.
    EXPECT_EQ(v.thumbnail_jobs.size(), 3u);
    for (std::uint32_t p = 0; p < 3; ++p) {
      second_rows.push_back(v.thumbnail_jobs.at(p).picture.get());
      EXPECT_EQ(gtk_widget_get_ancestor(GTK_WIDGET(second_rows[p]), GTK_TYPE_LIST_VIEW), other);
    }
  }
  ASSERT_TRUE(wait_thumbnails(v));
  for (std::uint32_t p = 0; p < 3; ++p) {
    EXPECT_EQ(gtk_picture_get_paintable(second_rows[p]), GDK_PAINTABLE(v.thumbnails.at(p).get()))
        << p;
    EXPECT_EQ(gtk_picture_get_paintable(first_rows[p]), nullptr) << p;
  }
  gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(Rail, TallPagesAreHeldTo448Pixels) {
  ViewPtr view = open(numbered_pdf(2, 14400));
  ASSERT_TRUE(view);
  GdkTexture* t = view->thumbnails.at(0).get();
  EXPECT_LE(gdk_texture_get_height(t), 448);
  EXPECT_GE(gdk_texture_get_height(t), 447);
  GtkWidget* row = rail_row(*view, 0);
  ASSERT_NE(row, nullptr);
  int w = 0, h = 0;
  gtk_widget_get_size_request(gtk_widget_get_first_child(gtk_widget_get_first_child(row)), &w, &h);
  EXPECT_EQ(h, 448);
}

TEST_F(Rail, OneSelectedPageScrollsTheCanvas) {
  // Wide pages: short rows, all on the screen, and a canvas that scrolls.
  ViewPtr view = open(numbered_pdf(10, 300, 1000));
  ASSERT_TRUE(view);
  close_tools_sidebar(view);
  DocumentView& v = *view;
  int hooks = 0;
  add_selection_hook(v, [&] { return ++hooks, true; });

  click_row(v, 3);
  ASSERT_TRUE(pump_until([&] { return selected_pages(v) == std::vector<std::uint32_t>{3}; }));
  EXPECT_EQ(canvas::page_in_view(v.canvas), 3u);
  EXPECT_EQ(hooks, 1);
  // A second page with Control: the canvas stays, the hooks run again.
  click_row(v, 1, "ctrl");
  ASSERT_TRUE(pump_until([&] { return selected_pages(v).size() == 2; }));
  EXPECT_EQ(selected_pages(v), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(canvas::page_in_view(v.canvas), 3u);
  EXPECT_EQ(hooks, 2);
}

TEST_F(Rail, ContextMenuActsOnTheClickedPage) {
  ViewPtr view = open(numbered_pdf(6, 60));
  ASSERT_TRUE(view);
  DocumentView& v = *view;
  ASSERT_NE(v.rail_menu, nullptr);
  const auto right_click = [&](std::uint32_t page) {
    const auto [x, y] = row_centre(v, page);
    live_input("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3");
    EXPECT_TRUE(pump_until([&] { return gtk_widget_get_visible(v.rail_menu); }));
    // Closed from here, not by a tapped Escape: under load GTK can take the
    // tap's release after the popup is gone and leave the X grab on it, and
    // the next press then goes to the hidden popup.
    gtk_popover_popdown(GTK_POPOVER(v.rail_menu));
    gdk_display_sync(gdk_display_get_default());
    EXPECT_FALSE(gtk_widget_get_visible(v.rail_menu));
    // The menu took the press's release: no row keeps its pressed look.
    for (GtkWidget* row = gtk_widget_get_first_child(v.rail_view); row;
         row = gtk_widget_get_next_sibling(row)) {
      EXPECT_FALSE(gtk_widget_get_state_flags(row) & GTK_STATE_FLAG_ACTIVE) << page;
    }
  };
  // A selected page keeps the whole selection; another page is chosen alone.
  select_pages(v, std::vector<std::uint32_t>{1, 2});
  right_click(2);
  EXPECT_EQ(selected_pages(v), (std::vector<std::uint32_t>{1, 2}));
  right_click(4);
  EXPECT_EQ(selected_pages(v), std::vector<std::uint32_t>{4});
}

TEST_F(Rail, AReloadShowsTheNewPagesInTheRowsItKeeps) {
  // Page 0 tall, the others wide: after the move every row's picture has
  // the size and the thumbnail of the page now at its place, none of the old.
  zv::testing::PdfBuilder b;
  b.page(zv::testing::PageShape().media(zv::testing::Box{0, 0, 200, 400}));
  for (int i = 1; i < 4; ++i) {
    b.page(zv::testing::PageShape().media(zv::testing::Box{0, 0, 400.0 + i, 200}));
  }
  ViewPtr view = open(b.build());
  ASSERT_TRUE(view);
  DocumentView& v = *view;
  const auto rows_show_their_pages = [&] {
    if (!v.thumbnail_jobs.empty()) return false;
    for (std::uint32_t page = 0; page < v.opened.page_count; ++page) {
      GtkWidget* row = rail_row(v, page);
      if (row == nullptr) return false;
      GtkWidget* picture = gtk_widget_get_first_child(gtk_widget_get_first_child(row));
      int w = 0, h = 0;
      gtk_widget_get_size_request(picture, &w, &h);
      auto thumb = v.thumbnails.find(page);
      if (h != thumbnail_height_request(v.opened.page_sizes[page]) || thumb == v.thumbnails.end() ||
          gtk_picture_get_paintable(GTK_PICTURE(picture)) != GDK_PAINTABLE(thumb->second.get())) {
        return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(pump_until(rows_show_their_pages));
  select_pages(v, std::vector<std::uint32_t>{0});
  move_selected_pages(view, MoveDirection::End);
  ASSERT_TRUE(pump_until([&] { return v.opened.page_sizes[3].height == 400.f; }));
  EXPECT_TRUE(pump_until(rows_show_their_pages));
  EXPECT_EQ(selected_pages(v), std::vector<std::uint32_t>{3});
  // Undo's reload leaves nothing selected, as a reload does.
  undo();
  ASSERT_TRUE(pump_until([&] { return v.opened.page_sizes[0].height == 400.f; }));
  EXPECT_TRUE(pump_until(rows_show_their_pages));
  EXPECT_TRUE(selected_pages(v).empty());
  // Fewer pages, then as many again: the rows kept show the pages now at
  // their place, the selection emptied.
  select_pages(v, std::vector<std::uint32_t>{0});
  delete_selected_pages(view);
  answer_next("delete");
  ASSERT_TRUE(pump_until([&] { return v.opened.page_count == 3; }));
  EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(v.rail_model)), 3u);
  EXPECT_TRUE(pump_until(rows_show_their_pages));
  EXPECT_TRUE(selected_pages(v).empty());
  select_pages(v, std::vector<std::uint32_t>{1});
  undo();
  ASSERT_TRUE(pump_until([&] { return v.opened.page_count == 4; }));
  EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(v.rail_model)), 4u);
  EXPECT_TRUE(pump_until(rows_show_their_pages));
  EXPECT_TRUE(selected_pages(v).empty());
}

TEST_F(Rail, MovesFollowTheExamples) {
  ViewPtr view = open(numbered_pdf(10));
  ASSERT_TRUE(view);
  DocumentView& v = *view;
  struct Case {
    std::vector<std::uint32_t> selected;
    MoveDirection direction;
    std::uint32_t target;
    std::vector<std::uint32_t> order;
  };
  const Case cases[] = {
      {{2, 3}, MoveDirection::Up, 0, {0, 2, 3, 1, 4, 5, 6, 7, 8, 9}},
      {{2, 3}, MoveDirection::Down, 0, {0, 1, 4, 2, 3, 5, 6, 7, 8, 9}},
      {{2, 3}, MoveDirection::Start, 0, {2, 3, 0, 1, 4, 5, 6, 7, 8, 9}},
      {{2, 3}, MoveDirection::End, 0, {0, 1, 4, 5, 6, 7, 8, 9, 2, 3}},
      {{2, 3}, MoveDirection::ToTarget, 7, {0, 1, 4, 5, 6, 2, 3, 7, 8, 9}},
      {{1, 5}, MoveDirection::Up, 0, {1, 5, 0, 2, 3, 4, 6, 7, 8, 9}},
  };
  const char* actions[] = {"move-up", "move-down", "move-start", "move-end"};
  for (const Case& c : cases) {
    select_pages(v, c.selected);
    const auto d = static_cast<std::uint32_t>(c.direction);
    if (d < 4) {
      gtk_widget_activate_action(v.root, (std::string("doc.") + actions[d]).c_str(), nullptr);
    } else {
      move_selected_pages(view, c.direction, c.target);
    }
    ASSERT_TRUE(wait_order(v, c.order)) << d;
    // The moved pages stay selected where they went.
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < c.order.size(); ++i) {
      for (std::uint32_t s : c.selected) {
        if (c.order[i] == s) expected.push_back(i);
      }
    }
    EXPECT_EQ(selected_pages(v), expected) << d;
    undo();
    ASSERT_TRUE(wait_order(v, identity(10))) << d;
  }
  // Moves that change nothing leave the document alone.
  const std::size_t entries = v.history.entries.size();
  select_pages(v, std::vector<std::uint32_t>{0});
  move_selected_pages(view, MoveDirection::Up);
  move_selected_pages(view, MoveDirection::ToTarget, 1);
  settle();
  EXPECT_EQ(v.history.entries.size(), entries);
}

// The first controller of a type on a widget.
template <class T>
T* controller_of(GtkWidget* widget, GType type) {
  GListModel* controllers = gtk_widget_observe_controllers(widget);
  T* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) found = reinterpret_cast<T*>(c);
    g_object_unref(c);  // the widget keeps it
  }
  g_object_unref(controllers);
  return found;
}

// Where a drag is over a widget, as the widget's own drop handling saw it,
// whether or not a drop target there takes it.
class DragWatch {
 public:
  explicit DragWatch(GtkWidget* widget) : widget_(widget) {
    GtkEventController* motion = gtk_drop_controller_motion_new();
    g_signal_connect(motion, "motion",
                     G_CALLBACK(+[](GtkDropControllerMotion*, double x, double y, gpointer self) {
                       static_cast<DragWatch*>(self)->at_ = std::make_pair(x, y);
                     }),
                     this);
    gtk_widget_add_controller(widget, motion);
    controller_ = motion;
  }
  ~DragWatch() { gtk_widget_remove_controller(widget_, controller_); }
  DragWatch(const DragWatch&) = delete;
  DragWatch& operator=(const DragWatch&) = delete;

  // The drag's last position lies on the row.
  bool over(GtkWidget* row) const {
    if (!at_ || row == nullptr) return false;
    graphene_point_t in =
        GRAPHENE_POINT_INIT(static_cast<float>(at_->first), static_cast<float>(at_->second));
    graphene_point_t out;
    return gtk_widget_compute_point(widget_, row, &in, &out) && out.x >= 0 && out.y >= 0 &&
           out.x < gtk_widget_get_width(row) && out.y < gtk_widget_get_height(row);
  }

 private:
  GtkWidget* widget_;
  GtkEventController* controller_;
  std::optional<std::pair<double, double>> at_;
};

TEST_F(Rail, DraggingMovesOnlyFromThisRail) {
  // Short pages, so every row is on the screen.
  ViewPtr view = open(numbered_pdf(10, 60));
  ASSERT_TRUE(view);
  DocumentView& v = *view;
  click_row(v, 2);
  ASSERT_TRUE(pump_until([&] { return selected_pages(v) == std::vector<std::uint32_t>{2}; }));
  const DragWatch watch(v.rail_view);
  GtkDropTarget* target = controller_of<GtkDropTarget>(v.rail_view, GTK_TYPE_DROP_TARGET);
  ASSERT_NE(target, nullptr);
  // A drag from a point onto a row, each step waited for: the drag has
  // begun, then it is over the row with the rail's target holding it or
  // not (and, when it does, the source knowing so), then it has ended.
  // The target row's centre is taken once the rows down to it are laid
  // out: after a move the rail's rows are rebound, and a centre taken before
  // the next frame is the rail's origin.
  auto drag = [&](GtkDragSource* source, std::pair<int, int> from, std::uint32_t onto, bool taken) {
    ASSERT_TRUE(pump_until([&] {
      for (std::uint32_t page = 0; page <= onto; ++page) {
        if (!row_laid_out(v, page)) return false;
      }
      return true;
    }));
    const std::pair<int, int> to = row_centre(v, onto);
    live_input("mousemove " + std::to_string(from.first) + " " + std::to_string(from.second) +
               " mousedown 1 mousemove_relative 0 6 mousemove_relative 0 6");
    ASSERT_TRUE(pump_until([&] { return gtk_drag_source_get_drag(source) != nullptr; }));
    live_input("mousemove " + std::to_string(to.first) + " " + std::to_string(to.second) +
               " mousemove_relative 0 2");
    ASSERT_TRUE(pump_until([&] {
      GdkDrag* d = gtk_drag_source_get_drag(source);
      const bool held = gtk_drop_target_get_current_drop(target) != nullptr;
      return watch.over(rail_row(v, onto)) && held == taken &&
             (!taken || (d && gdk_drag_get_selected_action(d) == GDK_ACTION_MOVE));
    }));
    live_input("mouseup 1");
    ASSERT_TRUE(pump_until([&] { return gtk_drag_source_get_drag(source) == nullptr; }));
  };
  // Page 3 dropped on page 5's thumbnail goes before it.
  GtkDragSource* own = controller_of<GtkDragSource>(v.rail_view, GTK_TYPE_DRAG_SOURCE);
  ASSERT_NE(own, nullptr);
  drag(own, row_centre(v, 2), 4, true);
  ASSERT_TRUE(wait_order(v, {0, 1, 3, 2, 4, 5, 6, 7, 8, 9}));

  // A string dragged from elsewhere in the window names nothing here.
  GtkDragSource* foreign = gtk_drag_source_new();
  gtk_drag_source_set_actions(foreign, GDK_ACTION_MOVE);
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  g_value_set_string(&value, "0");
  GdkContentProvider* content = gdk_content_provider_new_for_value(&value);
  g_value_unset(&value);
  gtk_drag_source_set_content(foreign, content);
  g_object_unref(content);
  GtkWidget* from = v.page_button ? v.page_button : v.canvas;
  gtk_widget_add_controller(from, GTK_EVENT_CONTROLLER(foreign));
  const std::size_t entries = v.history.entries.size();
  drag(foreign, zv::testing::screen_point(from, 5, 5), 6, false);
  EXPECT_FALSE(v.tool_running);
  EXPECT_EQ(v.history.entries.size(), entries);
  EXPECT_EQ(page_order(v), (std::vector<std::uint32_t>{0, 1, 3, 2, 4, 5, 6, 7, 8, 9}));
}

TEST_F(Rail, DeleteAsksThenDeletes) {
  ViewPtr view = open(numbered_pdf(5));
  ASSERT_TRUE(view);
  DocumentView& v = *view;
  // Every page selected, or a tool run busy: nothing to ask.
  select_pages(v, identity(5));
  gtk_widget_grab_focus(v.rail_view);
  live_input("key Delete");
  settle();
  EXPECT_EQ(showing_dialog(), nullptr);
  select_pages(v, std::vector<std::uint32_t>{1, 3});
  v.tool_running = true;
  live_input("key Delete");
  settle();
  EXPECT_EQ(showing_dialog(), nullptr);
  v.tool_running = false;

  // Each of the three keys asks; the last answer deletes.
  for (const auto& [key, answer] :
       {std::pair{"BackSpace", "cancel"}, std::pair{"KP_Delete", "cancel"},
        std::pair{"Delete", "delete"}}) {
    gtk_widget_grab_focus(v.rail_view);
    live_input(std::string("key ") + key);
    AdwMessageDialog* d = wait_for_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text_of(adw_message_dialog_get_heading(d)), "Delete the selected pages?");
    EXPECT_EQ(text_of(adw_message_dialog_get_body(d)), "2 pages selected");
    EXPECT_EQ(text_of(adw_message_dialog_get_default_response(d)), "cancel");
    EXPECT_EQ(adw_message_dialog_get_response_appearance(d, "delete"), ADW_RESPONSE_DESTRUCTIVE);
    adw_message_dialog_response(d, answer);
    pump_until([] { return showing_dialog() == nullptr; });
    settle();
    if (std::string(answer) == "cancel") {
      EXPECT_EQ(page_order(v), identity(5)) << key;
    }
  }
  ASSERT_TRUE(wait_order(v, {0, 2, 4}));
  EXPECT_TRUE(selected_pages(v).empty());
  EXPECT_EQ(v.history.entries.size(), 2u);

  // One page: the singular.
  select_pages(v, std::vector<std::uint32_t>{0});
  gtk_widget_activate_action(v.root, "doc.delete-pages", nullptr);
  AdwMessageDialog* d = wait_for_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(text_of(adw_message_dialog_get_body(d)), "1 page selected");
  adw_message_dialog_response(d, "cancel");
}

TEST_F(Rail, AChangeDuringTheQuestionMakesTheDeleteStale) {
  ViewPtr view = open(numbered_pdf(5));
  ASSERT_TRUE(view);
  DocumentView& v = *view;
  select_pages(v, std::vector<std::uint32_t>{1});
  move_selected_pages(view, MoveDirection::End);
  ASSERT_TRUE(wait_order(v, {0, 2, 3, 4, 1}));
  select_pages(v, std::vector<std::uint32_t>{4});
  gtk_widget_activate_action(v.root, "doc.delete-pages", nullptr);
  AdwMessageDialog* d = wait_for_dialog();
  ASSERT_NE(d, nullptr);
  // Undo lands while the question is open: index 4 is now another page.
  undo();
  ASSERT_TRUE(wait_order(v, identity(5)));
  adw_message_dialog_response(d, "delete");
  ASSERT_TRUE(pump_until([] { return toasted(std::string(i18n::tr("doc.staleResult"))); }));
  settle();
  EXPECT_EQ(page_order(v), identity(5));
}

TEST_F(Rail, DeleteInAProtectedDocumentRemovesThePasswordFirst) {
  ViewPtr view = open_protected(numbered_pdf(3));
  ASSERT_TRUE(view);
  DocumentView& v = *view;
  ASSERT_TRUE(v.password.has_value());
  select_pages(v, std::vector<std::uint32_t>{0});
  gtk_widget_activate_action(v.root, "doc.delete-pages", nullptr);
  AdwMessageDialog* question = wait_for_dialog();
  ASSERT_NE(question, nullptr);
  adw_message_dialog_response(question, "delete");
  // The protection question comes next; its reload is the operation's own.
  answer_next("remove", question);
  ASSERT_TRUE(wait_order(v, {1, 2}));
  EXPECT_FALSE(v.password.has_value());
  EXPECT_FALSE(toasted(std::string(i18n::tr("doc.staleResult"))));
}

// A file protected only by an owner password opens without a prompt; the
// removal offered at the input is the operation's own reload, not a change
// that makes it stale.
TEST_F(Rail, DeleteInADocumentWithOnlyAnOwnerPasswordRemovesItFirst) {
  zv::testing::PdfBuilder b;
  for (int i = 0; i < 3; ++i) {
    b.page(zv::testing::PageShape().media(zv::testing::Box{0, 0, 200.0 + i, 300}));
  }
  b.encrypt(zv::testing::Encryption{.user_password = "", .owner_password = "o", .revision = 4});
  ViewPtr view = open(b.build());
  ASSERT_TRUE(view);
  DocumentView& v = *view;
  ASSERT_FALSE(v.password.has_value());
  select_pages(v, std::vector<std::uint32_t>{0});
  gtk_widget_activate_action(v.root, "doc.delete-pages", nullptr);
  AdwMessageDialog* question = wait_for_dialog();
  ASSERT_NE(question, nullptr);
  adw_message_dialog_response(question, "delete");
  answer_next("remove", question);
  ASSERT_TRUE(wait_order(v, {1, 2}));
  EXPECT_FALSE(toasted(std::string(i18n::tr("doc.staleResult"))));
}

TEST_F(Rail, ExtractWritesTheSelectedPagesAsANewFile) {
  ViewPtr view = open(numbered_pdf(5), "report.pdf");
  ASSERT_TRUE(view);
  DocumentView& v = *view;
  const fs::path out = dir_.path() / "out.pdf";
  answer_save_dialog(out);
  select_pages(v, std::vector<std::uint32_t>{1, 3});
  gtk_widget_activate_action(v.root, "doc.extract-pages", nullptr);
  ASSERT_TRUE(pump_until([&] { return fs::exists(out); }));
  EXPECT_EQ(suggested_, std::vector<std::string>{"report-pages.pdf"});
  const Bytes written = zv::testing::read_file_bytes(out);
  const auto check = zv::testing::qpdf_check(written);
  EXPECT_EQ(check.status, 0) << check.output;
  const auto info = zv::testing::pdfinfo(written, "-f 1 -l 2");
  EXPECT_NE(info.output.find("Pages:           2"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Page    1 size:  201 x 300 pts"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Page    2 size:  203 x 300 pts"), std::string::npos) << info.output;
  // The document itself is as it was.
  EXPECT_EQ(v.history.entries.size(), 1u);
  EXPECT_TRUE(history::is_saved(v.history));
  EXPECT_EQ(v.display_name, "report.pdf");
  EXPECT_EQ(page_order(v), identity(5));

  // Every page selected: a copy of the document.
  const fs::path all = dir_.path() / "all.pdf";
  answer_save_dialog(all);
  select_pages(v, identity(5));
  gtk_widget_activate_action(v.root, "doc.extract-pages", nullptr);
  ASSERT_TRUE(pump_until([&] { return fs::exists(all); }));
  EXPECT_EQ(zv::testing::read_file_bytes(all), *history::current_bytes(v.history));
}

TEST_F(Rail, ExtractFromAProtectedDocumentWritesItUnprotected) {
  ViewPtr view = open_protected(numbered_pdf(3));
  ASSERT_TRUE(view);
  DocumentView& v = *view;
  const fs::path out = dir_.path() / "open.pdf";
  answer_save_dialog(out);
  select_pages(v, std::vector<std::uint32_t>{2});
  // Read with the tab's password: nothing is asked.
  gtk_widget_activate_action(v.root, "doc.extract-pages", nullptr);
  ASSERT_TRUE(pump_until([&] { return fs::exists(out); }));
  EXPECT_EQ(showing_dialog(), nullptr);
  const auto info = zv::testing::pdfinfo(zv::testing::read_file_bytes(out));
  EXPECT_NE(info.output.find("Encrypted:       no"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Pages:           1"), std::string::npos) << info.output;
  // The open document keeps its protection and its one entry.
  EXPECT_TRUE(v.password.has_value());
  EXPECT_EQ(v.history.entries.size(), 1u);
}

TEST_F(Rail, AReorderWhoseReloadFailsKeepsItsSelection) {
  ViewPtr view = open(numbered_pdf(5));
  ASSERT_TRUE(view);
  DocumentView& v = *view;
  select_pages(v, std::vector<std::uint32_t>{1, 2});
  const std::size_t entries = v.history.entries.size();
  {
    // The reload waits behind the held engine, which then closes: the
    // reload's answer is the closed engine's error.
    EngineGate gate(v.engine);
    move_selected_pages(view, MoveDirection::End);
    settle();
    select_pages(v, std::vector<std::uint32_t>{0});
    engine::shutdown(v.engine);
  }
  AdwMessageDialog* d = wait_for_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(text_of(adw_message_dialog_get_heading(d)),
            "Couldn’t reload the document after applying the change.");
  EXPECT_EQ(v.history.entries.size(), entries);
  EXPECT_EQ(page_order(v), identity(5));
  EXPECT_EQ(selected_pages(v), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(Rail, OutlineTitlesAreShownAsTheyAre) {
  using zv::testing::raw_page_number;
  std::vector<zv::testing::RawPage> pages(3);
  auto raw = zv::testing::raw_pages(pages, "/Outlines 4 0 R");
  const std::string p2 = std::to_string(raw_page_number(1)) + " 0 R";
  const std::string p3 = std::to_string(raw_page_number(2)) + " 0 R";
  raw.object(4, "<< /Type /Outlines /First 5 0 R /Last 6 0 R /Count 2 >>");
  raw.object(5, "<< /Title (R&D <b>1</b>) /Parent 4 0 R /Next 6 0 R /Dest [" + p2 +
                    " /Fit] /First 7 0 R /Last 7 0 R /Count -1 >>");
  raw.object(6, "<< /Title (Nowhere) /Parent 4 0 R /Prev 5 0 R >>");
  raw.object(7, "<< /Title (Child) /Parent 5 0 R /Dest [" + p3 + " /Fit] >>");
  ViewPtr view = open(raw.build());
  ASSERT_TRUE(view);
  DocumentView& v = *view;
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(v.outline_stack)), "tree");
  gtk_stack_set_visible_child_name(GTK_STACK(gtk_widget_get_parent(v.outline_stack)), "outline");
  settle();

  GtkWidget* list =
      gtk_widget_get_first_child(gtk_stack_get_child_by_name(GTK_STACK(v.outline_stack), "tree"));
  while (list && !GTK_IS_LIST_VIEW(list)) list = gtk_widget_get_first_child(list);
  ASSERT_NE(list, nullptr);
  std::vector<GtkWidget*> labels;
  pump_until([&] {
    labels.clear();
    for (GtkWidget* row = gtk_widget_get_first_child(list); row;
         row = gtk_widget_get_next_sibling(row)) {
      if (GtkLabel* l = ui::first_label(row); l && gtk_widget_get_mapped(row)) {
        labels.push_back(GTK_WIDGET(l));
      }
    }
    return labels.size() == 2;
  });
  ASSERT_EQ(labels.size(), 2u);
  GtkLabel* title = GTK_LABEL(labels[0]);
  EXPECT_EQ(text_of(gtk_label_get_text(title)), "R&D <b>1</b>");
  EXPECT_FALSE(gtk_label_get_use_markup(title));
  EXPECT_EQ(text_of(gtk_widget_get_tooltip_text(labels[0])), "R&D <b>1</b>");
  EXPECT_EQ(text_of(gtk_label_get_text(GTK_LABEL(labels[1]))), "Nowhere");

  // Only an entry with children can open; an entry without a page does nothing.
  GListModel* rows = G_LIST_MODEL(gtk_list_view_get_model(GTK_LIST_VIEW(list)));
  auto* first = GTK_TREE_LIST_ROW(g_list_model_get_item(rows, 0));
  auto* second = GTK_TREE_LIST_ROW(g_list_model_get_item(rows, 1));
  EXPECT_TRUE(gtk_tree_list_row_is_expandable(first));
  EXPECT_FALSE(gtk_tree_list_row_is_expandable(second));
  g_object_unref(second);
  g_signal_emit_by_name(list, "activate", 1u);
  settle();
  EXPECT_EQ(canvas::page_in_view(v.canvas), 0u);
  g_signal_emit_by_name(list, "activate", 0u);
  ASSERT_TRUE(pump_until([&] { return canvas::page_in_view(v.canvas) == 1u; }));
  gtk_tree_list_row_set_expanded(first, TRUE);
  g_object_unref(first);
  ASSERT_EQ(g_list_model_get_n_items(rows), 3u);
  g_signal_emit_by_name(list, "activate", 1u);
  ASSERT_TRUE(pump_until([&] { return canvas::page_in_view(v.canvas) == 2u; }));

  // A document without an outline shows the empty page.
  ViewPtr plain = open(numbered_pdf(1), "plain.pdf");
  ASSERT_TRUE(plain);
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(plain->outline_stack)), "empty");
}

// A heading halfway down page 3 of five, reached from the outline and from
// a link on page 1: a destination that names a height puts it at the
// viewport's top, one that names none shows the page's top as before.
TEST_F(Rail, DestinationsWithAHeightScrollToIt) {
  using zv::testing::raw_page_number;
  std::vector<zv::testing::RawPage> pages(5);
  pages[0].extra = "/Annots [20 0 R]";
  pages[2].content = "BT /F1 24 Tf 72 396 Td (Heading) Tj ET";
  auto raw = zv::testing::raw_pages(pages, "/Outlines 4 0 R");
  const std::string p3 = std::to_string(raw_page_number(2)) + " 0 R";
  struct Case {
    const char* title;
    std::string dest;
    bool has_height;
  };
  const Case cases[] = {
      {"xyz", "[" + p3 + " /XYZ 0 420 0]", true},
      {"fith", "[" + p3 + " /FitH 420]", true},
      {"fitbh", "[" + p3 + " /FitBH 420]", true},
      {"fit", "[" + p3 + " /Fit]", false},
      {"xyz without top", "[" + p3 + " /XYZ 0 null 0]", false},
  };
  const int n = static_cast<int>(std::size(cases));
  raw.object(4, "<< /Type /Outlines /First 5 0 R /Last " + std::to_string(4 + n) + " 0 R /Count " +
                    std::to_string(n) + " >>");
  for (int i = 0; i < n; ++i) {
    std::string entry = std::string("<< /Title (") + cases[i].title + ") /Parent 4 0 R ";
    if (i > 0) entry += "/Prev " + std::to_string(4 + i) + " 0 R ";
    if (i + 1 < n) entry += "/Next " + std::to_string(6 + i) + " 0 R ";
    raw.object(5 + i, entry + "/Dest " + cases[i].dest + " >>");
  }
  raw.object(20,
             "<< /Type /Annot /Subtype /Link /Rect [72 700 200 720] /Border [0 0 0] "
             "/Dest [" +
                 p3 + " /XYZ null 420 null] >>");
  ViewPtr view = open(raw.build());
  ASSERT_TRUE(view);
  DocumentView& v = *view;
  GtkWidget* list =
      gtk_widget_get_first_child(gtk_stack_get_child_by_name(GTK_STACK(v.outline_stack), "tree"));
  while (list && !GTK_IS_LIST_VIEW(list)) list = gtk_widget_get_first_child(list);
  ASSERT_NE(list, nullptr);

  const auto& s = canvas::state(v.canvas);
  auto page_rect = [&] { return s.layout.rects.at(2); };
  // Where the heading's first letter stands in the viewport, in pixels.
  auto heading_y = [&]() -> std::optional<double> {
    const auto text = v.page_texts.find(2);
    if (text == v.page_texts.end() || text->second.empty()) return std::nullopt;
    return page_rect().y + text->second.front().y * s.zoom - canvas::viewport(v.canvas).scroll_y;
  };
  auto at_height = [&] {
    const double want = page_rect().y + (792.0 - 420.0) * s.zoom;
    return std::abs(canvas::viewport(v.canvas).scroll_y - want) < 0.5;
  };
  auto at_page_top = [&] {
    return std::abs(canvas::viewport(v.canvas).scroll_y - (page_rect().y - 12)) < 0.5;
  };
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].title);
    canvas::scroll_to_page(v.canvas, 0);
    settle();
    g_signal_emit_by_name(list, "activate", static_cast<guint>(i));
    ASSERT_TRUE(pump_until(cases[i].has_height ? std::function<bool()>(at_height)
                                               : std::function<bool()>(at_page_top)));
    EXPECT_EQ(canvas::page_in_view(v.canvas), 2u);
    if (cases[i].has_height) {
      // The heading shows just below the viewport's top.
      ASSERT_TRUE(pump_until([&] { return heading_y().has_value(); }));
      EXPECT_GT(*heading_y(), 0.0);
      EXPECT_LT(*heading_y(), 40.0 * s.zoom);
    }
  }

  // The link on page 1 goes to the same height.
  canvas::scroll_to_page(v.canvas, 0);
  ensure_page_links(view, 0);
  ASSERT_TRUE(pump_until([&] { return v.page_links.contains(0); }));
  const auto target = link_at(v, 0, 100, 80);
  ASSERT_TRUE(target);
  follow_link(view, *target);
  EXPECT_TRUE(pump_until(at_height));
  EXPECT_EQ(canvas::page_in_view(v.canvas), 2u);
}

}  // namespace
}  // namespace zv::document
