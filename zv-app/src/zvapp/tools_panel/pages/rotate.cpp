// Rotate: turns the selected pages (or every page) by a multiple of 90°.
#include "zvapp/tools_panel/apply.h"
#include "zvapp/tools_panel/pages/pages.h"
#include "zvapp/ui/connect.h"
#include "zvapp/ui/text.h"
#include "zvlogic/view/tools/choices.h"

namespace zv::tools_panel {

// Works out which pages stay as they are, then hands apply_tool both that list and the job that
// does the turning. An empty pages list leaves unchanged empty too, and is passed on to
// tools::rotate as it is.
Run run_rotate(ViewPtr view, const ApplyButton& b, GtkWidget* status, Pages pages,
               std::int32_t angle) {
  // Turning some pages leaves the others as they were; none: every page turns.
  document::UnchangedPages unchanged;
  if (!pages.empty()) {
    const std::uint32_t count = document::page_count(*view);
    // One cursor, next, walks pages alongside p, so pages must be ascending and free of
    // duplicates. With count 5 and pages {1, 3}, unchanged becomes {0, 2, 4}. Given {3, 1}, the
    // cursor would wait at 3 and page 1 would be listed as unchanged although it is turned.
    for (std::uint32_t p = 0, next = 0; p < count; ++p) {
      if (next < pages.size() && pages[next] == p) {
        ++next;
      } else {
        unchanged.push_back(p);
      }
    }
  }
  // view and pages are moved from here, so the count and the loop above have to come first.
  return apply_tool(std::move(view), b, status,
                    [pages = std::move(pages), angle](const Snapshot& input) {
                      return tools::rotate(*input, angle, pages);
                    },
                    {.unchanged_pages = std::move(unchanged)});
}

void rotate_page(GtkWidget* page, const ViewPtr& view) {
  gtk_box_append(GTK_BOX(page), scope_label(view));
  gtk_box_append(GTK_BOX(page), muted_caption(ui::tr("Ángulo")));
  std::vector<std::string> angles;
  // The entries keep the order of kRotateAngles, because the click handler passes the bare
  // dropdown index to rotate_angle.
  for (const std::int32_t a : kRotateAngles) angles.push_back(std::to_string(a) + "°");
  GtkWidget* angle = labeled_dropdown(ui::tr("Ángulo"), angles, kRotateDefault);
  gtk_box_append(GTK_BOX(page), angle);
  const ApplyButton b = apply_button(ui::tr("Rotar PDF"), ui::tr("Rotando…"));
  gtk_box_append(GTK_BOX(page), b.button());
  GtkWidget* status = status_line();
  gtk_box_append(GTK_BOX(page), status);
  ui::connect(b.button(), "clicked", view, [b, angle, status](const ViewPtr& v, GtkButton*) {
    task::spawn(run_rotate(v, b, status, document::selected_pages(*v),
                           rotate_angle(gtk_drop_down_get_selected(GTK_DROP_DOWN(angle)))));
  });
}

}  // namespace zv::tools_panel
