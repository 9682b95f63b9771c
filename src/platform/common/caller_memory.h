// Whether a caller's buffer can be read or written, asked of the kernel
// instead of touched: a service given a bad pointer fails with the
// platform's error and changes nothing, where touching it would end the
// process.
//
// One system call looks at one byte of every page the buffer spans (up to
// 256 pages a call); a null pointer or a page that is not mapped (or not
// writable) makes it fail. A buffer on the main thread's stack, between the
// caller's frame and the stack's top, or in the main heap below the
// program's break, is known to be usable without a call.
// An empty buffer is always usable.
#pragma once

#include <cstddef>

namespace kx {

bool callerMemoryReadable(const void* buffer, size_t size);
// Writable: each page's byte is read and written back unchanged.
bool callerMemoryWritable(void* buffer, size_t size);

} // namespace kx
