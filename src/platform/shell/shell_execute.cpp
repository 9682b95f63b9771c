// ShellExecuteEx: starting a program of the device.
//
// The file is a device path, found like any other (case ignored, never
// outside the root; a bare name in lpDirectory first), and started as a separate host process: its
// arguments are the parameter text split on blanks (see command_line.h), its working folder the
// device's root (or lpDirectory when given), and its environment this process's with KESTRIX_DEVICE
// naming the device folder. It is not awaited. Every request with a file is reported as an event,
// started or not.
//
// A start that fails gives the last error and hInstApp of the shell: a file
// that is missing, or whose folder is, is not found; a file that the host
// cannot run is a bad program when it has a program's name (".exe") and
// otherwise a document that no program of the device opens. Unless
// SEE_MASK_FLAG_NO_UI asks for silence, the shell then shows its error box,
// owned by hwnd, and the call fails once the box is answered.
#include <windows.h>
#include <shellapi.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/device.h"
#include "common/event_sink.h"
#include "common/utf.h"
#include "files/device_path.h"
#include "files/handle_table.h"
#include "files/host_error.h"
#include "shell/command_line.h"
#include "shell/host_process.h"
#include "shell/start_error.h"
#include "shell/started_programs.h"

namespace {

using kx::StartFailure;

// A started program, for SEE_MASK_NOCLOSEPROCESS. It is not the caller's
// child, so closing the handle is all there is to do.
class StartedProcess : public kx::KernelObject {
public:
    explicit StartedProcess(pid_t pid) : pid(pid) {}
    pid_t pid;
};

// A successful request's hInstApp: any value above 32.
const HINSTANCE kStartedInstance = reinterpret_cast<HINSTANCE>(UINT_PTR(42));

bool hasProgramName(std::u16string_view file) {
    constexpr std::u16string_view kExtension = u".exe";
    return file.size() >= kExtension.size() &&
           kx::equalsNoCase(file.substr(file.size() - kExtension.size()), kExtension);
}

StartFailure failureFromHost(const kx::HostLaunchResult& started, std::u16string_view file) {
    if (std::string(started.step) == "chdir") {
        return {ERROR_PATH_NOT_FOUND, kx::kStartPathNotFound};
    }
    switch (started.error) {
    case EACCES:
    case EPERM:
    case ENOEXEC:
        // Not a program that the host can run.
        if (hasProgramName(file)) {
            return {ERROR_BAD_EXE_FORMAT, kx::kStartBadFormat};
        }
        return {ERROR_NO_ASSOCIATION, kx::kStartNoAssociation};
    case ENOENT:
        // A script whose interpreter is missing.
        return {ERROR_FILE_NOT_FOUND, kx::kStartFileNotFound};
    default: {
        DWORD error = kx::errorFromErrno(started.error, ERROR_NOT_ENOUGH_MEMORY);
        return {error, error == ERROR_NOT_ENOUGH_MEMORY ? kx::kStartOutOfMemory : 0};
    }
    }
}

bool isOpenVerb(LPCWSTR verb) {
    return !verb || !*verb || kx::equalsNoCase(verb, u"open");
}

// The request's file: a bare name is looked for in lpDirectory first, when
// one is given, then as a path of its own.
kx::Result<kx::ResolvedPath> findProgram(const SHELLEXECUTEINFO& info) {
    std::u16string_view file = info.lpFile;
    bool bare = file.find_first_of(u"\\/") == std::u16string_view::npos;
    if (bare && info.lpDirectory && *info.lpDirectory) {
        std::u16string inFolder(info.lpDirectory);
        if (inFolder.back() != u'\\' && inFolder.back() != u'/') {
            inFolder += u'\\';
        }
        kx::Result<kx::ResolvedPath> there = kx::resolveDevicePath(inFolder + std::u16string(file));
        if (there && there->exists) {
            return there;
        }
    }
    return kx::resolveDevicePath(file);
}

// Finds and starts the request's file; nothing when it has started.
std::optional<StartFailure> start(SHELLEXECUTEINFO& info) {
    std::u16string file = info.lpFile;
    std::u16string parameters = info.lpParameters ? info.lpParameters : u"";
    kx::Result<kx::ResolvedPath> found = findProgram(info);
    bool runnable = found && found->exists && !found->isDirectory;
    kx::reportEvent(kx::ProgramLaunched{kx::toUtf8(file), kx::toUtf8(parameters), runnable});

    if (!isOpenVerb(info.lpVerb)) {
        return StartFailure{ERROR_INVALID_PARAMETER, 0};
    }
    if (!found) {
        return StartFailure{found.code(), kx::kStartFileNotFound};
    }
    const kx::ResolvedPath& program = found.value();
    if (!program.exists) {
        return StartFailure{ERROR_FILE_NOT_FOUND, kx::kStartFileNotFound};
    }
    if (program.isDirectory) {
        return StartFailure{ERROR_ACCESS_DENIED, kx::kStartAccessDenied};
    }
    std::filesystem::path workingDirectory = kx::currentDevice().rootDir();
    if (info.lpDirectory && *info.lpDirectory) {
        kx::Result<kx::ResolvedPath> folder = kx::resolveDevicePath(info.lpDirectory);
        if (!folder || !folder->exists || !folder->isDirectory) {
            return StartFailure{ERROR_PATH_NOT_FOUND, kx::kStartPathNotFound};
        }
        workingDirectory = folder->hostPath();
    }

    kx::HostLaunch launch;
    launch.program = program.hostPath().string();
    launch.arguments = kx::splitParameters(parameters);
    launch.workingDirectory = workingDirectory.string();
    launch.environment = {
        {"KESTRIX_DEVICE", std::filesystem::absolute(kx::currentDevice().folder()).string()}};
    // Standard output carries the event stream; the program's chatter must
    // not mix into it.
    launch.stdoutToStderr = kx::reportingEvents();
    kx::HostLaunchResult started = kx::startHostProgram(launch);
    if (started.error != 0) {
        return failureFromHost(started, file);
    }
    kx::noteStartedProgram(started.pid, kx::toUtf8(file));
    info.hInstApp = kStartedInstance;
    if (info.fMask & SEE_MASK_NOCLOSEPROCESS) {
        info.hProcess =
            kx::HandleTable::instance().insert(std::make_shared<StartedProcess>(started.pid));
    }
    return std::nullopt;
}

} // namespace

BOOL ShellExecuteEx(LPSHELLEXECUTEINFO lpExecInfo) {
    DWORD error = kx::runService([&]() -> DWORD {
        if (!lpExecInfo) {
            return ERROR_INVALID_PARAMETER;
        }
        // The target's 32-bit record, or this host's own.
        if (lpExecInfo->cbSize != SHELLEXECUTEINFO_TARGET_SIZE &&
            lpExecInfo->cbSize != sizeof(SHELLEXECUTEINFO)) {
            return ERROR_INVALID_PARAMETER;
        }
        // Set only for a started program, when the caller asks for it.
        lpExecInfo->hProcess = NULL;
        if (!lpExecInfo->lpFile) {
            lpExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(kx::kStartFileNotFound);
            return ERROR_INVALID_PARAMETER;
        }
        std::optional<StartFailure> failure = start(*lpExecInfo);
        if (!failure) {
            SetLastError(ERROR_SUCCESS);
            return ERROR_SUCCESS;
        }
        lpExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(failure->instance);
        if (!(lpExecInfo->fMask & SEE_MASK_FLAG_NO_UI)) {
            kx::showStartError(lpExecInfo->hwnd, failure->error);
        }
        return failure->error;
    });
    return error == ERROR_SUCCESS;
}
