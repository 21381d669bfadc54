// Documents that a short-lived process drops just before it exits. Tearing
// down a large object model visits every object (qpdf's destructor breaks
// the links between them), which is wasted work when the process ends next.
#pragma once

namespace zv::doc {

// From now on, the documents handed to retire() (doc.h) are kept until the
// process exits instead of being destroyed: the latest batch only, so memory
// stays bounded. For headless runs, which exit once their outputs are written.
void keep_retired_until_exit();

// Destroys the batch kept so far, if any: before a run starts its next job.
void release_retired();

}  // namespace zv::doc
