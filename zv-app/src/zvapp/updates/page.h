// The updates page of the preferences: installed version, the automatic
// checks switch and a check-now button with its result.
#pragma once

#include <adwaita.h>

#include "zvapp/updates/check.h"

namespace zv::updates {

// The request is the program's own; tests point it at a local server.
AdwPreferencesPage* preferences_page(FeedRequest request = default_request(),
                                     InstallKind kind = install_kind());

}  // namespace zv::updates
