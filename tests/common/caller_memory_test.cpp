// Caller memory: which buffers a service may use, asked without touching
// them, wherever the asking thread runs and whichever process asks.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "common/caller_memory.h"

namespace {

size_t callerMemoryTestPage() {
    return size_t(::sysconf(_SC_PAGESIZE));
}

// Pages mapped for a test, each with its own protection, unmapped at the end.
class MappedPages {
public:
    explicit MappedPages(std::vector<int> protections) : m_count(protections.size()) {
        m_base = static_cast<unsigned char*>(::mmap(nullptr, m_count * callerMemoryTestPage(),
                                                    PROT_READ | PROT_WRITE,
                                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (m_base == MAP_FAILED) {
            m_base = nullptr;
            return;
        }
        for (size_t i = 0; i < m_count; ++i) {
            std::memset(page(i), 0x5A, callerMemoryTestPage());
            ::mprotect(page(i), callerMemoryTestPage(), protections[i]);
        }
    }
    ~MappedPages() {
        if (m_base) {
            ::munmap(m_base, m_count * callerMemoryTestPage());
        }
    }
    MappedPages(const MappedPages&) = delete;
    MappedPages& operator=(const MappedPages&) = delete;

    bool ok() const { return m_base != nullptr; }
    unsigned char* page(size_t i) const { return m_base + i * callerMemoryTestPage(); }

private:
    unsigned char* m_base = nullptr;
    size_t m_count;
};

struct Verdict {
    bool readable;
    bool writable;
};

Verdict askAbout(void* buffer, size_t size) {
    return {kx::callerMemoryReadable(buffer, size), kx::callerMemoryWritable(buffer, size)};
}

TEST(CallerMemory, TellsUsableBuffersFromBadOnesAndChangesNone) {
    const size_t page = callerMemoryTestPage();
    // Read-write, read-only, nothing: a buffer may start or end in each.
    MappedPages pages({PROT_READ | PROT_WRITE, PROT_READ, PROT_NONE});
    ASSERT_TRUE(pages.ok());
    std::vector<unsigned char> heap(3 * page + 7, 0x33);
    unsigned char onStack[300];
    std::memset(onStack, 0x44, sizeof onStack);
    struct Case {
        const char* what;
        void* buffer;
        size_t size;
        Verdict expected;
    } cases[] = {
        {"nothing asked of a null buffer", nullptr, 0, {true, true}},
        {"a null buffer", nullptr, 1, {false, false}},
        {"heap, over several pages", heap.data(), heap.size(), {true, true}},
        {"the caller's stack", onStack, sizeof onStack, {true, true}},
        {"the caller's stack, one byte past its top",
         onStack,
         ~uintptr_t(0) - uintptr_t(onStack),
         {false, false}},
        {"a read-write page", pages.page(0), page, {true, true}},
        {"a read-only page", pages.page(1), 16, {true, false}},
        {"read-write into read-only", pages.page(1) - 8, 16, {true, false}},
        {"read-only into no access", pages.page(2) - 8, 16, {false, false}},
        {"a page with no access", pages.page(2), 1, {false, false}},
        {"wrapping past the top of the address space", pages.page(0), ~size_t(0), {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Verdict got = askAbout(c.buffer, c.size);
        EXPECT_EQ(got.readable, c.expected.readable);
        EXPECT_EQ(got.writable, c.expected.writable);
    }
    // Asking wrote nothing: every byte is as it was.
    for (unsigned char byte : heap) {
        ASSERT_EQ(byte, 0x33);
    }
    for (unsigned char byte : onStack) {
        ASSERT_EQ(byte, 0x44);
    }
    EXPECT_EQ(pages.page(0)[0], 0x5A);
    EXPECT_EQ(pages.page(1)[page - 1], 0x5A);
}

// Memory below the program's break is the heap's, usable as it is; what
// lies past the break, also once the break has moved down over it, is not.
TEST(CallerMemory, TheHeapEndsAtTheBreak) {
    const size_t page = callerMemoryTestPage();
    void* grown = ::sbrk(intptr_t(page));
    ASSERT_NE(grown, reinterpret_cast<void*>(-1));
    auto* heap = static_cast<unsigned char*>(grown);
    // Nothing below allocates, so that the break moves for this test alone.
    const Verdict inside = askAbout(heap, page);
    const Verdict across = askAbout(heap + page - 8, 16);
    ::sbrk(-intptr_t(page));
    const Verdict given = askAbout(heap, 8);
    EXPECT_TRUE(inside.readable && inside.writable);
    EXPECT_FALSE(across.readable || across.writable);
    EXPECT_FALSE(given.readable || given.writable);
}

// A thread other than the main one, and the main thread on an alternate
// signal stack, run below memory that is not theirs: pages mapped before
// their stack lie between it and the main stack, and must still be probed.
TEST(CallerMemory, OtherStacksDoNotVouchForWhatLiesAboveThem) {
    MappedPages guard({PROT_NONE});
    ASSERT_TRUE(guard.ok());
    Verdict onThread{true, true};
    uintptr_t threadFrame = 0;
    std::thread([&] {
        threadFrame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        onThread = askAbout(guard.page(0), 8);
    }).join();
    EXPECT_LT(threadFrame, uintptr_t(guard.page(0))) << "the thread's stack lies below the guard";
    EXPECT_FALSE(onThread.readable);
    EXPECT_FALSE(onThread.writable);

    static MappedPages* s_guard = nullptr;
    static Verdict s_inHandler{true, true};
    s_guard = &guard;
    MappedPages altStack({PROT_READ | PROT_WRITE, PROT_READ | PROT_WRITE, PROT_READ | PROT_WRITE,
                          PROT_READ | PROT_WRITE, PROT_READ | PROT_WRITE, PROT_READ | PROT_WRITE,
                          PROT_READ | PROT_WRITE, PROT_READ | PROT_WRITE});
    ASSERT_TRUE(altStack.ok());
    ASSERT_LT(uintptr_t(altStack.page(0)), uintptr_t(guard.page(0)))
        << "the alternate stack lies below the guard page";
    stack_t stack = {};
    stack.ss_sp = altStack.page(0);
    stack.ss_size = 8 * callerMemoryTestPage();
    stack_t previousStack = {};
    ASSERT_EQ(::sigaltstack(&stack, &previousStack), 0);
    struct sigaction action = {};
    action.sa_handler = [](int) { s_inHandler = askAbout(s_guard->page(0), 8); };
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    struct sigaction previous = {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    ::raise(SIGUSR1);
    ::sigaction(SIGUSR1, &previous, nullptr);
    ::sigaltstack(&previousStack, nullptr);
    EXPECT_FALSE(s_inHandler.readable);
    EXPECT_FALSE(s_inHandler.writable);
}

// A child made by fork asks about its own memory, not its parent's, even
// when the parent asked before it was made.
TEST(CallerMemory, AForkedChildAsksAboutItsOwnMemory) {
    std::vector<unsigned char> before(64);
    ASSERT_TRUE(kx::callerMemoryWritable(before.data(), before.size()));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Mapped only in the child: the parent has neither page.
        MappedPages pages({PROT_READ | PROT_WRITE, PROT_NONE});
        bool right = pages.ok() && kx::callerMemoryWritable(pages.page(0), 8) &&
                     !kx::callerMemoryReadable(pages.page(1), 8);
        ::_exit(right ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
