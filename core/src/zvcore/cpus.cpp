#include "zvcore/cpus.h"

#include <sched.h>

#include <thread>

namespace zv::cpus {

unsigned usable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // A mask larger than the set above: the machine's count is the bound.
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

}  // namespace zv::cpus
