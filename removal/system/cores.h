// The processors this process may use, and how many threads the engine
// starts on them.
#pragma once

#include <optional>
#include <string_view>

namespace tamsel {

// The engine's work is shared by at most two threads: a calling thread and
// one more.
inline constexpr unsigned kMostThreads = 2;

// The cores this process may run on: its CPU affinity mask, bounded by the
// CPU quota of its cgroup.
unsigned UsableCores();

// The threads the engine's shared work takes: as many as the usable cores,
// up to kMostThreads.
unsigned ThreadsToUse();

// Whether the last minute's load leaves a core idle for a second thread. On
// cores that are all busy the threads are descheduled in turn, and each waits
// for the other once a block: measured here, one thread was then faster.
bool ACoreIsIdle();

// The whole cores a cgroup's cpu.max ("max 100000", "150000 100000") allows,
// or nothing when it sets no limit.
std::optional<unsigned> CoresOfCpuMax(std::string_view cpuMax);

}  // namespace tamsel
