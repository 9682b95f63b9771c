// Whether a caller's buffer can be read or written, asked of the kernel
// instead of touched: a service given a bad pointer fails with the
// platform's error and changes nothing, where touching it would end the
// process.
//
// One system call looks at one byte of every page the buffer spans; a null
// pointer or a page that is not mapped (or not writable) makes it fail. An
// empty buffer is always usable.
#pragma once

#include <cstddef>

namespace kx {

bool callerMemoryReadable(const void* buffer, size_t size);
// Writable: each page's byte is read and written back unchanged.
bool callerMemoryWritable(void* buffer, size_t size);

} // namespace kx
