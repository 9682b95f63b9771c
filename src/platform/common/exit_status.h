// The exit statuses of Kestrix's tools and of a run, one table for every
// command: the tools return these names, `--help` prints the table, and the
// tests hold each command to it.
#pragma once

#include <array>
#include <string>

namespace kx {

enum ExitStatus : int {
    // The command did what it was asked.
    kExitDone = 0,
    // It failed: a damaged device, a file that could not be written, a script
    // line that failed or ran too long, a registry save the run started that
    // failed.
    kExitFailed = 1,
    // It was given wrongly and changed nothing: no such device, an empty
    // --device, a bad board, option, argument or script.
    kExitUsage = 2,
    // The program showed a message box (run and set): in Kestrix every
    // message box reports a refusal or a failure.
    kExitMessageBox = 3,
};

struct ExitStatusInfo {
    ExitStatus status;
    const char* meaning;
};

inline constexpr std::array<ExitStatusInfo, 4> kExitStatuses = {{
    {kExitDone, "done"},
    {kExitFailed, "failed: a damaged device, a file that could not be read or written, a "
                  "script line that failed or took longer than --line-timeout, a registry "
                  "save that the run started and that failed before it ended"},
    {kExitUsage, "given wrongly, and nothing was changed: no such device, an empty --device or "
                 "KESTRIX_DEVICE, a bad board, option or argument, a script with a bad line"},
    {kExitMessageBox,
     "(run and set) Kestrix showed a message box; each one reports a refusal or a failure: a "
     "board it cannot set (RDX), a registry failure, the last-entry file's error, the system's "
     "box for a program that could not start"},
}};

// The table as `--help` prints it: "  0  done" one status a line, wrapped
// at `width` columns.
inline std::string exitStatusHelp(size_t width = 79) {
    std::string out;
    for (const ExitStatusInfo& info : kExitStatuses) {
        std::string line = "  " + std::to_string(int(info.status)) + "  ";
        const std::string indent(line.size(), ' ');
        std::string word;
        std::string text = std::string(info.meaning) + " ";
        bool first = true;
        for (char c : text) {
            if (c != ' ') {
                word += c;
                continue;
            }
            if (!first && line.size() + 1 + word.size() > width) {
                out += line + "\n";
                line = indent;
                first = true;
            }
            line += (first ? "" : " ") + word;
            first = false;
            word.clear();
        }
        out += line + "\n";
    }
    return out;
}

} // namespace kx
