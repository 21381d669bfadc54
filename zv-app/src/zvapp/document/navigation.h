// Zoom, page navigation and view modes: the page status in the toolbar,
// zoom steps and fits, Control+scroll and pinch, page keys, the go-to
// dialog, reading mode and the first zoom.
#pragma once

#include <cstdint>

#include "zvapp/document/view.h"

namespace zv::document {

// The zoom and page buttons and the enabled state of the page actions.
void refresh_page_status(const ViewPtr& view);
// The first fit once the tab has its size (queued by the window).
void apply_initial_zoom(const ViewPtr& view);

}  // namespace zv::document
