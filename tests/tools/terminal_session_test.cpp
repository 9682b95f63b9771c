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
    // A key by its tmux name (C-d for Ctrl-D).
    void press(const std::string& key) { tmux("send-keys " + key); }
    // Whether the terminal shows its cursor.
    bool cursorShown() {
        return tmux("display-message -p '#{cursor_flag}'").out.rfind("1", 0) == 0;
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

// After each typed line a short line shows the address as the panel shows
// it, the selected digit marked, and the board; the cursor stays visible at
// the prompt, and after Ctrl-D what follows starts on a line of its own.
TEST(TerminalSession, EachLineIsFollowedByTheAddressWithItsSelectedDigit) {
    TempDevice device("--board 2410");
    const std::filesystem::path scratch = device.folder().parent_path();
    TerminalSession terminal(kxtest::shellQuote((kxtest::binDir() / "kestrix-device").string()) +
                                 " --device " + kxtest::shellQuote(device.folder().string()) +
                                 " run; echo \"status $?\"; sleep 60",
                             scratch);

    std::string screen = terminal.waitFor("kestrix>");
    EXPECT_TRUE(shows(screen, "02-7D-E3-[0]0-00-00  board 2410\nkestrix>")) << screen;

    struct Step {
        const char* line;
        const char* status;
    } steps[] = {
        {"click IDC_KEY_1", "02-7D-E3-1[0]-00-00  board 2410"},
        {"click IDC_KEY_A", "02-7D-E3-1A-[0]0-00  board 2410"},
        {"click IDC_DIGIT6", "02-7D-E3-1A-00-0[0]  board 2410"},
        {"click IDC_KEY_C", "02-7D-E3-[1]A-00-0C  board 2410"}, // the last digit wraps
        {"tick 3", "02-7D-E3-[1]A-00-0C  board 2410"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        terminal.type(step.line);
        std::string expected = std::string(step.line) + "\n";
        screen = terminal.waitFor(expected + step.status + "\n");
        EXPECT_TRUE(shows(screen, expected)) << screen;
        EXPECT_TRUE(terminal.cursorShown());
    }
    // A line that fails: its error, then the state as it stands.
    terminal.type("click IDC_KEY_Q");
    screen = terminal.waitFor("IDC_KEY_Q: no such control");
    size_t error = screen.find("IDC_KEY_Q: no such control");
    screen = terminal.waitFor("02-7D-E3-[1]A-00-0C  board 2410\nkestrix>\n");
    EXPECT_NE(screen.find("\n02-7D-E3-[1]A-00-0C  board 2410\nkestrix>", error), std::string::npos)
        << screen;

    terminal.press("C-d");
    screen = terminal.waitFor("status ");
    // The terminal echoes the key as ^D after the prompt.
    EXPECT_TRUE(shows(screen, "kestrix> ^D\nfile ")) << screen;
    EXPECT_TRUE(shows(screen, "\"1A000C\"")) << screen;
    EXPECT_TRUE(shows(screen, "status 1")) << screen;
}

} // namespace
