/*
 * Keeps one CSS provider in step with the light or dark style. install creates it, stores it in
 * the shared context and connects to the style manager, whose later changes reload the same
 * provider through app_css.
 */
#include "zvapp/style/style.h"

#include <adwaita.h>

#include <string>

#include "zvapp/context/context.h"
#include "zvlogic/style_sheet.h"

namespace zv::style {
namespace {

void on_dark_changed(AdwStyleManager* manager, GParamSpec*, gpointer provider) {
  app_css(GTK_CSS_PROVIDER(provider), adw_style_manager_get_dark(manager));
}

}  // namespace

void app_css(GtkCssProvider* provider, bool dark) {
  const std::string text = style_sheet::sheet_for(dark);
  gtk_css_provider_load_from_data(provider, text.c_str(), static_cast<gssize>(text.size()));
}

GtkCssProvider* install(GdkDisplay* display) {
  GtkCssProvider*& installed = context::context().style_provider;
  // A second call returns the first provider, so the signal is not connected twice; its display
  // argument is then ignored.
  if (installed != nullptr) return installed;
  installed = gtk_css_provider_new();
  AdwStyleManager* manager = adw_style_manager_get_default();
  app_css(installed, adw_style_manager_get_dark(manager));
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(installed),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_signal_connect(manager, "notify::dark", G_CALLBACK(on_dark_changed), installed);
  return installed;
}

GtkCssProvider* provider() {
  // Null until install has run.
  return context::context().style_provider;
}

}  // namespace zv::style
