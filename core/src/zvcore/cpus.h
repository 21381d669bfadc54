// How many processors this process may run on.
#pragma once

namespace zv::cpus {

// The processors of the process's affinity mask (taskset, cgroups' cpusets),
// which may be far fewer than the machine has; at least 1.
unsigned usable();

}  // namespace zv::cpus
