/*
 * Builds the home page as one widget tree, top to bottom, and returns the scroller around it. The
 * buttons carry action names and targets instead of click handlers, so the window and the
 * application do the work. Recent files come from the caller, the tools from the catalog. The tool
 * tiles' tooltip is worked out later, on each query, by reading the labels back from the tile, so
 * it depends on the order in which the tile is filled.
 */
#include "zvapp/home/home.h"

#include <adwaita.h>

#include <string>
#include <utility>

#include "zvapp/ui/text.h"
#include "zvapp/ui/widgets.h"
#include "zvlogic/brand.h"
#include "zvlogic/catalog.h"
#include "zvlogic/i18n.h"
#include "zvlogic/recent.h"

namespace zv::home {
namespace {

// Uppercases by Unicode rules, so the result can differ in length: "ß" becomes "SS". The length is
// passed because a string_view need not end in NUL; GLib allocates the result, which is copied and
// freed.
std::string upper(std::string_view text) {
  char* up = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
  std::string out(up);
  g_free(up);
  return out;
}

void add_classes(GtkWidget* w, std::initializer_list<const char*> classes) {
  for (const char* c : classes) gtk_widget_add_css_class(w, c);
}

// Gives heading level 2 to assistive technology; the -1 ends the property list.
void as_heading(GtkWidget* w) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LEVEL, 2, -1);
}

GtkWidget* heading(std::string_view text, std::initializer_list<const char*> classes) {
  GtkWidget* l = ui::heading(text, classes);
  // Breaks inside a word when the word alone is wider than the line, so a long one does not force
  // the page wider.
  gtk_label_set_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
  as_heading(l);
  return l;
}

// A grid of equal cells that reflows between one and max_per_line columns. Selection is off
// because the buttons inside react to clicks themselves.
GtkWidget* flow_box(int max_per_line) {
  GtkWidget* f = gtk_flow_box_new();
  gtk_flow_box_set_homogeneous(GTK_FLOW_BOX(f), TRUE);
  gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(f), GTK_SELECTION_NONE);
  gtk_flow_box_set_min_children_per_line(GTK_FLOW_BOX(f), 1);
  gtk_flow_box_set_max_children_per_line(GTK_FLOW_BOX(f), static_cast<guint>(max_per_line));
  gtk_flow_box_set_column_spacing(GTK_FLOW_BOX(f), 12);
  gtk_flow_box_set_row_spacing(GTK_FLOW_BOX(f), 12);
  return f;
}

// Wraps the widget in its own flow box child and makes that child unfocusable. Otherwise Tab would
// stop twice per card, on the child and on the button; the button inside stays focusable.
void append_child(GtkWidget* flow, GtkWidget* widget) {
  GtkWidget* child = gtk_flow_box_child_new();
  gtk_flow_box_child_set_child(GTK_FLOW_BOX_CHILD(child), widget);
  gtk_widget_set_focusable(child, FALSE);
  gtk_flow_box_append(GTK_FLOW_BOX(flow), child);
}

// A flat button around arbitrary content. Its callers set an accessible label themselves, since
// the content is a box of several widgets and not a single text.
GtkWidget* card_button(GtkWidget* content) {
  GtkWidget* b = gtk_button_new();
  gtk_button_set_child(GTK_BUTTON(b), content);
  add_classes(b, {"zv-card", "zv-card-button", "flat"});
  return b;
}

// A one-line label, cut with an ellipsis.
GtkWidget* plain_label(std::string_view text, std::initializer_list<const char*> classes,
                       PangoEllipsizeMode ellipsize, int max_chars) {
  GtkWidget* l = label(text, classes);
  // label() returns a wrapping label, so wrapping is turned off to hold the text to one line.
  gtk_label_set_wrap(GTK_LABEL(l), FALSE);
  gtk_label_set_ellipsize(GTK_LABEL(l), ellipsize);
  // Caps the natural width, so that a long text does not ask for a wider card.
  gtk_label_set_max_width_chars(GTK_LABEL(l), max_chars);
  return l;
}

