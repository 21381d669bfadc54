#include "zvapp/context/context.h"

namespace zv::context {
namespace {

constexpr const char* kContextKey = "zv-app-context";

}  // namespace

AppContext& context() {
  if (GApplication* app = g_application_get_default()) {
    auto* found = static_cast<AppContext*>(g_object_get_data(G_OBJECT(app), kContextKey));
    if (found == nullptr) {
      // Never freed (see the header).
      found = new AppContext();
      g_object_set_data(G_OBJECT(app), kContextKey, found);
    }
    return *found;
  }
  // No application (yet): the process's own context, never freed either.
  static auto* detached = new AppContext();
  return *detached;
}

}  // namespace zv::context
