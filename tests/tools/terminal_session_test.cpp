// kestrix-device run typed at a terminal: a tmux session stands for the
// person's terminal, keys are typed into it, and the screen is read back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>

#include "child_process.h"
#include "scripted_run.h"

using kxtest::CommandResult;
using kxtest::TempDevice;

namespace {

// A detached tmux server of its own (so parallel tests never meet) running
// one command in an 100x50 window. A control-mode client reports each output
// of the pane, so the screen is read again only when something was drawn.
class TerminalSession {
public:
    TerminalSession(const std::string& command, const std::filesystem::path& scratch)
        : m_socket((scratch / "tmux.sock").string()) {
        CommandResult r = tmux("new-session -d -x 100 -y 50 " + kxtest::shellQuote(command));
        if (r.exitCode != 0) {
            throw std::runtime_error("tmux could not start: " + r.err);
        }
        m_control = std::make_unique<kxtest::ChildProcess>(
            std::vector<std::string>{"/usr/bin/env", "tmux", "-S", m_socket, "-C",
                                     "attach-session"},
            std::vector<std::string>{}, scratch / "tmux-control.err",
            kxtest::ChildProcess::Input::Pipe);
    }
    ~TerminalSession() {
        m_control.reset();
        tmux("kill-server");
    }

    void type(const std::string& line) {
        tmux("send-keys -l " + kxtest::shellQuote(line));
        tmux("send-keys Enter");
    }
    // The screen, once it shows `text`; what it shows when it never does
    // within the time.
    std::string waitFor(const std::string& text) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::string screen = tmux("capture-pane -p -S -200").out;
            if (screen.find(text) != std::string::npos) {
                return screen;
            }
            // The next notification of the control client (new output,
            // mostly), or the end of the time.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !m_control->readLine(left)) {
                return screen;
            }
        }
    }

private:
    CommandResult tmux(const std::string& arguments) {
        return kxtest::runCommand("tmux -S " + kxtest::shellQuote(m_socket) + " " + arguments);
    }
    std::string m_socket;
    std::unique_ptr<kxtest::ChildProcess> m_control;
};

bool shows(const std::string& screen, const std::string& text) {
    return screen.find(text) != std::string::npos;
}

TEST(TerminalSession, APersonGetsAPromptNamesSuggestionsAndReadableLines) {
    TempDevice device("--board 2450");
    const std::filesystem::path scratch = device.folder().parent_path();
    TerminalSession terminal(kxtest::shellQuote((kxtest::binDir() / "kestrix-device").string()) +
                                 " --device " + kxtest::shellQuote(device.folder().string()) +
                                 " run; echo \"status $?\"; sleep 60",
                             scratch);

    std::string screen = terminal.waitFor("kestrix>");
    ASSERT_TRUE(shows(screen, "kestrix>")) << screen;
    EXPECT_TRUE(shows(screen, "Type help")) << screen;

    terminal.type("controls");
    screen = terminal.waitFor("IDC_CLOSE");
    EXPECT_TRUE(shows(screen, "controls  IDC_PREFIX_LABEL  1024  \"MAC Address : 02 - 7D- E3 -\""))
        << screen;
    EXPECT_TRUE(shows(screen, "          IDC_DIGIT1        1000  \"0\"")) << screen;

    terminal.type("click IDC_KEY_G");
    screen = terminal.waitFor("did you mean");
    EXPECT_TRUE(shows(screen, "error     line 2: IDC_KEY_G: no such control; did you mean "
                              "IDC_KEY_6?"))
        << screen;

    terminal.type("click IDC_KEY_A");
    terminal.type("click IDC_SAVE");
    screen = terminal.waitFor("launch");
    EXPECT_TRUE(shows(screen, "registry  HKLM\\Comm\\SMSC91181  MACADD = 02 7D E3 A0 00 00 "
                              "(binary)"))
        << screen;
    EXPECT_TRUE(shows(screen, "launch    \\Windows\\SaveRegs.exe")) << screen;

    terminal.type("help");
    screen = terminal.waitFor("quit ");
    EXPECT_TRUE(shows(screen, "  click CONTROL")) << screen;

    terminal.type("quit");
    screen = terminal.waitFor("status ");
    EXPECT_TRUE(shows(screen, "exit      the dialog ended: cancel (2)")) << screen;
    EXPECT_TRUE(shows(screen, "status 1")) << "a line failed: " << screen;
}

} // namespace
