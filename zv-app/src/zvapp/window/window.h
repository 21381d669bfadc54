// A main window: the home page while no tab is in front, the documents as
// tabs otherwise, the header bar with the primary menu, the window actions
// and a drop target for files.
#pragma once

#include <adwaita.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "zvapp/document/view.h"
#include "zvlogic/task.h"

namespace zv::window {

struct WindowState {
  AdwApplicationWindow* window = nullptr;
  AdwTabView* tab_view = nullptr;
  GtkStack* stack = nullptr;
  AdwWindowTitle* title = nullptr;
  GtkBox* home_box = nullptr;
  AdwToastOverlay* toast_overlay = nullptr;
  std::vector<std::pair<AdwTabPage*, document::ViewPtr>> documents;
  AdwTabPage* menu_page = nullptr;
  int opening = 0;         // opens from files under way into this window
  bool destroyed = false;  // set by destroy_window
};

// Shared on the main thread; handlers hold weak references.
using AppWindow = std::shared_ptr<WindowState>;

// What a new window shows until a tab is in front: the home page, or nothing
// for a window made to receive files, whose home page is built only when it
// is left without a tab (show_home_if_empty).
enum class FirstView { Home, Tabs };

// Builds the window and records it; callers present it.
AppWindow build_window(GtkApplication* app, FirstView first = FirstView::Home);

void add_action(const AppWindow& window, const char* name,
                std::initializer_list<const char*> accels,
                std::function<void(const AppWindow&)> handler);

void attach_document(const AppWindow& window, AdwTabPage* page, const document::ViewPtr& view);
void add_document_tab(const AppWindow& window, const document::ViewPtr& view);
void refresh_window(const AppWindow& window);
void show_home(const AppWindow& window);
// Shows the home page in a window that has neither a tab nor a file opening
// into it and shows something else (nothing yet).
void show_home_if_empty(const AppWindow& window);

// The selected tab's document view, if any.
document::ViewPtr selected_view(const AppWindow& window);
bool has_unsaved(const AppWindow& window);

// True when every document of the window may close (asks about each
// unsaved one in turn, selecting its tab first).
task::Task<bool> confirm_close_tabs(AppWindow window);
// Shuts every document down, forgets the window and destroys it.
void destroy_window(const AppWindow& window);

}  // namespace zv::window