// One card that starts an action. The title and subtitle are translation keys, not finished text;
// the action name includes its group, such as "app.batch".
GtkWidget* secondary_card(const char* title, const char* subtitle, const char* action,
                          const char* icon) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_hexpand(row, TRUE);
  gtk_box_append(GTK_BOX(row), ui::icon_tile(icon, {"zv-tile-round", "zv-cat-organize"}, 34, 14));
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
  GtkWidget* title_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_append(GTK_BOX(title_row), label(i18n::tr(title), {"zv-card-title"}));
  gtk_box_append(GTK_BOX(texts), title_row);
  GtkWidget* sub = label(i18n::tr(subtitle), {"zv-muted", "zv-caption"});
  // The line limit works only on a label that both wraps and ellipsizes, so it needs the call
  // below as well as the wrapping from label().
  gtk_label_set_lines(GTK_LABEL(sub), 2);
  gtk_label_set_ellipsize(GTK_LABEL(sub), PANGO_ELLIPSIZE_END);
  gtk_box_append(GTK_BOX(texts), sub);
  gtk_box_append(GTK_BOX(row), texts);
  GtkWidget* b = card_button(row);
  gtk_widget_set_hexpand(b, TRUE);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(b), action);
  ui::set_accessible_label(b, ui::tr(title));
  return b;
}

// A card for one recent file: name over folder, with the path itself as the action's target.
GtkWidget* recent_button(const std::filesystem::path& path) {
  const recent::ButtonTexts t = recent::button_texts(path);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 11);
  gtk_box_append(GTK_BOX(row), ui::icon_tile("x-office-document-symbolic",
                                             {"zv-tile", "zv-cat-organize"}, 38, 16));
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
  // Cut in the middle, so the start of the name and its extension stay readable; the folder below
  // is cut at its end.
  gtk_box_append(GTK_BOX(texts),
                 plain_label(t.name, {"zv-card-title"}, PANGO_ELLIPSIZE_MIDDLE, 22));
  gtk_box_append(GTK_BOX(texts),
                 plain_label(t.folder, {"zv-muted", "zv-caption"}, PANGO_ELLIPSIZE_END, 22));
  gtk_box_append(GTK_BOX(row), texts);
  GtkWidget* b = card_button(row);
  gtk_widget_set_tooltip_text(b, t.tooltip.c_str());
  const std::string open = i18n::fill_placeholders(i18n::tr("home.recent.open"), {t.name});
  ui::set_accessible_label(b, open);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(b), "win.open-path");
  // A path is bytes and may not be valid UTF-8, which a string variant requires. The action
  // therefore has to take a bytestring ("ay") parameter; with another type the button would not
  // work.
  gtk_actionable_set_action_target_value(GTK_ACTIONABLE(b), g_variant_new_bytestring(path.c_str()));
  return b;
}

// One tool as a card. The box must be filled with icon, title and subtitle in this order, because
// tool_tile_tooltip finds the labels by position.
GtkWidget* tool_tile(const catalog::ToolInfo& tool) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  // At least 210 wide; -1 leaves the height to the content.
  gtk_widget_set_size_request(box, 210, -1);
  // A named string, because the class list takes NUL-terminated pointers.
  const std::string category(catalog::category_style_class(tool.category));
  GtkWidget* tile = ui::icon_tile(tool.icon, {"zv-tile", category.c_str()}, 38, 16);
  // The icon lines up with the title below it.
  gtk_widget_set_halign(tile, GTK_ALIGN_START);
  gtk_box_append(GTK_BOX(box), tile);
  const std::string title(i18n::tr(tool.title_key));
  const std::string subtitle(i18n::tr(tool.subtitle_key));
  GtkWidget* t = plain_label(title, {"zv-tool-title"}, PANGO_ELLIPSIZE_END, 18);
  gtk_box_append(GTK_BOX(box), t);
  GtkWidget* s = plain_label(subtitle, {"zv-muted", "zv-caption"}, PANGO_ELLIPSIZE_END, 24);
  // Undoes the single line of plain_label: the subtitle may wrap to two lines and is cut after the
  // second.
  gtk_label_set_wrap(GTK_LABEL(s), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(s), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_lines(GTK_LABEL(s), 2);
  gtk_widget_set_valign(s, GTK_ALIGN_START);
  // The subtitle takes the spare height, so in a row of equally high tiles the icons and titles
  // stay at the top.
  gtk_widget_set_vexpand(s, TRUE);
  gtk_box_append(GTK_BOX(box), s);
  GtkWidget* b = card_button(box);
  // Asked each time it shows: whether the title is cut depends on the width.
  gtk_widget_set_has_tooltip(b, TRUE);
  // Returning TRUE shows the tooltip; the text is computed afresh on each query.
  g_signal_connect(b, "query-tooltip",
                   G_CALLBACK(+[](GtkWidget* w, int, int, gboolean, GtkTooltip* tip, gpointer) {
                     gtk_tooltip_set_text(tip, tool_tile_tooltip(w).c_str());
                     return TRUE;
                   }),
                   nullptr);
  // The tool's id travels as a string target, so a single window action serves all the tiles.
  gtk_actionable_set_action_target_value(GTK_ACTIONABLE(b),
                                         g_variant_new_string(std::string(tool.id).c_str()));
  gtk_actionable_set_action_name(GTK_ACTIONABLE(b), "win.start-tool");
  // The title is the accessible name and the subtitle the description, so they can be announced
  // apart.
  gtk_accessible_update_property(GTK_ACCESSIBLE(b), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(),
                                 GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, subtitle.c_str(), -1);
  return b;
}

}  // namespace

