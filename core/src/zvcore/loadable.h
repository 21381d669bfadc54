// Whether the core can load a document at all. The renderer recovers files
// the core refuses (a file cut short, say); every change of a document goes
// through the core, so such a document can be shown but not changed.
#pragma once

#include <memory>

#include "zvcore/secret.h"
#include "zvcore/types.h"

namespace zv::doc {

// Loads the bytes (with the password when it is not empty) and takes their
// page map; the first failure is returned.
Status check_loadable(std::shared_ptr<const Bytes> pdf, const SecretString& password);

}  // namespace zv::doc
