/*
 * Decides when a retired document is destroyed. Keeping until exit takes precedence over the
 * thread's innermost RetireLater, and with neither the documents go as retire() returns. The kept
 * batch is shared by all threads under a mutex, while the collecting list is per thread.
 */
#include "zvcore/doc/teardown.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "zvcore/doc.h"

namespace zv::doc {
namespace {

std::atomic<bool> keeping{false};

// Never destroyed: what it holds at exit is left to the operating system.
struct Kept {
  std::mutex lock;
  std::vector<PdfDocument> docs;
};
Kept& kept() {
  static Kept* k = new Kept;
  return *k;
}

thread_local std::vector<PdfDocument>* later = nullptr;

}  // namespace

void keep_retired_until_exit() {
  keeping = true;
}

void release_retired() {
  // Declared outside the locked block, so the documents are torn down after the mutex is free.
  std::vector<PdfDocument> old;
  {
    std::lock_guard<std::mutex> guard(kept().lock);
    old.swap(kept().docs);
  }
}

struct RetiredBatch {
  std::vector<PdfDocument> docs;
};

void RetiredBatchDeleter::operator()(RetiredBatch* batch) const {
  delete batch;
}

RetireLater::RetireLater() : outer_(later), docs_(new std::vector<PdfDocument>) {
  later = docs_;
}

RetireLater::~RetireLater() {
  // Scopes must end on their own thread, in reverse order of creation, or later would point to a
  // deleted list.
  later = outer_;
  delete docs_;
}

RetiredBatchPtr RetireLater::release() {
  if (docs_->empty()) return nullptr;
  RetiredBatchPtr batch(new RetiredBatch);
  batch->docs.swap(*docs_);
  return batch;
}

void retire(std::vector<PdfDocument>&& docs) {
  std::vector<PdfDocument> gone = std::move(docs);
  if (!keeping && later != nullptr) {
    for (PdfDocument& d : gone) later->push_back(std::move(d));
    return;
  }
  if (!keeping) return;
  // The previous batch goes now, outside the lock; the new one stays.
  std::lock_guard<std::mutex> guard(kept().lock);
  gone.swap(kept().docs);
}

void retire(PdfDocument&& doc) {
  std::vector<PdfDocument> one;
  one.push_back(std::move(doc));
  retire(std::move(one));
}

}  // namespace zv::doc
