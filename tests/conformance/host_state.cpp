// The state that cases leave behind, read and made on the host's side with
// the standard library, so that it is seen independently of the services
// under test.
#include <fstream>
#include <iterator>
#include <system_error>

#include "conformance.h"

namespace kxc {

namespace fs = std::filesystem;

bool fileExists(const std::string& relative) {
    std::error_code ec;
    return fs::exists(scratchFolder() / relative, ec);
}

std::string readFile(const std::string& relative) {
    std::ifstream in(scratchFolder() / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& relative, const std::string& content) {
    fs::path file = scratchFolder() / relative;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

void makeFolder(const std::string& relative) {
    fs::create_directories(scratchFolder() / relative);
}

void makeReadOnly(const std::string& relative) {
    fs::permissions(scratchFolder() / relative,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

bool waitForFile(const std::string& relative) {
    // A started program is given a generous while; the wait ends as soon as
    // the file is there.
    for (int i = 0; i < 1500; ++i) {
        if (fileExists(relative)) {
            return true;
        }
        pauseBriefly();
    }
    return false;
}

int holdFile(const char* name, const char* access, const char* share) {
    std::string relative(name);
    Text wide(relative.begin(), relative.end());
    HANDLE h = CreateFileW(path(wide).c_str(), DWORD(std::stoul(access)), DWORD(std::stoul(share)),
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Written whole under another name first, so that it is never seen half
    // written.
    writeFile(relative + ".state.new", h != INVALID_HANDLE_VALUE ? "held" : "refused");
    fs::rename(scratchFolder() / (relative + ".state.new"),
               scratchFolder() / (relative + ".state"));
    waitForFile(relative + ".release");
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
    }
    writeFile(relative + ".closed", "");
    return 0;
}

std::string holderState(const std::string& name) {
    // Read until it reads whole: on the desktop the name is briefly held by
    // the rename that put it there.
    std::string state;
    for (int i = 0; i < 1500 && state.empty(); ++i) {
        if (fileExists(name + ".state")) {
            state = readFile(name + ".state");
        }
        if (state.empty()) {
            pauseBriefly();
        }
    }
    return state;
}

void resetScratch() {
    std::error_code ec;
    // Read-only files must be writable again before they can go on Windows.
    for (auto it = fs::recursive_directory_iterator(scratchFolder(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
    fs::remove_all(scratchFolder(), ec);
    fs::create_directories(scratchFolder());
}

} // namespace kxc
