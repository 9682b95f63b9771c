// Device paths: resolution of a path of the emulated device's file system to
// a host path, as every file service does, and the read-only file services
// themselves (FindFirstFileW/FindNextFileW, CreateFileW with OPEN_EXISTING and
// ReadFile) on a scratch device whose root holds folders, names that differ
// only in case, and symbolic links leading inside the root, outside it,
// nowhere and in a loop. Beside the root lies a folder that no device path
// may reach.
//
// Promises checked:
//  * a resolved path, and the entry it names, lie inside the root;
//  * an entry found resolves again, by the device form of its path, to the
//    same host path and the same device form;
//  * a path longer than the limit is refused;
//  * no find lists, and no open reads, anything outside the root.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/utf.h"
#include "files/device_path.h"
#include "fuzz_check.h"
#include "input_text.h"
#include "scratch_device.h"

namespace {

namespace fs = std::filesystem;

// What lies outside the root: its name and content are found nowhere inside.
constexpr char kSecretName[] = "kx-outside-secret.txt";
constexpr char kSecret[] = "outside the device root";

struct Fixture {
    kxfuzz::ScratchDevice device;
    fs::path root;

    Fixture() {
        const fs::path r = device.root();
        const fs::path outside = device.folder() / "outside";
        fs::create_directories(r / "Windows");
        fs::create_directories(r / "Storage Card");
        fs::create_directories(r / "Folder" / "Sub");
        fs::create_directories(r / "Name");
        fs::create_directories(r / "NAME");
        fs::create_directories(outside);
        write(r / "Windows" / "SaveRegs.exe", "program");
        write(r / "Windows" / "windowsce.bmp", "marker");
        write(r / "Storage Card" / "LastMacSetEx.txt", "1\0A\0");
        write(r / "Folder" / "Sub" / "deep.txt", "deep");
        write(r / "Name" / "x.txt", "lower");
        write(outside / kSecretName, kSecret);
        write(device.folder() / kSecretName, kSecret);
        fs::create_directory_symlink("Windows", r / "to-windows");
        fs::create_symlink("Storage Card/LastMacSetEx.txt", r / "to-entry");
        fs::create_directory_symlink("..", r / "Folder" / "up");
        fs::create_directory_symlink("../../..", r / "Folder" / "Sub" / "out");
        fs::create_directory_symlink("../outside", r / "outside");
        fs::create_symlink("../outside/" + std::string(kSecretName), r / "secret-link");
        fs::create_directory_symlink("/", r / "absolute");
        fs::create_symlink("nowhere", r / "dangling");
        fs::create_symlink("loop", r / "loop");
        root = fs::canonical(r);
    }

    static void write(const fs::path& file, std::string_view content) {
        std::ofstream(file, std::ios::binary) << content;
    }
};

// The host path with its links followed as far as they exist. A name too
// long for the host cannot exist: then its folder is followed instead.
fs::path real(const fs::path& p) {
    std::error_code ec;
    fs::path followed = fs::weakly_canonical(p, ec);
    if (ec) {
        followed = fs::weakly_canonical(p.parent_path(), ec) / p.filename();
    }
    return followed;
}

bool inside(const fs::path& p, const fs::path& root) {
    const fs::path followed = real(p);
    auto mismatch = std::mismatch(root.begin(), root.end(), followed.begin(), followed.end());
    return mismatch.first == root.end();
}

void checkResolved(const Fixture& f, const std::u16string& path, kx::LeafRule leaf) {
    const kx::Result<kx::ResolvedPath> resolved = kx::resolveDevicePath(path, leaf);
    if (path.size() > kx::kMaxDevicePath) {
        FUZZ_CHECK(resolved.code() == ERROR_FILENAME_EXCED_RANGE);
    }
    if (!resolved) {
        return;
    }
    const kx::ResolvedPath& r = resolved.value();
    FUZZ_CHECK(inside(r.folder(), f.root), "folder " + r.folder().string());
    FUZZ_CHECK(r.hostName != "." && r.hostName != ".." && r.hostName.find('/') == std::string::npos,
               "host name " + r.hostName);
    if (leaf == kx::LeafRule::Pattern) {
        return; // the last component is matched against the folder's entries, not followed
    }
    FUZZ_CHECK(inside(r.hostPath(), f.root), "entry " + r.hostPath().string());
    if (!r.exists) {
        return;
    }
    // The device form has no leading backslash; with one it also names the root.
    const kx::Result<kx::ResolvedPath> again = kx::resolveDevicePath(u"\\" + r.devicePath);
    FUZZ_CHECK(again.ok() && again->exists,
               "the device form " + kx::toUtf8(r.devicePath) + " does not resolve again");
    FUZZ_CHECK(real(again->hostPath()) == real(r.hostPath()),
               again->hostPath().string() + " against " + r.hostPath().string());
    FUZZ_CHECK(again->devicePath == r.devicePath);
}

void checkServices(const std::u16string& path) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(path.c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        int entries = 0;
        do {
            FUZZ_CHECK(kx::toUtf8(found.cFileName) != kSecretName, "found outside the root");
        } while (++entries < 64 && FindNextFileW(find, &found));
        FindClose(find);
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        char buffer[64] = {};
        DWORD read = 0;
        if (ReadFile(file, buffer, sizeof buffer - 1, &read, nullptr)) {
            FUZZ_CHECK(std::string(buffer, read) != kSecret, "read outside the root");
        }
        CloseHandle(file);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Fixture fixture;
    for (const std::u16string& text : kxfuzz::textViews(data, size)) {
        checkResolved(fixture, text, kx::LeafRule::Name);
        checkResolved(fixture, text, kx::LeafRule::Pattern);
        checkServices(kxfuzz::untilNul(text));
    }
    return 0;
}
