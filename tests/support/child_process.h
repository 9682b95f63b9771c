// A program run in the background for tests and benchmarks: its standard
// output is read line by line with a time limit, its standard input is fed
// by the test when asked for (else empty), its standard error goes to a
// file, and it runs in a process group of its own so that it and everything
// it started are ended when the object goes. Every wait is bounded and ends
// as soon as what it waits for happens.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kxtest {

class ChildProcess {
public:
    enum class Input { None, Pipe };

    // Starts `argv` with `environment` (NAME=value) added to this process's.
    // With Input::Pipe, standard input is a pipe that writeInput() feeds.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::filesystem::path& errorFile, Input input = Input::None);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output, without its newline; nothing when
    // the time is up or the output ended first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Every line read so far.
    const std::vector<std::string>& lines() const { return m_lines; }
    // Writes to the program's standard input (Input::Pipe); false when it
    // does not read it any more.
    bool writeInput(const std::string& text);
    // Ends the program's standard input.
    void closeInput();
    pid_t pid() const { return m_pid; }
    // The exit status once the program ends within the time; nothing if it
    // is still running then. A program killed by a signal gives 128 + signal.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    // Ends the program and its group (TERM, then KILL) and reaps it.
    void stop();

private:
    pid_t m_pid = -1;
    int m_exited = -1; // readable once the program has ended (a pidfd)
    int m_out = -1;
    int m_in = -1;
    std::string m_buffer;
    std::vector<std::string> m_lines;
    std::optional<int> m_status;
};

} // namespace kxtest
