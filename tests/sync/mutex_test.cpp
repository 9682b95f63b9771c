// CreateMutexW, WaitForSingleObject and ReleaseMutex: ownership within a
// process, and a named mutex shared with other processes of the device.
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "temp_device.h"

namespace {

const char16_t* const kName = u"Kestrix test mutex";

// A child process that runs `body` and reports its result as exit status;
// `go` lets the parent say when it may start, `done` tells the parent that it
// has reached its waiting point.
class Child {
public:
    explicit Child(const std::function<int(int go, int done)>& body) {
        if (::pipe(m_go) != 0 || ::pipe(m_done) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(m_go[1]);
            ::close(m_done[0]);
            ::_exit(body(m_go[0], m_done[1]));
        }
        ::close(m_go[0]);
        ::close(m_done[1]);
    }
    ~Child() {
        ::close(m_go[1]);
        ::close(m_done[0]);
    }
    void go() { ASSERT_EQ(::write(m_go[1], "g", 1), 1); }
    // Waits until the child has signalled.
    void waitDone() {
        char c;
        ASSERT_EQ(::read(m_done[0], &c, 1), 1);
    }
    int exitStatus() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

private:
    int m_go[2] = {-1, -1};
    int m_done[2] = {-1, -1};
    pid_t m_pid = -1;
};

void signal(int fd) {
    ssize_t n = ::write(fd, "d", 1);
    (void)n;
}

void await(int fd) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    (void)n;
}

TEST(Mutex, IsTakenAgainByItsOwnerAndReleasedAsOftenAsTaken) {
    kxtest::TempDevice device{kxtest::kBare};
    for (const char16_t* name : {static_cast<const char16_t*>(nullptr), kName}) {
        SCOPED_TRACE(name ? "named" : "unnamed");
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
        ASSERT_NE(mutex, nullptr);
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        // Another thread cannot have it until both takes are released.
        auto tryOther = [&] {
            DWORD result = 0;
            std::thread other([&] {
                result = WaitForSingleObject(mutex, 0);
                if (result == WAIT_OBJECT_0) {
                    ReleaseMutex(mutex);
                }
            });
            other.join();
            return result;
        };
        EXPECT_EQ(tryOther(), WAIT_TIMEOUT);
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_EQ(tryOther(), WAIT_TIMEOUT);
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_EQ(tryOther(), WAIT_OBJECT_0);
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(ReleaseMutex(mutex));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));
        EXPECT_TRUE(CloseHandle(mutex));
    }
}

TEST(Mutex, ANamedMutexIsOneObjectForEveryHandleOfTheName) {
    kxtest::TempDevice device{kxtest::kBare};
    SetLastError(0xdeadbeef);
    HANDLE first = CreateMutexW(nullptr, TRUE, kName);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    HANDLE second = CreateMutexW(nullptr, FALSE, kName);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    HANDLE otherName = CreateMutexW(nullptr, FALSE, u"kestrix test mutex");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)) << "names are compared with their case";
    // Owned from the start through the first handle, released through the second.
    EXPECT_TRUE(ReleaseMutex(second));
    for (HANDLE h : {first, second, otherName}) {
        EXPECT_TRUE(CloseHandle(h));
    }
    SetLastError(0xdeadbeef);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// The lock file of a named mutex, or the objects folder that holds it,
// replaced by something that leads out of the device or is no file: the
// mutex is not made, the call fails with the platform's error, and what the
// link leads to is left as it was.
TEST(Mutex, ANamedMutexIsNeverMadeThroughALinkOrSpecialFile) {
    namespace fs = std::filesystem;
    enum class Plant { HardLink, SymbolicLink, Fifo, Folder, LinkedObjectsFolder };
    const std::pair<const char*, Plant> plants[] = {
        {"hard link", Plant::HardLink},
        {"symbolic link", Plant::SymbolicLink},
        {"FIFO", Plant::Fifo},
        {"folder", Plant::Folder},
        {"objects folder a symbolic link", Plant::LinkedObjectsFolder},
    };
    for (const auto& [what, plant] : plants) {
        SCOPED_TRACE(what);
        kxtest::TempDevice device{kxtest::kBare};
        // Made, then opened again: the process keeps the lock file when its
        // last handle is closed.
        for (int open = 0; open < 2; ++open) {
            HANDLE made = CreateMutexW(nullptr, FALSE, kName);
            ASSERT_NE(made, nullptr);
            ASSERT_TRUE(CloseHandle(made));
        }
        const fs::path objects = device.folder() / "objects";
        const fs::path lockFile = fs::directory_iterator(objects)->path();
        fs::remove(lockFile);
        const fs::path outside = device.folder().string() + "-outside";
        fs::create_directory(outside);
        const fs::path secret = outside / "secret";
        std::ofstream(secret) << "secret";
        switch (plant) {
        case Plant::HardLink:
            fs::create_hard_link(secret, lockFile);
            break;
        case Plant::SymbolicLink:
            fs::create_symlink(outside / "new", lockFile);
            break;
        case Plant::Fifo:
            ASSERT_EQ(::mkfifo(lockFile.c_str(), 0666), 0);
            break;
        case Plant::Folder:
            fs::create_directory(lockFile);
            break;
        case Plant::LinkedObjectsFolder:
            fs::remove_all(objects);
            fs::create_directory_symlink(outside, objects);
            break;
        }
        SetLastError(0);
        EXPECT_EQ(CreateMutexW(nullptr, FALSE, kName), nullptr);
        EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));
        std::vector<fs::path> left;
        for (const fs::directory_entry& e : fs::directory_iterator(outside)) {
            left.push_back(e.path().filename());
        }
        EXPECT_EQ(left, std::vector<fs::path>{"secret"});
        std::ifstream in(secret);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, "secret");
        fs::remove_all(outside);
    }
}

