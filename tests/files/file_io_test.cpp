// Reading, writing, positioning and handle checks of open files, and the
// storage faults that make them fail after the open.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <variant>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "common/event_sink.h"
#include "common/events.h"
#include "common/fault_injection.h"
#include "files/device_path.h"
#include "registry/key_path.h"
#include "scoped_env.h"
#include "temp_device.h"

namespace {

// Written into outputs before a call, so an output the call never writes shows up as this value.
constexpr DWORD kMarker = 0xdeadbeef;
// Placed just past the bytes asked for; a read that keeps to its length leaves it unchanged.
constexpr unsigned char kGuard = 0xAB;

// Shares reading and writing so a test can hold several handles on one file at a time.
HANDLE openFile(const char16_t* path, DWORD access, DWORD disposition = OPEN_EXISTING) {
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(FileIo, WritesAndReadsBackWithinTheBuffer) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFolder("Storage Card");
    HANDLE w = openFile(u"Storage Card\\LastMacSetEx.txt", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    // Adjacent literals join into 12 bytes plus the array's closing nul; only the 12 bytes are
    // written.
    const char data[] = "1\0A\0"
                        "2\0B\0"
                        "3\0C\0";
    DWORD written = kMarker;
    ASSERT_TRUE(WriteFile(w, data, 12, &written, nullptr));
    EXPECT_EQ(written, 12u);
    EXPECT_TRUE(FlushFileBuffers(w));
    EXPECT_TRUE(CloseHandle(w));

    // Reopened under another case of the name, so the read also checks that the look-up ignores
    // case.
    HANDLE r = openFile(u"storage card\\lastmacsetex.txt", GENERIC_READ);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    // Set to the marker so the test proves GetFileSize writes 0 into the high part.
    DWORD high = kMarker;
    EXPECT_EQ(GetFileSize(r, &high), 12u);
    EXPECT_EQ(high, 0u);
    unsigned char buffer[13];
    std::memset(buffer, 0, sizeof buffer);
    buffer[12] = kGuard;
    DWORD read = kMarker;
    // Asking for more than there is reads what there is and stops.
    ASSERT_TRUE(ReadFile(r, buffer, 12, &read, nullptr));
    EXPECT_EQ(read, 12u);
    EXPECT_EQ(std::memcmp(buffer, data, 12), 0);
    EXPECT_EQ(buffer[12], kGuard);
    read = kMarker;
    // At the end of the file a read succeeds and reports 0 bytes rather than failing.
    ASSERT_TRUE(ReadFile(r, buffer, 12, &read, nullptr));
    EXPECT_EQ(read, 0u) << "at the end of the file";
    EXPECT_TRUE(CloseHandle(r));
}

TEST(FileIo, MovesTheFilePointer) {
    struct Case {
        const char* name;
        LONG startAt;
        LONG distance;
        DWORD method;
        DWORD expected; // INVALID_SET_FILE_POINTER: fails
        DWORD error;
    };
    // The file holds 10 bytes: from the end, -1 gives 9 and +10 gives 20, past the end; from 4, -1
    // from the start or -5 from the current position would reach -1 and fail.
    const Case cases[] = {
        {"from the start", 0, 3, FILE_BEGIN, 3, 0},
        {"from the current", 3, 2, FILE_CURRENT, 5, 0},
        {"back from the end", 0, -1, FILE_END, 9, 0},
        {"past the end", 0, 10, FILE_END, 20, 0},
        {"before the start", 4, -1, FILE_BEGIN, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
        {"before the start from here", 4, -5, FILE_CURRENT, INVALID_SET_FILE_POINTER,
         ERROR_NEGATIVE_SEEK},
        {"unknown method", 4, 0, 7, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxtest::TempDevice device{kxtest::kBare};
        device.addFile("a.bin", "0123456789");
        HANDLE h = openFile(u"a.bin", GENERIC_READ);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // The start position is set first so a failed move can be compared against it afterwards.
        ASSERT_EQ(SetFilePointer(h, c.startAt, nullptr, FILE_BEGIN), DWORD(c.startAt));
        SetLastError(kMarker);
        EXPECT_EQ(SetFilePointer(h, c.distance, nullptr, c.method), c.expected);
        if (c.error != 0) {
            EXPECT_EQ(GetLastError(), c.error);
            // A failed move leaves the pointer where it was.
            EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), DWORD(c.startAt));
        }
        CloseHandle(h);
    }
}

// Keeps the offsets of the bytes written, as the event stream reports them.
class WrittenAtSink : public kx::EventSink {
public:
    // Keeps a reference, so the vector must outlive the sink.
    explicit WrittenAtSink(std::vector<uint64_t>& offsets) : m_offsets(offsets) {}
    void report(const kx::Event& event) override {
        if (const auto* written = std::get_if<kx::FileWritten>(&event)) {
            m_offsets.push_back(written->offset);
        }
    }

private:
    std::vector<uint64_t>& m_offsets;
};

// Each handle has its own pointer, which a transfer moves by what it
// moved; a write goes, and is reported, where the pointer stands.
TEST(FileIo, EachHandleTransfersAtItsOwnPointer) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFolder("Storage Card");
    std::vector<uint64_t> offsets;
    // The sink that was in place before is returned and put back at the end so later tests report
    // as before.
    std::unique_ptr<kx::EventSink> previous =
        kx::setEventSink(std::make_unique<WrittenAtSink>(offsets));
    HANDLE w = openFile(u"Storage Card\\x.txt", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    HANDLE r = openFile(u"Storage Card\\x.txt", GENERIC_READ);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    DWORD count = 0;
    // w writes at its own pointer 0 (reported offset 0) and moves it to 10, while r's pointer
    // stays at 0.
    ASSERT_TRUE(WriteFile(w, "0123456789", 10, &count, nullptr));
    char got[8] = {};
    ASSERT_TRUE(ReadFile(r, got, 4, &count, nullptr));
    EXPECT_EQ(std::string(got, count), "0123");
    // Written at 10, reported as offset 10; w's pointer moves to 12.
    ASSERT_TRUE(WriteFile(w, "AB", 2, &count, nullptr));
    EXPECT_EQ(SetFilePointer(w, 0, nullptr, FILE_CURRENT), 12u);
    ASSERT_TRUE(ReadFile(r, got, 4, &count, nullptr));
    EXPECT_EQ(std::string(got, count), "4567");
    EXPECT_EQ(SetFilePointer(r, 0, nullptr, FILE_CURRENT), 8u);
    // Past the end a read gives nothing and leaves the pointer; a write
    // there fills the gap with zeros.
    EXPECT_EQ(SetFilePointer(r, 20, nullptr, FILE_BEGIN), 20u);
    ASSERT_TRUE(ReadFile(r, got, 4, &count, nullptr));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(SetFilePointer(r, 0, nullptr, FILE_CURRENT), 20u);
    // From the end of the 12-byte file, -1 gives 11; "xy" then overwrites B and extends the file
    // to 13 bytes.
    EXPECT_EQ(SetFilePointer(w, -1, nullptr, FILE_END), 11u);
    ASSERT_TRUE(WriteFile(w, "xy", 2, &count, nullptr));
    EXPECT_EQ(SetFilePointer(w, 16, nullptr, FILE_BEGIN), 16u);
    // Written at 16, leaving bytes 13 to 15 as zeros; the file becomes 17 bytes long.
    ASSERT_TRUE(WriteFile(w, "z", 1, &count, nullptr));
    EXPECT_EQ(SetFilePointer(r, 8, nullptr, FILE_BEGIN), 8u);
    ASSERT_TRUE(ReadFile(r, got, 8, &count, nullptr));
    // Bytes 8 to 15 are 8, 9, A, x, y, three zeros from the gap; the z at 16 lies beyond the 8
    // bytes asked for.
    EXPECT_EQ(std::string(got, count), std::string("89Axy\0\0\0z", 9).substr(0, 8));
    EXPECT_EQ(GetFileSize(w, nullptr), 17u);
    // One offset per write, each where w's pointer stood: 0, 10, 11, 16.
    EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 10, 11, 16}));
    EXPECT_TRUE(CloseHandle(r));
    EXPECT_TRUE(CloseHandle(w));
    kx::setEventSink(std::move(previous));
}

