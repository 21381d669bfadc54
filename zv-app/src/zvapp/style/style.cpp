#include "zvapp/style/style.h"

#include <adwaita.h>

#include <string>

#include "zvlogic/style_sheet.h"

namespace zv::style {
namespace {

GtkCssProvider* g_provider = nullptr;  // lives as long as the process

void on_dark_changed(AdwStyleManager* manager, GParamSpec*, gpointer provider) {
  app_css(GTK_CSS_PROVIDER(provider), adw_style_manager_get_dark(manager));
}

}  // namespace

void app_css(GtkCssProvider* provider, bool dark) {
  const std::string text = style_sheet::sheet_for(dark);
  gtk_css_provider_load_from_data(provider, text.c_str(), static_cast<gssize>(text.size()));
}

GtkCssProvider* install(GdkDisplay* display) {
  if (g_provider != nullptr) return g_provider;
  g_provider = gtk_css_provider_new();
  AdwStyleManager* manager = adw_style_manager_get_default();
  app_css(g_provider, adw_style_manager_get_dark(manager));
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(g_provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_signal_connect(manager, "notify::dark", G_CALLBACK(on_dark_changed), g_provider);
  return g_provider;
}

GtkCssProvider* provider() {
  return g_provider;
}

}  // namespace zv::style
