// The file of the running program. Programs installed together find each
// other through it: the tool starts the program beside it, the program its
// window build, and the registry-saving program finds its device.
#pragma once

#include <filesystem>

namespace kx {

// The running program's file with every link resolved; empty when the host
// cannot say.
std::filesystem::path runningProgramFile();

} // namespace kx
