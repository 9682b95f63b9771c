// How a program built on the class library runs (see program_main.h): the
// emulated device, the event stream, the backend and the run's script come
// from the environment, then the application object starts the way the
// platform starts it.
#include <afxwin.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/device.h"
#include "common/event_sink.h"
#include "common/exit_status.h"
#include "common/run_tally.h"
#include "common/utf.h"
#include "common/fault_injection.h"
#include "common/timing.h"
#include "entry/program_main.h"
#include "entry/started_saves.h"
#include "mfc/app_state.h"
#include "script/script_check.h"
#include "script/script_driver.h"
#include "script/script_file.h"
#include "script/tap_recorder.h"
#include "windowing/backend/backend_factory.h"
#include "windowing/window_manager.h"

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

int fail(const std::string& message) {
    std::fprintf(stderr, "kestrix: %s\n", message.c_str());
    return kx::kExitUsage;
}

// What to do when the folder holds no device: the hint names the folder, so
// that following it lays out this device and not the default one.
std::string noDeviceMessage(const kx::Device& device) {
    std::string folder = device.folder().string();
    return "no emulated device at " + folder + " (it holds no " +
           device.registryFile().filename().string() +
           "); create one with: kestrix-device --device '" + folder + "' init";
}

// A checked script: its bad lines as error events and exit status 2, with
// nothing run; or, when only checking, a line saying it is good.
int refuseOrPass(std::unique_ptr<kx::TallyingSink> sink, const std::string& script,
                 const std::vector<kx::ScriptError>& errors, bool checkOnly) {
    kx::TallyingSink& tally = *sink;
    kx::setEventSink(std::move(sink));
    for (const kx::ScriptError& error : errors) {
        kx::reportEvent(error);
    }
    int status = errors.empty() ? kx::kExitDone : kx::kExitUsage;
    if (errors.empty()) {
        std::fprintf(stderr, "kestrix: %s: every line can be carried out\n", script.c_str());
    } else {
        std::fprintf(stderr, "kestrix: %s: %zu bad %s; nothing was run\n", script.c_str(),
                     errors.size(), errors.size() == 1 ? "line" : "lines");
    }
    if (!checkOnly) {
        kx::reportEvent(tally.summary(status));
    }
    kx::setEventSink(nullptr);
    return status;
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
    if (const char* named = std::getenv("KESTRIX_DEVICE"); named && !*named) {
        return fail("KESTRIX_DEVICE is set but empty; name the device folder, or unset it for "
                    "the default device");
    }
    kx::setCurrentDevice(kx::defaultDeviceFolder());
    const kx::Device& device = kx::currentDevice();
    bool checkOnly = env("KESTRIX_CHECK_ONLY") == "1";
    bool keepGoing = env("KESTRIX_KEEP_GOING") == "1";
    if (!checkOnly && !device.isDevice()) {
        return fail(noDeviceMessage(device));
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
    if (!checkOnly && backendName == "window" && !kx::windowBackendAvailable()) {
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
    auto tallying = std::make_unique<kx::TallyingSink>(
        kx::makeStreamSink(stdout, format == "json" ? kx::EventFormat::Json : kx::EventFormat::Text,
                           env("KESTRIX_FRAMES") == "1"));
    kx::TallyingSink& tally = *tallying;

    // The script's lines: a file, or standard input for a headless run. A
    // script file is read whole and checked before anything runs.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> scriptFile(nullptr, &std::fclose);
    std::unique_ptr<kx::LineSource> lines;
    bool typed = false;
    std::string scriptPath = env("KESTRIX_SCRIPT");
    std::string recordPath = env("KESTRIX_RECORD");
    if (!recordPath.empty() && (!scriptPath.empty() || checkOnly || backendName != "window")) {
        return fail("a recording is made of taps in the window: KESTRIX_RECORD needs the window "
                    "backend and no script");
    }
    if (!scriptPath.empty()) {
        if (kx::Result<> usable = kx::checkScriptFile(scriptPath); !usable) {
            return fail(usable.error());
        }
        kx::Result<std::FILE*> opened = kx::openScriptFile(scriptPath, lineLimit);
        if (!opened) {
            return fail(opened.error());
        }
        scriptFile.reset(opened.value());
        lines = std::make_unique<kx::FileLines>(scriptFile.get());
        struct stat st = {};
        bool regular = fstat(fileno(scriptFile.get()), &st) == 0 && S_ISREG(st.st_mode);
        if (regular && (checkOnly || !keepGoing)) {
            std::vector<std::string> text = kx::readAllLines(*lines);
            std::vector<kx::ScriptError> errors = kx::checkScript(text, backendName == "window");
            if (!errors.empty() || checkOnly) {
                return refuseOrPass(std::move(tallying), scriptPath, errors, checkOnly);
            }
            lines = std::make_unique<kx::StoredLines>(std::move(text));
        }
    } else if (checkOnly) {
        return fail("there is no script to check (give one with --script FILE)");
    } else if (backendName == "headless") {
        typed = isatty(STDIN_FILENO);
        lines = typed ? kx::makeTerminalLines("kestrix> ", isatty(STDOUT_FILENO) ? stdout : stderr)
                      : std::make_unique<kx::FileLines>(stdin);
    }

    kx::BackendChoice choice = kx::makeBackend(backendName);
    if (!choice.backend) {
        return fail(choice.error);
    }
    std::unique_ptr<kx::TapRecorder> recording;
    if (!recordPath.empty()) {
        std::FILE* out = std::fopen(recordPath.c_str(), "w");
        if (!out) {
            return fail("cannot write the recording " + recordPath + ": " + std::strerror(errno));
        }
        recording = std::make_unique<kx::TapRecorder>(out, recordPath);
    }
    kx::setEventSink(std::move(tallying));
    // The script feeds the modal loop; without one, the person at the
    // window does, through the recorder when one is asked for.
    kx::ScriptDriver* script = nullptr;
    kx::TapRecorder* recorder = recording.get();
    if (lines) {
        auto driver = std::make_unique<kx::ScriptDriver>(std::move(lines), lineLimit, keepGoing);
        script = driver.get();
        kx::WindowManager::instance().setInputSource(std::move(driver));
    } else if (recording) {
        kx::WindowManager::instance().setInputSource(std::move(recording));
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
        kx::setEventSink(nullptr);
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
    if (kx::InputSource* input = kx::WindowManager::instance().inputSource()) {
        input->finish();
    }
    bool failed = (script && script->failed()) || (recorder && recorder->failed());
    kx::WindowManager::instance().setInputSource(nullptr);
    kx::setBackend(nullptr);
    // A message box is the program's own report of a refusal or failure, so
    // it outranks a script line that failed.
    int status = tally.messageBoxes() > 0 ? kx::kExitMessageBox : failed ? kx::kExitFailed : result;
    // A save that failed where the program could not see it: the run did
    // not do what it showed.
    if (kx::reportFailedSaves() > 0 && status == kx::kExitDone) {
        status = kx::kExitFailed;
    }
    kx::reportEvent(tally.summary(status));
    kx::setEventSink(nullptr);
    return status;
}

} // namespace kx