// Transfers through one handle from several threads each take their own
// stretch of the file: none overwrites another's, none is lost.
TEST(FileIo, ThreadsSharingAHandleWriteOneAfterAnother) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFolder("Storage Card");
    HANDLE h = openFile(u"Storage Card\\log.txt", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    constexpr int kThreads = 4;
    // 4 threads times 2000 records of 4 bytes each make 32000 bytes.
    constexpr int kRecords = 2000;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([h, t] {
            for (int i = 0; i < kRecords; ++i) {
                // Thread letter, record number low byte and high byte, newline; 2000 fits in the
                // two bytes.
                const unsigned char record[4] = {uint8_t('a' + t), uint8_t(i & 0xFF),
                                                 uint8_t(i >> 8), '\n'};
                DWORD count = 0;
                // The result is not checked here; the file's contents show afterwards whether
                // every write landed.
                WriteFile(h, record, sizeof record, &count, nullptr);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    // A size of exactly every record means no write landed over another's bytes.
    ASSERT_EQ(GetFileSize(h, nullptr), DWORD(kThreads * kRecords * 4));
    std::vector<unsigned char> all(kThreads * kRecords * 4);
    ASSERT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
    DWORD count = 0;
    ASSERT_TRUE(ReadFile(h, all.data(), DWORD(all.size()), &count, nullptr));
    ASSERT_EQ(count, all.size());
    std::vector<int> seen(kThreads * kRecords, 0);
    for (size_t at = 0; at < all.size(); at += 4) {
        const int t = all[at] - 'a';
        const int i = all[at + 1] | (all[at + 2] << 8);
        // The range check keeps the index into seen in bounds before it is used.
        ASSERT_TRUE(t >= 0 && t < kThreads && i < kRecords && all[at + 3] == '\n') << at;
        ++seen[size_t(t * kRecords + i)];
    }
    // Every thread's every record must appear exactly once: none lost, none doubled.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kThreads * kRecords);
    EXPECT_TRUE(CloseHandle(h));
}

TEST(FileIo, MovesTheFilePointerWithAHighPart) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFile("a.bin", "0123456789");
    HANDLE h = openFile(u"a.bin", GENERIC_READ);
    LONG high = 0;
    EXPECT_EQ(SetFilePointer(h, 7, &high, FILE_BEGIN), 7u);
    EXPECT_EQ(high, 0);
    high = 1;
    // A high part of 1 with 2 gives 4 GiB + 2, past this 10-byte file, and the high part is given
    // back unchanged.
    EXPECT_EQ(SetFilePointer(h, 2, &high, FILE_BEGIN), 2u);
    EXPECT_EQ(high, 1) << "4 GiB + 2";
    // Without a high part the position at 4 GiB + 2 cannot be given back, so the call fails.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER)
        << "the position does not fit without a high part";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    CloseHandle(h);
}

TEST(FileIo, SetEndOfFileCutsAtThePointer) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFile("a.bin", "0123456789");
    HANDLE h = openFile(u"a.bin", GENERIC_READ | GENERIC_WRITE);
    // With the pointer at 4, cutting there leaves the first four bytes, "0123".
    SetFilePointer(h, 4, nullptr, FILE_BEGIN);
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 4u);
    CloseHandle(h);
    EXPECT_EQ(device.read("a.bin"), "0123");
}

