// The last load error, kept per thread: one thread's load never changes what
// another thread reads back after its own failed load.
#include "standin.h"

namespace zvp {
namespace {
thread_local unsigned long t_last_error = FPDF_ERR_SUCCESS;
}

void set_last_error(unsigned long code) {
  t_last_error = code;
}
unsigned long last_error() {
  return t_last_error;
}

}  // namespace zvp
