// Input that never ends or never comes: a run reads its script within
// bounds and under the line time limit, so it always ends, with status 1
// and the line where the input went wrong.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "command_run.h"
#include "temp_device.h"

namespace {

namespace fs = std::filesystem;

std::string runOn(const kxtest::TempDevice& device, const std::string& arguments) {
    return "timeout 60 " + kxtest::shellQuote((kxtest::binDir() / "kestrix-device").string()) +
           " --device " + kxtest::shellQuote(device.folder().string()) +
           " run --format json --line-timeout 1 " + arguments;
}

// Standard input that never ends and holds no line end: the line that
// crosses the bound is reported with its first bad byte.
TEST(RunInputBounds, EndlessStandardInputEndsTheRun) {
    kxtest::TempDevice device;
    kxtest::CommandResult r = kxtest::runCommand(runOn(device, "< /dev/zero"));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find(R"("event":"error","line":1,"column":1,)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the rest of the input was not read"), std::string::npos) << r.out;
}

// A FIFO given as the script: one that nobody writes to is given up after
// the line time limit; one whose writer gives a line and then stalls is
// read line by line, and the line that never comes ends the run.
TEST(RunInputBounds, AFifoScriptIsReadUnderTheLineTimeLimit) {
    kxtest::TempDevice device;
    const fs::path fifo = device.folder().parent_path() / "script.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);

    kxtest::CommandResult idle =
        kxtest::runCommand(runOn(device, "--script " + kxtest::shellQuote(fifo.string())));
    EXPECT_NE(idle.exitCode, 0);
    EXPECT_NE(idle.exitCode, 124) << "the run hung";
    EXPECT_NE(idle.err.find(fifo.string()), std::string::npos) << idle.err;
    EXPECT_NE(idle.err.find("nothing within 1 s"), std::string::npos) << idle.err;

    // Held open for both ends, so that it never ends while the run lasts.
    int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "dump\n", 5), 5);
    kxtest::CommandResult stalled =
        kxtest::runCommand(runOn(device, "--script " + kxtest::shellQuote(fifo.string())));
    ::close(writer);
    EXPECT_EQ(stalled.exitCode, 1) << stalled.err;
    EXPECT_NE(stalled.out.find(R"("event":"dump")"), std::string::npos) << "line 1 ran";
    EXPECT_NE(stalled.out.find(R"("event":"error","line":2,"message":"was not read within 1 s)"),
              std::string::npos)
        << stalled.out;
}

} // namespace