// Walks the tile's children and asks the title's layout whether it is cut. A title "Merge" that
// fits gives just the subtitle; once cut, the result is "Merge", a line break and the subtitle.
std::string tool_tile_tooltip(GtkWidget* tile) {
  // The tile's box holds the icon, the title and the subtitle, in this order.
  GtkWidget* box = gtk_button_get_child(GTK_BUTTON(tile));
  // Each step passes a null on, and the label check below rejects null too, so a button built
  // differently gives an empty text.
  GtkWidget* icon = box != nullptr ? gtk_widget_get_first_child(box) : nullptr;
  GtkWidget* title = icon != nullptr ? gtk_widget_get_next_sibling(icon) : nullptr;
  GtkWidget* subtitle = title != nullptr ? gtk_widget_get_next_sibling(title) : nullptr;
  if (!GTK_IS_LABEL(title) || !GTK_IS_LABEL(subtitle)) return {};
  // This is the label's full text, even where the subtitle itself is cut on screen.
  std::string text = gtk_label_get_text(GTK_LABEL(subtitle));
  if (pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(title)))) {
    text = std::string(gtk_label_get_text(GTK_LABEL(title))) + "\n" + text;
  }
  return text;
}

GtkWidget* label(std::string_view text, std::initializer_list<const char*> classes) {
  return ui::wrapping_label(text, classes);
}

