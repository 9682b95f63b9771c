// The calling process's id, asked of the kernel once and kept: services that
// name their own process in a system call (probing caller memory, telling a
// forked child's objects from its parent's) need it often, and it changes
// only in a child made by fork, where it is asked again.
#pragma once

#include <sys/types.h>

namespace kx {

pid_t ownProcessId();

} // namespace kx
