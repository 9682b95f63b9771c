// The suite against the stand-in: a temporary device whose root holds the
// scratch folder; files are named by their device paths.
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <type_traits>
#include <variant>

#include "common/device.h"
#include "common/event_sink.h"
#include "common/utf.h"
#include "conformance.h"
#include "temp_device.h"

namespace kxc {

namespace {
kxtest::TempDevice* g_device = nullptr;
// The device folder of a holder's process, which has no TempDevice.
std::filesystem::path g_heldDevice;
pid_t g_holder = -1;
std::string g_holderName;

// Collects the message boxes that the window system reports.
class BoxSink : public kx::EventSink {
public:
    explicit BoxSink(BoxesShown& shown) : m_shown(shown) {}
    void report(const kx::Event& event) override {
        if (const auto* box = std::get_if<kx::MessageBoxShown>(&event)) {
            ++m_shown.count;
            m_shown.caption = kx::fromUtf8(box->caption);
            m_shown.text = kx::fromUtf8(box->text);
        }
    }

private:
    BoxesShown& m_shown;
};
} // namespace

const TCHAR* const kRegistryBase = _T("Software\\KestrixConformance");

std::filesystem::path scratchFolder() {
    return (g_device ? g_device->root() : g_heldDevice / "root") / "conformance";
}

bool startHolder(const Text& relative, DWORD access, DWORD share) {
    g_holderName = kx::toUtf8(relative);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string accessText = std::to_string(access);
    std::string shareText = std::to_string(share);
    std::string deviceText = g_device->folder().string();
    const char* argv[] = {
        self.c_str(),      "--hold", deviceText.c_str(), g_holderName.c_str(), accessText.c_str(),
        shareText.c_str(), nullptr};
    if (posix_spawn(&g_holder, self.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) !=
        0) {
        g_holder = -1;
        return false;
    }
    return holderState(g_holderName) == "held";
}

void endHolder() {
    if (g_holder < 0) {
        return;
    }
    writeFile(g_holderName + ".release", "");
    int status = 0;
    waitpid(g_holder, &status, 0);
    g_holder = -1;
    // The process may be seen to end before its handles are gone.
    waitForFile(g_holderName + ".closed");
    std::filesystem::remove(scratchFolder() / (g_holderName + ".closed"));
    std::filesystem::remove(scratchFolder() / (g_holderName + ".state"));
    std::filesystem::remove(scratchFolder() / (g_holderName + ".release"));
}

Text path(const Text& relative) {
    return Text(_T("\\conformance\\")) + relative;
}

// A new device starts with an empty registry.
void resetRegistry() {}

// A program of the device is a program of the host.
void writeProgram(const std::string& relative) {
    writeFile(relative, "#!/bin/sh\n[ \"$1\" = --started ] && : > \"$(dirname \"$0\")/$2\"\n");
    std::filesystem::permissions(scratchFolder() / relative, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
}

unsigned char* pageAfterGood() {
    static unsigned char* bad = [] {
        void* two = mmap(nullptr, 2 * kGoodPageSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        auto* start = static_cast<unsigned char*>(two);
        mprotect(start + kGoodPageSize, kGoodPageSize, PROT_NONE);
        return start + kGoodPageSize;
    }();
    return bad;
}

unsigned char* readOnlyPage() {
    static unsigned char* page = [] {
        void* one = mmap(nullptr, kGoodPageSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        mprotect(one, kGoodPageSize, PROT_READ);
        return static_cast<unsigned char*>(one);
    }();
    return page;
}

void pauseBriefly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// With no script, the headless window system answers a box at once and
// reports it as an event.
BoxesShown boxesShownDuring(const std::function<void()>& call) {
    BoxesShown shown;
    std::unique_ptr<kx::EventSink> previous = kx::setEventSink(std::make_unique<BoxSink>(shown));
    call();
    kx::setEventSink(std::move(previous));
    return shown;
}

} // namespace kxc

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--hold") {
        kxc::g_heldDevice = argv[2];
        kx::setCurrentDevice(kxc::g_heldDevice);
        return kxc::holdFile(argv[3], argv[4], argv[5]);
    }
    kxtest::TempDevice device{kxtest::kBare};
    kxc::g_device = &device;
    kxc::resetScratch();
    return kxc::runAll(argc > 1 ? argv[1] : nullptr);
}
