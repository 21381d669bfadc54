// A variant of the stand-in for tests only: one last error for the whole
// process, as some renderer builds keep it, so that a caller that does not
// hold its lock across a failed load and the error query can be caught.
#include <atomic>

#include "standin.h"

namespace zvp {
namespace {
std::atomic<unsigned long> g_last_error{FPDF_ERR_SUCCESS};
}

void set_last_error(unsigned long code) {
  g_last_error = code;
}
unsigned long last_error() {
  return g_last_error;
}

}  // namespace zvp
