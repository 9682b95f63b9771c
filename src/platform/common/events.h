// What a run of the program reports: one typed record for each kind of
// thing that happened. The services and the run's driver report them
// through the event sink (event_sink.h), which renders them as JSON lines or
// as short lines for a person.
//
// This is the one list of events: each record carries its name in the
// stream, the members it has there and what it means, and `Event` holds
// every record, so the renderers, the help text and the documentation all
// follow it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kx {

struct PixelRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// A control's font as a dump shows it.
struct FontState {
    enum class Kind { DialogFont, System, Font };
    Kind kind = Kind::DialogFont;
    std::string face;
    double points = 0; // the point size that gives this height on the screen
    int height = 0;    // the logical font's height
};

struct ControlState {
    int id = 0;
    std::string name; // the IDC_ name; empty when it has none
    std::string className;
    std::string text;
    uint32_t style = 0;
    PixelRect units; // in dialog units
    FontState font;
    bool visible = false;
    PixelRect pixels; // on the screen
};

struct DialogDumped {
    static constexpr const char* kName = "dump";
    static constexpr const char* kFields = "title, style, exstyle, controls, pixels";
    static constexpr const char* kMeaning =
        "the dialog's state (dump): each control's id, name, class, text, style, rect in dialog "
        "units, font, visible, pixels on the screen";
    std::string title;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    std::vector<ControlState> controls;
    PixelRect pixels;
};

struct ControlsListed {
    static constexpr const char* kName = "controls";
    static constexpr const char* kFields = "controls: [{id, name, text}]";
    static constexpr const char* kMeaning = "the dialog's controls and their texts (controls)";
    std::vector<ControlState> controls;
};

struct HelpShown {
    static constexpr const char* kName = "help";
    static constexpr const char* kFields = "commands: [{usage, meaning}]";
    static constexpr const char* kMeaning = "the commands of a run (help)";
};

struct MessageBoxShown {
    static constexpr const char* kName = "messagebox";
    static constexpr const char* kFields = "caption, text, type, answer";
    static constexpr const char* kMeaning =
        "a message box and the button that answered it (1 OK, 6 Yes); scripted runs answer at "
        "once";
    std::string caption;
    std::string text;
    uint32_t type = 0;
    int answer = 0;
};

struct ProgramLaunched {
    static constexpr const char* kName = "launch";
    static constexpr const char* kFields = "file, parameters, found";
    static constexpr const char* kMeaning =
        "a program of the device asked to start; found is false when it is not there. A start "
        "that fails is followed by the system's error box, a messagebox event";
    std::string file;
    std::string parameters;
    bool found = false;
};

struct RegistryValueSet {
    static constexpr const char* kName = "registry_set";
    static constexpr const char* kFields = "key, value, type, size, data, text";
    static constexpr const char* kMeaning =
        "a registry value written: data in hexadecimal, text for a text value, as stored";
    std::string key;  // full path, "HKEY_LOCAL_MACHINE\Comm\SMSC91181"
    std::string name; // the value's name
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

struct FileWritten {
    static constexpr const char* kName = "file_write";
    static constexpr const char* kFields = "file, offset, size, data";
    static constexpr const char* kMeaning =
        "bytes written to a file of the device: where, and the bytes in hexadecimal";
    std::string file; // device path
    uint64_t offset = 0;
    std::vector<uint8_t> data;
};

struct FileDeleted {
    static constexpr const char* kName = "file_delete";
    static constexpr const char* kFields = "file";
    static constexpr const char* kMeaning = "a file of the device was deleted";
    std::string file; // device path
};

struct FileRenamed {
    static constexpr const char* kName = "file_rename";
    static constexpr const char* kFields = "from, to";
    static constexpr const char* kMeaning = "a file or folder of the device took another name";
    std::string from; // device paths
    std::string to;
};

struct FaultInjected {
    static constexpr const char* kName = "fault";
    static constexpr const char* kFields = "kind, file or key";
    static constexpr const char* kMeaning =
        "a fault from KESTRIX_FAULTS struck an operation on a file or a registry key";
    std::string kind;
    std::string file; // device path, for a file fault
    std::string key;  // full key path, for a registry fault
};

struct ScreenshotSaved {
    static constexpr const char* kName = "screenshot";
    static constexpr const char* kFields = "file";
    static constexpr const char* kMeaning = "a screenshot was saved (--window)";
    std::string file;
};

struct DialogEnded {
    static constexpr const char* kName = "exit";
    static constexpr const char* kFields = "result";
    static constexpr const char* kMeaning = "the dialog ended with this result (1 OK, 2 cancel)";
    int64_t result = 0;
};

struct ScriptError {
    static constexpr const char* kName = "error";
    static constexpr const char* kFields = "line, column, message";
    static constexpr const char* kMeaning =
        "a line that could not be carried out (column: where a bad byte is); the run goes on";
    int line = 0;
    int column = 0; // 0 when the whole line is meant
    std::string message;
};

struct FrameDrawn {
    static constexpr const char* kName = "frame";
    static constexpr const char* kFields = "drawMs, sinceTapMs";
    static constexpr const char* kMeaning =
        "the window drew a frame, taking drawMs; sinceTapMs from the tap it shows (--frames)";
    double drawMs = 0;
    double sinceTapMs = -1; // negative when the frame follows no tap
};

struct SaveFailed {
    static constexpr const char* kName = "save_failed";
    static constexpr const char* kFields = "program, pid, time, cause";
    static constexpr const char* kMeaning =
        "a program this run started to save the registry failed before the run ended, and why "
        "(reg saves lists the attempt as failed); the run then ends with status 1";
    std::string program; // as it recorded itself, "SaveRegs.exe"
    int64_t pid = 0;
    std::string time; // UTC, as reg saves shows it
    std::string cause;
};

struct RunSummary {
    static constexpr const char* kName = "summary";
    static constexpr const char* kFields =
        "values_written, programs_started, message_boxes, result, status";
    static constexpr const char* kMeaning =
        "the last event of a run: what it did, the dialog's result (null when it never "
        "ended) and the run's exit status";
    uint64_t valuesWritten = 0;
    uint64_t programsStarted = 0; // launches of programs that were there
    uint64_t messageBoxes = 0;
    std::optional<int64_t> result;
    int status = 0;
};

using Event =
    std::variant<DialogDumped, ControlsListed, HelpShown, MessageBoxShown, ProgramLaunched,
                 RegistryValueSet, FileWritten, FileDeleted, FileRenamed, FaultInjected,
                 ScreenshotSaved, DialogEnded, ScriptError, FrameDrawn, SaveFailed, RunSummary>;

} // namespace kx
