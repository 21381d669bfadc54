// Documents that a short-lived process drops just before it exits. Tearing
// down a large object model visits every object (qpdf's destructor breaks
// the links between them), which is wasted work when the process ends next.
#pragma once

#include <memory>
#include <vector>

namespace zv {
class PdfDocument;
}

namespace zv::doc {

// From now on, the documents handed to retire() (doc.h) are kept until the
// process exits instead of being destroyed: the latest batch only, so memory
// stays bounded. For headless runs, which exit once their outputs are written.
void keep_retired_until_exit();

// Destroys the batch kept so far, if any: before a run starts its next job.
void release_retired();

// Documents retired on a thread and not yet destroyed, as one batch:
// destroying it drops them.
struct RetiredBatch;
struct RetiredBatchDeleter {
  void operator()(RetiredBatch* batch) const;
};
using RetiredBatchPtr = std::unique_ptr<RetiredBatch, RetiredBatchDeleter>;

// While one lives on a thread (and documents are not kept until exit), the
// documents handed to retire() on that thread are collected by it, for its
// owner to destroy elsewhere (release) or with it: a worker that hands them
// to another thread before it hands its result back leaves the drop of the
// object models out of the time its caller waits. Scopes nest.
class RetireLater {
 public:
  RetireLater();
  RetireLater(const RetireLater&) = delete;
  RetireLater& operator=(const RetireLater&) = delete;
  ~RetireLater();

  // What was collected so far; null when nothing was.
  RetiredBatchPtr release();

 private:
  std::vector<PdfDocument>* outer_;
  std::vector<PdfDocument>* docs_;
};

}  // namespace zv::doc