TEST(Mutex, ANamedMutexPassesBetweenProcesses) {
    kxtest::TempDevice device{kxtest::kBare};
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kName);
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);

    Child child([](int go, int done) {
        HANDLE theirs = CreateMutexW(nullptr, FALSE, kName);
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return 1;
        }
        if (WaitForSingleObject(theirs, 50) != WAIT_TIMEOUT) {
            return 2;
        }
        signal(done);
        await(go);
        // Waits for the parent's release, then holds it until told.
        if (WaitForSingleObject(theirs, INFINITE) != WAIT_OBJECT_0) {
            return 3;
        }
        signal(done);
        await(go);
        ReleaseMutex(theirs);
        return 0;
    });
    child.waitDone();
    child.go();
    EXPECT_TRUE(ReleaseMutex(mutex));
    child.waitDone();
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    child.go();
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(child.exitStatus(), 0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// The device's objects folder removed and made again while the process
// runs (as laying the device out again does): a named mutex opened after it
// lives in the new folder, where every other process looks for it.
TEST(Mutex, ANamedMutexOpenedAfterTheObjectsFolderWasRemadeIsInTheNewOne) {
    namespace fs = std::filesystem;
    kxtest::TempDevice device{kxtest::kBare};
    HANDLE before = CreateMutexW(nullptr, FALSE, kName);
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(CloseHandle(before));
    const fs::path objects = device.folder() / "objects";
    fs::remove_all(objects);
    fs::create_directory(objects);

    HANDLE mutex = CreateMutexW(nullptr, TRUE, kName);
    ASSERT_NE(mutex, nullptr) << GetLastError();
    EXPECT_EQ(std::distance(fs::directory_iterator(objects), fs::directory_iterator()), 1);
    Child child([](int, int) {
        HANDLE theirs = CreateMutexW(nullptr, FALSE, kName);
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return 1;
        }
        return WaitForSingleObject(theirs, 0) == WAIT_TIMEOUT ? 0 : 2;
    });
    EXPECT_EQ(child.exitStatus(), 0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// A named mutex opened again after its last handle was closed is the one
// that the other processes of the device open: the lock file now at its
// name, not one that stood there before, and never a copy of the
// parent's that a child made by fork holds.
TEST(Mutex, ANamedMutexOpenedAgainIsTheOneTheOtherProcessesOpen) {
    namespace fs = std::filesystem;
    kxtest::TempDevice device{kxtest::kBare};
    for (int open = 0; open < 2; ++open) {
        HANDLE made = CreateMutexW(nullptr, FALSE, kName);
        ASSERT_NE(made, nullptr);
        ASSERT_TRUE(CloseHandle(made));
    }
    // Taken in a child while the parent has no handle, then in the parent.
    Child taker([](int go, int done) {
        HANDLE theirs = CreateMutexW(nullptr, TRUE, kName);
        if (theirs == nullptr || GetLastError() != ERROR_SUCCESS) {
            return 1;
        }
        signal(done);
        await(go);
        return 0;
    });
    taker.waitDone();
    HANDLE mine = CreateMutexW(nullptr, FALSE, kName);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(mine, 0), DWORD(WAIT_TIMEOUT));
    taker.go();
    EXPECT_EQ(taker.exitStatus(), 0);
    ASSERT_TRUE(CloseHandle(mine));

    // The lock file replaced while no handle was open here.
    const fs::path lockFile = fs::directory_iterator(device.folder() / "objects")->path();
    fs::remove(lockFile);
    std::ofstream(lockFile).close();
    mine = CreateMutexW(nullptr, TRUE, kName);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    Child other([](int, int) {
        HANDLE theirs = CreateMutexW(nullptr, FALSE, kName);
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return 1;
        }
        return WaitForSingleObject(theirs, 0) == WAIT_TIMEOUT ? 0 : 2;
    });
    EXPECT_EQ(other.exitStatus(), 0);
    ReleaseMutex(mine);
    CloseHandle(mine);
}

// A process that ends while it owns the mutex gives it up.
TEST(Mutex, ANamedMutexIsFreedWhenItsOwnerDies) {
    kxtest::TempDevice device{kxtest::kBare};
    Child child([](int go, int done) {
        HANDLE theirs = CreateMutexW(nullptr, TRUE, kName);
        signal(done);
        await(go);
        (void)theirs;
        ::raise(SIGKILL);
        return 0;
    });
    child.waitDone();
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kName);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    child.go();
    EXPECT_EQ(child.exitStatus(), 100 + SIGKILL);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

} // namespace
