// The start-up check of a device's root and objects folders: a link is
// named as the problem, and a folder found is held for its first user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/device.h"

namespace {

namespace fs = std::filesystem;

// mkdtemp replaces the XXXXXX in place and creates the folder, so the pattern must be a writable
// string. Each call gives a new, empty folder.
fs::path makeDeviceCheckFolder() {
    std::string pattern = (fs::temp_directory_path() / "kx-device-check-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
}

// Each case builds a fresh device folder and lays out root and objects as a folder, a link, a file
// or nothing. It then checks the problem text and which folders takeChecked hands out.
TEST(DeviceCheck, NamesALinkAndHoldsAFolderFoundForItsFirstUser) {
    enum class Stands { Folder, LinkToFolder, File, Nothing };
    struct Case {
        const char* what;
        Stands root;
        Stands objects;
        const char* problemNames; // empty: no problem
    };
    const Case cases[] = {
        {"both folders", Stands::Folder, Stands::Folder, ""},
        {"the root a link", Stands::LinkToFolder, Stands::Folder, "root"},
        {"the objects a link", Stands::Folder, Stands::LinkToFolder, "objects"},
        {"a file and nothing", Stands::File, Stands::Nothing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path base = makeDeviceCheckFolder();
        const fs::path elsewhere = base / "elsewhere";
        // Links point at this real folder outside the device folder, so a link always resolves to
        // a directory; only its being a link can be reported.
        fs::create_directories(elsewhere);
        const fs::path folder = base / "device";
        fs::create_directories(folder);
        auto lay = [&](const char* name, Stands stands) {
            const fs::path at = folder / name;
            switch (stands) {
            case Stands::Folder:
                fs::create_directory(at);
                break;
            case Stands::LinkToFolder:
                fs::create_directory_symlink(elsewhere, at);
                break;
            case Stands::File:
                std::ofstream(at) << "x";
                break;
            case Stands::Nothing:
                break;
            }
        };
        lay("root", c.root);
        lay("objects", c.objects);
        kx::Device device(folder);
        const std::string problem = device.linkedFolderProblem();
        // A non-empty name expects text such as "'s root (" together with "is a symbolic link". An
        // empty name expects no text at all, even for a file and a missing folder.
        if (*c.problemNames) {
            EXPECT_NE(problem.find(std::string("'s ") + c.problemNames + " ("), std::string::npos)
                << problem;
            EXPECT_NE(problem.find("is a symbolic link"), std::string::npos) << problem;
        } else {
            EXPECT_EQ(problem, "");
        }
        // exists() is checked only when root is a real folder.
        if (c.root == Stands::Folder) {
            EXPECT_TRUE(device.exists());
        }
        const struct {
            kx::Device::Checked which;
            Stands stands;
            fs::path at;
        } held[] = {{kx::Device::Checked::Root, c.root, device.rootDir()},
                    {kx::Device::Checked::Objects, c.objects, device.objectsDir()}};
        for (const auto& h : held) {
            const int fd = device.takeChecked(h.which);
            // No descriptor is expected for anything but a real folder. Objects gets none while
            // root is a link, even when objects itself is a real folder.
            if (h.stands != Stands::Folder ||
                (h.which == kx::Device::Checked::Objects && c.root == Stands::LinkToFolder)) {
                EXPECT_EQ(fd, -1) << h.at;
                if (fd >= 0) {
                    ::close(fd);
                }
                continue;
            }
            // lstat does not follow links, so equal inodes show that the held descriptor is the
            // folder at that path itself. It must also carry close-on-exec.
            ASSERT_GE(fd, 0) << h.at;
            struct stat heldStatus, pathStatus;
            EXPECT_EQ(::fstat(fd, &heldStatus), 0);
            EXPECT_EQ(::lstat(h.at.c_str(), &pathStatus), 0);
            EXPECT_EQ(heldStatus.st_ino, pathStatus.st_ino) << h.at;
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            ::close(fd);
            // A second take of the same folder gives -1: it goes to its first caller only.
            EXPECT_EQ(device.takeChecked(h.which), -1) << "taken once";
        }
        fs::remove_all(base);
    }
}

} // namespace
