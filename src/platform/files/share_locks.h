// The share modes of open handles, seen by every process of the device.
//
// Each handle that reads or writes holds shared byte-range locks (open file
// description locks, so each handle's are its own) on marker bytes far past
// any data: one for its read access, one for its write access, one for each
// access it does not share. An open first takes its own markers, then looks
// for a conflicting marker of any other handle, in this process or another:
// its access against their denials, its denials against their access. Two
// conflicting opens racing each other may then both fail, never both
// succeed.
#pragma once

#include <windef.h>

namespace kx {

// Takes the markers of a handle with `access` and `share` on the open
// descriptor `fd` (opened for reading when `fdReads`) and checks them
// against every other handle of the file.
// Returns ERROR_SUCCESS, with *lockFd the descriptor that holds the markers
// when it is a new one (a handle that cannot read needs one that can) or -1;
// ERROR_SHARING_VIOLATION when another handle's sharing forbids the open.
// The markers last until the holding descriptor is closed.
DWORD takeShareMarkers(int fd, bool fdReads, DWORD access, DWORD share, int* lockFd);

} // namespace kx
