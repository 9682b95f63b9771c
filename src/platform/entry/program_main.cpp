// How a program built on the class library runs (see program_main.h): the
// emulated device, the event stream, the backend and the run's script come
// from its settings, then the application object starts the way the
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
#include "files/device_path.h"
#include "registry/key_path.h"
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
// beside it, with the same arguments and the settings in its environment.
// Returns only when there is none (the backend factory then says so).
void handOverToWindowBuild(char** argv, kx::ProgramSettings settings) {
    std::filesystem::path program = kx::windowProgramPath();
    if (program.empty()) {
        return;
    }
    settings.backend = "window";
    kx::exportSettings(settings);
    execv(program.c_str(), argv);
    std::fprintf(stderr, "kestrix: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
}

void setOrUnset(const char* name, const std::string& value) {
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
}

} // namespace

namespace kx {

Result<ProgramSettings> settingsFromEnvironment() {
    using Failure = Result<ProgramSettings>;
    if (const char* named = std::getenv("KESTRIX_DEVICE"); named && !*named) {
        return Failure::failure("KESTRIX_DEVICE is set but empty; name the device folder, or "
                                "unset it for the default device");
    }
    if (Result<> faults = checkFaultsVariable({canonicalDevicePath, canonicalKeyPath}); !faults) {
        return Failure::failure(faults.error());
    }
    ProgramSettings settings;
    settings.device = defaultDeviceFolder();
    settings.backend = env("KESTRIX_BACKEND");
    settings.format = env("KESTRIX_FORMAT");
    if (!settings.format.empty() && settings.format != "json" && settings.format != "text") {
        return Failure::failure("unknown output format '" + settings.format +
                                "' (expected json or text)");
    }
    settings.frames = env("KESTRIX_FRAMES") == "1";
    if (std::string limit = env("KESTRIX_LINE_TIMEOUT");
        !limit.empty() && !parseSeconds(limit, settings.lineTimeout)) {
        return Failure::failure("KESTRIX_LINE_TIMEOUT must be a number of seconds, not '" + limit +
                                "'");
    }
    settings.keepGoing = env("KESTRIX_KEEP_GOING") == "1";
    settings.checkOnly = env("KESTRIX_CHECK_ONLY") == "1";
    settings.script = env("KESTRIX_SCRIPT");
    settings.record = env("KESTRIX_RECORD");
    if (!settings.script.empty()) {
        Result<std::shared_ptr<ScriptFile>> opened = openScriptFile(settings.script);
        if (!opened) {
            return Failure::failure(opened.error());
        }
        settings.scriptFile = std::move(opened.value());
    }
    return Failure::success(std::move(settings));
}

void exportSettings(const ProgramSettings& settings) {
    setenv("KESTRIX_DEVICE", settings.device.c_str(), 1);
    setOrUnset("KESTRIX_BACKEND", settings.backend);
    setOrUnset("KESTRIX_SCRIPT", settings.script);
    setOrUnset("KESTRIX_RECORD", settings.record);
    setOrUnset("KESTRIX_FORMAT", settings.format);
    setOrUnset("KESTRIX_FRAMES", settings.frames ? "1" : "");
    setenv("KESTRIX_LINE_TIMEOUT", std::to_string(settings.lineTimeout).c_str(), 1);
    setOrUnset("KESTRIX_KEEP_GOING", settings.keepGoing ? "1" : "");
    setOrUnset("KESTRIX_CHECK_ONLY", settings.checkOnly ? "1" : "");
}

int programMain(char** argv, const ProgramSettings& settings) {
    kx::setCurrentDevice(settings.device);
    const kx::Device& device = kx::currentDevice();
    const bool checkOnly = settings.checkOnly;
    const bool keepGoing = settings.keepGoing;
    if (!checkOnly && !settings.deviceKnown && !device.isDevice()) {
        return fail(noDeviceMessage(device));
    }
    if (std::string problem = device.linkedFolderProblem(); !problem.empty()) {
        return fail(problem);
    }

    std::string backendName = settings.backend;
    if (backendName.empty()) {
        backendName = kx::defaultBackendName();
    }
    if (!checkOnly && backendName == "window" && !kx::windowBackendAvailable()) {
        handOverToWindowBuild(argv, settings);
    }
    std::string format = settings.format;
    if (format.empty()) {
        format = isatty(STDOUT_FILENO) ? "text" : "json";
    }
    const unsigned lineLimit = settings.lineTimeout;
    auto tallying = std::make_unique<kx::TallyingSink>(kx::makeStreamSink(
        stdout, format == "json" ? kx::EventFormat::Json : kx::EventFormat::Text, settings.frames));
    kx::TallyingSink& tally = *tallying;

    // The script's lines: a file, or standard input for a headless run. A
    // script file is read whole and checked before anything runs.
    std::unique_ptr<kx::LineSource> lines;
    bool typed = false;
    const std::string& scriptPath = settings.script;
    const std::string& recordPath = settings.record;
    if (!recordPath.empty() && (!scriptPath.empty() || checkOnly || backendName != "window")) {
        return fail("a recording is made of taps in the window: KESTRIX_RECORD needs the window "
                    "backend and no script");
    }
    if (!scriptPath.empty()) {
        std::shared_ptr<kx::ScriptFile> scriptFile = settings.scriptFile;
        if (!scriptFile) {
            kx::Result<std::shared_ptr<kx::ScriptFile>> opened = kx::openScriptFile(scriptPath);
            if (!opened) {
                return fail(opened.error());
            }
            scriptFile = std::move(opened.value());
        }
        if (kx::Result<> waited = scriptFile->waitForWriter(lineLimit); !waited) {
            return fail(waited.error());
        }
        const bool regular = scriptFile->regular();
        lines = std::make_unique<kx::FileLines>(std::move(scriptFile));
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
                      : std::make_unique<kx::FileLines>(STDIN_FILENO);
    }

    kx::Result<std::unique_ptr<kx::Backend>> backend = kx::makeBackend(backendName);
    if (!backend) {
        return fail(backend.error());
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
    kx::setBackend(std::move(backend.value()));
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