TEST(FileIo, RefusesWhatTheHandleWasNotOpenedFor) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFile("a.bin", "0123456789");
    HANDLE reader = openFile(u"a.bin", GENERIC_READ);
    HANDLE writer = openFile(u"a.bin", GENERIC_WRITE);
    char buffer[4];
    DWORD count = kMarker;
    // A handle opened only for reading may not write; the count is set to 0, not left as the
    // marker.
    EXPECT_FALSE(WriteFile(reader, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    count = kMarker;
    EXPECT_FALSE(ReadFile(writer, buffer, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(count, 0u);

    // Overlapped requests and missing counts are not supported; a buffer
    // that is not memory transfers nothing.
    OVERLAPPED* overlapped = reinterpret_cast<OVERLAPPED*>(buffer);
    EXPECT_FALSE(ReadFile(reader, buffer, 4, &count, overlapped));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(WriteFile(writer, "x", 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // A null buffer fails with ERROR_NOACCESS, not ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(ReadFile(reader, nullptr, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOACCESS));
    CloseHandle(reader);
    CloseHandle(writer);
    // None of the refused calls changed the file.
    EXPECT_EQ(device.read("a.bin"), "0123456789");
}

TEST(FileIo, EveryServiceRejectsHandlesThatAreNotOpenFiles) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFile("a.bin", "0123456789");
    // A handle that was valid once and has been closed.
    HANDLE closed = openFile(u"a.bin", GENERIC_READ);
    ASSERT_TRUE(CloseHandle(closed));
    WIN32_FIND_DATAW found;
    // A valid handle of another kind, a find search, which no file service may accept.
    HANDLE search = FindFirstFileW(u"a.bin", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);

    const std::pair<const char*, HANDLE> handles[] = {
        {"closed", closed},      {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE},
        {"null", nullptr},       {"made up", reinterpret_cast<HANDLE>(0x4242)},
        {"find search", search},
    };
    char buffer[4];
    DWORD count;
    LONG high;
    // The lambdas share buffer, count and high by reference.
    const std::pair<const char*, std::function<bool(HANDLE)>> services[] = {
        {"ReadFile", [&](HANDLE h) { return ReadFile(h, buffer, 4, &count, nullptr) != 0; }},
        {"WriteFile", [&](HANDLE h) { return WriteFile(h, "x", 1, &count, nullptr) != 0; }},
        {"GetFileSize", [&](HANDLE h) { return GetFileSize(h, &count) != INVALID_FILE_SIZE; }},
        {"SetFilePointer",
         [&](HANDLE h) {
             // Reset on each call so a value left by an earlier call does not turn the offset into
             // a high position.
             high = 0;
             return SetFilePointer(h, 0, &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
         }},
        {"SetEndOfFile", [&](HANDLE h) { return SetEndOfFile(h) != 0; }},
        {"FlushFileBuffers", [&](HANDLE h) { return FlushFileBuffers(h) != 0; }},
        {"CloseHandle", [&](HANDLE h) { return CloseHandle(h) != 0; }},
    };
    // Every service is tried on every handle; CloseHandle must refuse the search handle, which is
    // why FindClose can still close it afterwards.
    for (const auto& [serviceName, call] : services) {
        for (const auto& [handleName, h] : handles) {
            SCOPED_TRACE(std::string(serviceName) + " on a " + handleName + " handle");
            SetLastError(kMarker);
            EXPECT_FALSE(call(h));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        }
    }
    EXPECT_TRUE(FindClose(search));
    EXPECT_EQ(device.read("a.bin"), "0123456789");
}

TEST(FileIo, LastErrorBelongsToTheThread) {
    SetLastError(5);
    DWORD seen = kMarker;
    // A new thread starts with its own last error, 0, and does not see this thread's 5.
    std::thread([&] { seen = GetLastError(); }).join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), 5u);
}

// ---------------------------------------------------------------- faults

TEST(StorageFaults, FailWritesAndReadsAfterTheOpen) {
    struct Case {
        const char* faults;
        const char16_t* path;
        bool writeOk;
        DWORD writeError;
        // Count reported by the write and also the file size that must follow.
        DWORD written;
        bool readOk;
        DWORD readError;
    };
    // A fault with no path applies everywhere; a path must match whole names, so "Storage" does
    // not match "Storage Card"; "write-short" writes 6 of 12 bytes; an unknown entry like "bogus"
    // is skipped and the rest still applies.
    const Case cases[] = {
        {"write-full:Storage Card", u"Storage Card\\LastMacSetEx.txt", false, ERROR_DISK_FULL, 0,
         true, 0},
        {"write-full:\\storage card\\", u"STORAGE CARD\\x.txt", false, ERROR_DISK_FULL, 0, true, 0},
        {"write-full", u"Windows\\x.txt", false, ERROR_DISK_FULL, 0, true, 0},
        {"write-full:Storage Card", u"Windows\\x.txt", true, 0, 12, true, 0},
        {"write-full:Storage", u"Storage Card\\x.txt", true, 0, 12, true, 0},
        {"write-short:Storage Card", u"Storage Card\\x.txt", true, 0, 6, true, 0},
        {"read-error:Storage Card/LastMacSetEx.txt", u"Storage Card\\LastMacSetEx.txt", true, 0, 12,
         false, ERROR_READ_FAULT},
        {"bogus;read-error:Storage Card", u"Storage Card\\x.txt", true, 0, 12, false,
         ERROR_READ_FAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        kxtest::TempDevice device{kxtest::kBare};
        device.addFolder("Storage Card");
        device.addFolder("Windows");
        // Opened before the faults are set, so each fault hits only the transfers made after the
        // open.
        HANDLE h = CreateFileW(c.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        kxtest::ScopedEnv faults("KESTRIX_FAULTS", c.faults);
        DWORD count = kMarker;
        SetLastError(0);
        EXPECT_EQ(WriteFile(h, "0123456789AB", 12, &count, nullptr) != 0, c.writeOk);
        EXPECT_EQ(count, c.written);
        if (!c.writeOk) {
            EXPECT_EQ(GetLastError(), c.writeError);
        }
        // The file must hold exactly what the write reported, e.g. 6 bytes for write-short.
        EXPECT_EQ(GetFileSize(h, nullptr), c.written) << "nothing beyond what was reported";
        SetFilePointer(h, 0, nullptr, FILE_BEGIN);
        char buffer[16];
        count = kMarker;
        SetLastError(0);
        EXPECT_EQ(ReadFile(h, buffer, sizeof buffer, &count, nullptr) != 0, c.readOk);
        if (!c.readOk) {
            EXPECT_EQ(GetLastError(), c.readError);
            // A read fault reports no bytes read at all.
            EXPECT_EQ(count, 0u);
        }
        CloseHandle(h);
    }
}

TEST(StorageFaults, WriteProtectRefusesEveryChange) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFile("Storage Card/LastMacSetEx.txt", "kept");
    device.addFile("Windows/free.txt", "free");
    kxtest::ScopedEnv faults("KESTRIX_FAULTS", "write-protect:Storage Card");

    // Each of these either asks to write or may create or empty the file, so each is refused under
    // write protection.
    const std::pair<DWORD, DWORD> refused[] = {
        {GENERIC_WRITE, OPEN_EXISTING},
        {GENERIC_READ, CREATE_ALWAYS},
        {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
    };
    for (const auto& [access, disposition] : refused) {
        SCOPED_TRACE("access " + std::to_string(access) + " disposition " +
                     std::to_string(disposition));
        SetLastError(0);
        EXPECT_EQ(CreateFileW(u"storage card\\LastMacSetEx.txt", access, 0, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    }
    // Creating a new file in the protected folder is also refused.
    EXPECT_EQ(CreateFileW(u"Storage Card\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(u"Storage Card\\LastMacSetEx.txt"));
    // Moving a file from an unprotected folder into the protected one is refused with
    // ERROR_ACCESS_DENIED.
    EXPECT_FALSE(MoveFileW(u"Windows\\free.txt", u"Storage Card\\free.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    // Opening for reading alone is still allowed under write protection.
    HANDLE reader = openFile(u"Storage Card\\LastMacSetEx.txt", GENERIC_READ);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "reading stays possible";
    CloseHandle(reader);
    EXPECT_EQ(device.read("Storage Card/LastMacSetEx.txt"), "kept");
    EXPECT_FALSE(device.exists("Storage Card/new.txt"));
    EXPECT_EQ(device.read("Windows/free.txt"), "free");
}

TEST(StorageFaults, ParsesTheSwitchAndNamesWhatItCannotUse) {
    // File fault paths are made canonical as device paths, registry fault paths as key paths.
    const kx::FaultPathRules kFaultPathRules{kx::canonicalDevicePath, kx::canonicalKeyPath};
    struct Case {
        const char* text;
        size_t faults;
        const char16_t* firstPrefix; // of the first fault, when there is one
        const char* problem;         // part of the first problem; null: none
    };
    // Spaces and slashes around a path are dropped, so " write-full : /Storage Card/ " gives
    // "Storage Card"; "a\\b" collapses to "a\b", and an empty entry between ";;" is skipped.
    const Case cases[] = {
        {"", 0, nullptr, nullptr},
        {"write-full", 1, u"", nullptr},
        {" write-full : /Storage Card/ ", 1, u"Storage Card", nullptr},
        {"read-error:a\\\\b;;write-short:c", 2, u"a\\b", nullptr},
        {"write-fool:x;read-error", 1, u"", "\"write-fool:x\": unknown fault \"write-fool\""},
        {"write-fool:x", 0, nullptr, "did you mean write-full?"},
        {"WRITE-FULL", 0, nullptr, "unknown fault \"WRITE-FULL\""},
        {":Storage Card", 0, nullptr, "no fault kind before ':'"},
        {"write-full:", 0, nullptr, "no path after ':'"},
        {"write-full:C:\\Storage Card", 0, nullptr, "holds ':'"},
        {"write-full:Storage Card\\*.txt", 0, nullptr, "holds '*'"},
        {"write-full:Storage Card\\..\\Windows", 0, nullptr, "holds \"..\""},
        {"write-full:\tx", 1, u"x", nullptr},
        // Registry kinds name a key from its root, long or short.
        {"reg-set:HKLM\\Comm\\EMACB1\\", 1, u"HKEY_LOCAL_MACHINE\\Comm\\EMACB1", nullptr},
        {"reg-flush:\\hkey_local_machine\\Drivers", 1, u"HKEY_LOCAL_MACHINE\\Drivers", nullptr},
        {"reg-open", 1, u"", nullptr},
        {"reg-create:Comm\\EMACB1", 0, nullptr, "names a key from its root"},
        {"reg-set:HKLM\\Comm\\\\EMACB1", 0, nullptr, "empty key name"},
        {"reg-set:", 0, nullptr, "no key after ':'"},
        {"reg-sett:HKLM", 0, nullptr, "did you mean reg-set?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> problems;
        std::vector<kx::Fault> faults = kx::parseFaults(c.text, kFaultPathRules, &problems);
        EXPECT_EQ(faults.size(), c.faults);
        if (c.firstPrefix && !faults.empty()) {
            EXPECT_EQ(faults[0].prefix, c.firstPrefix);
        }
        if (c.problem) {
            // Each case that names a problem must raise exactly one, even when another entry of
            // the text still parses.
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
        } else {
            EXPECT_TRUE(problems.empty()) << problems.front();
        }
    }
    // 300 characters are longer than the 259 a fault path may have, so no fault is made and one
    // problem names the limit.
    const std::string longPath(300, 'a');
    std::vector<std::string> problems;
    EXPECT_TRUE(kx::parseFaults("read-error:" + longPath, kFaultPathRules, &problems).empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("longer than 259"), std::string::npos);
}

} // namespace
