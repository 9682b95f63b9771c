// How a program built on the class library runs (see program_main.h): the
// emulated device, the event stream, the backend and the run's script come
// from the environment, then the application object starts the way the
// platform starts it.
#include <afxwin.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "common/device.h"
#include "common/event_sink.h"
#include "common/utf.h"
#include "common/fault_injection.h"
#include "common/timing.h"
#include "entry/program_main.h"
#include "mfc/app_state.h"
#include "windowing/backend/backend_factory.h"
#include "windowing/script/script_driver.h"
#include "windowing/script/script_file.h"

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

int fail(const std::string& message) {
    std::fprintf(stderr, "kestrix: %s\n", message.c_str());
    return 2;
}

bool parseSeconds(const std::string& text, unsigned& out) {
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    out = unsigned(std::stoul(text));
    return true;
}

// This build shows no windows: a window run continues in the window build
// beside it, with the same arguments and environment. Returns only when
// there is none (the backend factory then says so).
void handOverToWindowBuild(char** argv) {
    std::filesystem::path program = kx::windowProgramPath();
    if (program.empty()) {
        return;
    }
    setenv("KESTRIX_BACKEND", "window", 1);
    execv(program.c_str(), argv);
    std::fprintf(stderr, "kestrix: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
}

} // namespace

namespace kx {

int programMain(char** argv) {
    kx::setCurrentDevice(kx::defaultDeviceFolder());
    const kx::Device& device = kx::currentDevice();
    if (!device.exists()) {
        return fail("no emulated device at " + device.folder().string() +
                    "; create one with: kestrix-device init");
    }
    if (std::string problem = device.linkedFolderProblem(); !problem.empty()) {
        return fail(problem);
    }
    if (kx::Result<> faults = kx::checkFaultsVariable(); !faults) {
        return fail(faults.error());
    }

    std::string backendName = env("KESTRIX_BACKEND");
    if (backendName.empty()) {
        backendName = kx::defaultBackendName();
    }
    if (backendName == "window" && !kx::windowBackendAvailable()) {
        handOverToWindowBuild(argv);
    }
    std::string format = env("KESTRIX_FORMAT");
    if (format.empty()) {
        format = isatty(STDOUT_FILENO) ? "text" : "json";
    }
    if (format != "json" && format != "text") {
        return fail("unknown output format '" + format + "' (expected json or text)");
    }
    unsigned lineLimit = kx::kDefaultLineTimeoutSeconds;
    if (std::string limit = env("KESTRIX_LINE_TIMEOUT");
        !limit.empty() && !parseSeconds(limit, lineLimit)) {
        return fail("KESTRIX_LINE_TIMEOUT must be a number of seconds, not '" + limit + "'");
    }

    // The script's lines: a file, or standard input for a headless run.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> scriptFile(nullptr, &std::fclose);
    std::unique_ptr<kx::LineSource> lines;
    bool typed = false;
    if (std::string scriptPath = env("KESTRIX_SCRIPT"); !scriptPath.empty()) {
        if (kx::Result<> usable = kx::checkScriptFile(scriptPath); !usable) {
            return fail(usable.error());
        }
        kx::Result<std::FILE*> opened = kx::openScriptFile(scriptPath, lineLimit);
        if (!opened) {
            return fail(opened.error());
        }
        scriptFile.reset(opened.value());
        lines = std::make_unique<kx::FileLines>(scriptFile.get());
    } else if (backendName == "headless") {
        typed = isatty(STDIN_FILENO);
        lines = typed ? kx::makeTerminalLines("kestrix> ", isatty(STDOUT_FILENO) ? stdout : stderr)
                      : std::make_unique<kx::FileLines>(stdin);
    }

    kx::BackendChoice choice = kx::makeBackend(backendName);
    if (!choice.backend) {
        return fail(choice.error);
    }
    kx::setEventSink(
        kx::makeStreamSink(stdout, format == "json" ? kx::EventFormat::Json : kx::EventFormat::Text,
                           env("KESTRIX_FRAMES") == "1"));
    if (lines) {
        choice.backend->setScript(std::make_unique<kx::ScriptDriver>(std::move(lines), lineLimit));
    }
    kx::setBackend(std::move(choice.backend));
    if (typed) {
        std::fprintf(isatty(STDOUT_FILENO) ? stdout : stderr,
                     "Kestrix on %s. Type help for the commands, controls for the names; quit "
                     "or Ctrl-D closes the dialog.\n",
                     device.folder().string().c_str());
    }

    CWinApp* app = AfxGetApp();
    if (!app) {
        return fail("the program has no application object");
    }
    std::string exe = std::filesystem::path(argv[0] ? argv[0] : "").stem().string();
    AfxWinInitApp(app, kx::fromUtf8(exe).c_str());
    int result = 0;
    if (!app->InitInstance()) {
        result = app->ExitInstance();
    } else {
        result = app->Run();
    }
    kx::backend().finish();
    bool failed = kx::backend().script() && kx::backend().script()->failed();
    kx::setBackend(nullptr);
    kx::setEventSink(nullptr);
    return failed ? 1 : result;
}

} // namespace kx
