// A script file, opened once for a run and checked as it is opened, so that a
// run never starts on something that cannot be a script: it must exist, be
// readable, be a file (or a pipe, as `--script <(...)` gives), and not be
// UTF-16 text. The bytes read for the check are the start of the script
// itself: the file is read once.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/result.h"

namespace kx {

class ScriptFile {
public:
    // `readAhead`: the bytes already read from the start of a regular file;
    // `readAll`: whether they are the whole of it.
    ScriptFile(std::string name, int fd, bool regular, std::string readAhead, bool readAll)
        : m_name(std::move(name)), m_fd(fd), m_regular(regular), m_readAhead(std::move(readAhead)),
          m_readAll(readAll) {}
    ~ScriptFile();
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    const std::string& name() const { return m_name; }
    int fd() const { return m_fd; }
    // A regular file, read as it is; otherwise a pipe, which may wait.
    bool regular() const { return m_regular; }
    // For a pipe: waits at most `waitSeconds` (0: without limit) until its
    // writer gives something or ends, then lets reads wait for the lines as
    // they come. Fails when the time runs out.
    Result<> waitForWriter(unsigned waitSeconds);
    // The bytes that the check read from the start of a regular file, once;
    // the rest of the file follows them at fd().
    std::string takeReadAhead() { return std::move(m_readAhead); }
    // Whether those bytes are the whole file: nothing more is read.
    bool readAll() const { return m_readAll; }

private:
    std::string m_name;
    int m_fd;
    bool m_regular;
    std::string m_readAhead;
    bool m_readAll;
};

// Opens `file` as a run's script, or says why it cannot be one. A pipe is
// opened without waiting for its writer, and nothing is read from it.
Result<std::shared_ptr<ScriptFile>> openScriptFile(const std::filesystem::path& file);

} // namespace kx