// Puts the sections together in display order. The "win." and "app." actions are looked up through
// the widget's ancestors, so the buttons work only once the page sits in a window that offers
// them.
GtkWidget* build_home(const std::vector<std::filesystem::path>& recent) {
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 30);
  gtk_widget_set_margin_top(page, 30);
  gtk_widget_set_margin_bottom(page, 30);
  gtk_widget_set_margin_start(page, 30);
  gtk_widget_set_margin_end(page, 30);

  // Header.
  GtkWidget* header = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_box_append(GTK_BOX(header), heading(brand::load().display_name, {"zv-display"}));
  gtk_box_append(GTK_BOX(header), label(i18n::tr("home.tagline"), {"zv-muted", "zv-body"}));
  GtkWidget* badge = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(badge, GTK_ALIGN_START);
  gtk_widget_set_margin_top(badge, 2);
  gtk_widget_add_css_class(badge, "zv-badge");
  // The accessible role cannot be changed later, so it is given at construction. The icon is
  // decoration; the text beside it carries the meaning.
  GtkWidget* badge_icon = GTK_WIDGET(
      g_object_new(GTK_TYPE_IMAGE, "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr));
  gtk_image_set_from_icon_name(GTK_IMAGE(badge_icon), "computer-symbolic");
  gtk_box_append(GTK_BOX(badge), badge_icon);
  GtkWidget* badge_text = gtk_label_new(ui::tr("ui.home.badge").c_str());
  gtk_widget_add_css_class(badge_text, "zv-badge-text");
  gtk_box_append(GTK_BOX(badge), badge_text);
  gtk_box_append(GTK_BOX(header), badge);
  gtk_box_append(GTK_BOX(page), header);

  // Drop area.
  GtkWidget* drop = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
  gtk_widget_add_css_class(drop, "zv-drop");
  gtk_box_append(GTK_BOX(drop), ui::icon_tile("document-open-symbolic", {"zv-drop-icon"}, 52, 22));
  GtkWidget* drop_texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 3);
  gtk_widget_set_hexpand(drop_texts, TRUE);
  gtk_widget_set_valign(drop_texts, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(drop_texts), label(i18n::tr("home.drop.hint"), {"zv-drop-title"}));
  gtk_box_append(GTK_BOX(drop_texts),
                 label(i18n::tr("about.description"), {"zv-muted", "zv-small"}));
  gtk_box_append(GTK_BOX(drop), drop_texts);
  GtkWidget* open = gtk_button_new_with_label(ui::tr("Abrir PDF…").c_str());
  gtk_widget_set_valign(open, GTK_ALIGN_CENTER);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(open), "win.open");
  gtk_widget_add_css_class(open, "suggested-action");
  gtk_widget_add_css_class(open, "pill");
  gtk_box_append(GTK_BOX(drop), open);
  gtk_box_append(GTK_BOX(page), drop);

  // Cards.
  GtkWidget* cards = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  // The three cards share the width equally, however long their texts are.
  gtk_box_set_homogeneous(GTK_BOX(cards), TRUE);
  gtk_box_append(GTK_BOX(cards), secondary_card("batch.title", "batch.subtitle", "app.batch",
                                                "folder-documents-symbolic"));
  gtk_box_append(GTK_BOX(cards),
                 secondary_card("watch.title", "watch.cardSubtitle", "app.watched-folders",
                                "folder-saved-search-symbolic"));
  gtk_box_append(GTK_BOX(cards), secondary_card("certSign.title", "certSign.cardSubtitle",
                                                "app.cert-sign", "emblem-ok-symbolic"));
  gtk_box_append(GTK_BOX(page), cards);

  // Recent files.
  if (!recent.empty()) {
    // With no recent files the whole section is left out, heading included.
    GtkWidget* section = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_name(section, "zv-recent");
    gtk_box_append(GTK_BOX(section),
                   heading(upper(i18n::tr("home.recents.title")), {"zv-section", "zv-muted"}));
    GtkWidget* flow = flow_box(5);
    for (const auto& path : recent) append_child(flow, recent_button(path));
    gtk_box_append(GTK_BOX(section), flow);
    gtk_box_append(GTK_BOX(page), section);
  }

  // Tools.
  GtkWidget* tools = gtk_box_new(GTK_ORIENTATION_VERTICAL, 22);
  for (const catalog::HomeSection& home : catalog::HOME) {
    GtkWidget* section = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    // The temporary string with the category's class lives until this whole call ends, so the
    // pointer in the list stays valid while heading() uses it.
    gtk_box_append(
        GTK_BOX(section),
        heading(upper(i18n::tr(catalog::category_label_key(home.category))),
                {"zv-section", std::string(catalog::category_style_class(home.category)).c_str()}));
    GtkWidget* flow = flow_box(6);
    for (const catalog::ToolInfo& tool : catalog::home_tools(home.ids)) {
      append_child(flow, tool_tile(tool));
    }
    gtk_box_append(GTK_BOX(section), flow);
    gtk_box_append(GTK_BOX(tools), section);
  }
  gtk_box_append(GTK_BOX(page), tools);

  GtkWidget* clamp = adw_clamp_new();
  // With the threshold equal to the maximum, the page fills the width up to 1160 and then stops
  // growing, without easing in between. The side margins count towards it: 1160 - 2 * 30 leaves
  // 1100 for the content.
  adw_clamp_set_maximum_size(ADW_CLAMP(clamp), 1160);
  adw_clamp_set_tightening_threshold(ADW_CLAMP(clamp), 1160);
  adw_clamp_set_child(ADW_CLAMP(clamp), page);
  GtkWidget* scroller = gtk_scrolled_window_new();
  // No sideways scrolling: the page's minimum width becomes the scroller's, which is why long
  // texts above wrap or get an ellipsis.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand(scroller, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), clamp);
  gtk_widget_add_css_class(scroller, "zv-page");
  return scroller;
}

}  // namespace zv::home
