/*
 * Sets up and removes an emulated device folder for one test. Each constructor places the folder
 * "device" inside a fresh temporary folder. It is either laid out by the tool's init command, or
 * built by hand with an empty root and registry and then made current for this process. The
 * destructor removes the whole temporary folder. The file helpers resolve relative paths below
 * root(), and addFile creates any missing folders before writing.
 */
#include "temp_device.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/device.h"
#include "registry/registry_admin.h"
#include "must.h"

namespace kxtest {

namespace fs = std::filesystem;

TempDevice::TempDevice(const std::string& initArguments) : m_folder(makeTempFolder() / "device") {
    CommandResult r = tool("init " + initArguments);
    // A nonzero exit from init throws with the tool's error output, so a test never goes on with a
    // device that was only partly made.
    if (r.exitCode != 0) {
        throw std::runtime_error("kestrix-device init " + initArguments + " failed: " + r.err);
    }
}

TempDevice::TempDevice(BareDevice) : m_folder(makeTempFolder() / "device") {
    // The root is made first, so the bare device has an empty root as well as its registry.
    fs::create_directories(root());
    kxtest::must(kx::createRegistry(m_folder));
    makeCurrent();
}

TempDevice::~TempDevice() {
    std::error_code ec;
    // Removes the parent, the temporary folder made only for this device, so anything placed
    // beside "device" goes too; errors are ignored so the destructor cannot throw.
    fs::remove_all(m_folder.parent_path(), ec);
}

void TempDevice::makeCurrent() const {
    kx::setCurrentDevice(m_folder);
}

CommandResult TempDevice::tool(const std::string& arguments, const std::string& input) const {
    return runCommand(shellQuote((binDir() / "kestrix-device").string()) + " --device " +
                          shellQuote(m_folder.string()) + " " + arguments,
                      input);
}

fs::path TempDevice::addFile(std::string_view relative, std::string_view content) {
    fs::path p = root() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    return p;
}

fs::path TempDevice::addFolder(std::string_view relative) {
    fs::path p = root() / relative;
    fs::create_directories(p);
    return p;
}

std::string TempDevice::read(std::string_view relative) const {
    std::ifstream in(root() / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TempDevice::exists(std::string_view relative) const {
    std::error_code ec;
    // symlink_status makes a dangling symbolic link count as existing; on error the status is
    // not-found, and exists() then reports false.
    return fs::exists(fs::symlink_status(root() / relative, ec));
}

} // namespace kxtest
