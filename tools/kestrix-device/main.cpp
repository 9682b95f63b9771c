// kestrix-device: the command-line front end of the emulated device. This
// file reads the command line, for every subcommand; the cmd_*.cpp files do
// the work.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <new>
#include <system_error>
#include <memory>

#include "commands.h"
#include "completion.h"
#include "common/device.h"
#include "registry/registry_database.h"
#include "common/exit_status.h"
#include "common/near_miss.h"
#include "common/program_file.h"

namespace kxtool {

// An empty --device falls through to kx::defaultDeviceFolder(). The result is made absolute
// against the current directory, so a relative --device depends on where the tool is started.
std::filesystem::path ToolContext::deviceFolder() const {
    if (deviceGiven && !deviceOption.empty()) {
        return std::filesystem::absolute(deviceOption);
    }
    return std::filesystem::absolute(kx::defaultDeviceFolder());
}

// An empty KESTRIX_DEVICE counts as unset here, so the default folder is reported.
bool ToolContext::defaultFolder() const {
    const char* named = std::getenv("KESTRIX_DEVICE");
    return !deviceGiven && !(named && *named);
}

// Quotes the folder for a POSIX shell: each single quote closes the quote, adds an escaped quote
// and reopens it, so /tmp/it's becomes '/tmp/it'\''s'.
std::string initCommandFor(const std::filesystem::path& folder) {
    std::string quoted;
    for (char c : folder.string()) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return "kestrix-device --device '" + quoted + "' init";
}

bool requireDevice(ToolContext& ctx) {
    std::filesystem::path folder = ctx.deviceFolder();
    if (kx::Device(folder).isDevice()) {
        return true;
    }
    std::error_code ec;
    // A laid-out device that lost its registry (its root or its log is still
    // there) gets the registry's own account of what is missing and how to
    // recover; any other folder is no device at all.
    namespace fs = std::filesystem;
    // symlink_status judges a link named root or registry.db-wal as itself rather than its target;
    // errors go into ec and leave the test false.
    bool laidOut = fs::is_directory(fs::symlink_status(folder / "root", ec)) ||
                   fs::exists(fs::symlink_status(folder / "registry.db-wal", ec));
    if (laidOut) {
        usageError(ctx, kx::missingRegistryMessage(folder));
        return false;
    }
    // Whether the folder exists decides which of the two reasons the message gives.
    std::string what =
        !fs::exists(folder, ec) ? "the folder does not exist" : "the folder holds no registry.db";
    usageError(
        ctx, "no emulated device at " + folder.string() + " (" + what +
                 "); nothing was changed. Lay a device out there with: " + initCommandFor(folder));
    return false;
}

// Order matters: filesystem_error and ios_base::failure derive from system_error, and every type
// here but bad_alloc derives from runtime_error, so the more specific types are tested first.
std::string describeError(const std::exception& error) {
    if (const auto* fsError = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        // The first path, when the error carries one, leads the message, as in "/some/dir:
        // Permission denied".
        std::string path = fsError->path1().empty() ? "" : fsError->path1().string() + ": ";
        return path + fsError->code().message();
    }
    if (dynamic_cast<const std::ios_base::failure*>(&error)) {
        return "a file could not be read or written";
    }
    if (const auto* systemError = dynamic_cast<const std::system_error*>(&error)) {
        return systemError->code().message();
    }
    if (dynamic_cast<const std::bad_alloc*>(&error)) {
        return "out of memory";
    }
    if (dynamic_cast<const std::runtime_error*>(&error)) {
        return error.what(); // this tool's and the stand-in's own messages
    }
    return "an internal error stopped the command";
}

// The folder of the running executable, not the current directory, so the programs installed
// beside the tool are found wherever it is called from.
std::filesystem::path ownFolder() {
    return kx::runningProgramFile().parent_path();
}

// Only prints and sets the code; the caller must return itself, and a later fail or usageError
// overwrites the code.
void fail(ToolContext& ctx, const std::string& message) {
    std::cerr << "kestrix-device: " << message << "\n";
    ctx.exitCode = kx::kExitFailed;
}

void usageError(ToolContext& ctx, const std::string& message) {
    std::cerr << "kestrix-device: " << message << "\n";
    ctx.exitCode = kx::kExitUsage;
}

} // namespace kxtool

namespace {

using namespace kxtool;

// A command's work behind the checks that every command shares: a device
// folder that is named must not be empty (an unset variable in a script
// must not mean the default device). Whatever the work throws is said in
// this tool's words.
std::function<void()> guarded(ToolContext& ctx, std::function<void()> work) {
    // ctx is captured by reference and must outlive the parser. The checks run at callback time,
    // after parsing has filled deviceOption and deviceGiven.
    return [&ctx, work = std::move(work)] {
        const char* named = std::getenv("KESTRIX_DEVICE");
        // --device "" is refused rather than falling back to the default, so an unset shell
        // variable cannot quietly select the default device.
        if (ctx.deviceGiven && ctx.deviceOption.empty()) {
            usageError(ctx, "--device is empty; name the device folder (or leave the option out "
                            "for KESTRIX_DEVICE or the default device)");
            return;
        }
        // A set but empty variable is refused; an unset one leads to the default folder.
        if (!ctx.deviceGiven && named && !*named) {
            usageError(ctx, "KESTRIX_DEVICE is set but empty; name the device folder, or unset "
                            "it for the default device");
            return;
        }
        // A std::exception thrown by the work becomes a fail() message in describeError's words,
        // so the exit status is kExitFailed.
        try {
            work();
        } catch (const std::exception& e) {
            fail(ctx, describeError(e));
        }
    };
}

// The options live in a shared_ptr held by the callback, so the values CLI11 writes into them
// outlive this function.
void addRunCommand(CLI::App& app, ToolContext& ctx) {
    auto options = std::make_shared<RunOptions>();
    CLI::App* cmd = app.add_subcommand("run", "Run Kestrix on the device (headless or --window)");
    // Built only when help is asked for.
    cmd->footer([] { return runHelp(); });
    cmd->add_option("--script", options->script, "Read commands from FILE instead of stdin")
        ->type_name("FILE");
    cmd->add_flag("--window", options->window, "Open a real window on the display");
    cmd->add_option("--format", options->format,
                    "How events are printed: json (one object a line) or text (for a "
                    "person); default text on a terminal, else json")
        ->check(CLI::IsMember({"json", "text"}))
        ->type_name("json|text");
    // The default comes from RunOptions; always_capture_default in main shows it in the help.
    cmd->add_option("--line-timeout", options->lineTimeout,
                    "Seconds one script line may take before the run is stopped with exit "
                    "status 1 (0: no limit)")
        ->type_name("SECONDS");
    cmd->add_flag("--check", options->check,
                  "Check the --script FILE and run nothing: exit status 0 when every line can "
                  "be carried out, 2 (an error event for each bad line) when not");
    cmd->add_flag("--keep-going", options->keepGoing,
                  "Do not check a script file before the run, and carry on after a line that "
                  "failed (a person typing at a terminal always does)");
    cmd->add_flag("--frames", options->frames,
                  "Also report each frame the window draws (with --window)");
    cmd->add_option("--record", options->record,
                    "With --window and no script: write each tap in the window to FILE as the "
                    "script line that makes it, with the ticks between taps, so that "
                    "--script FILE replays the session")
        ->type_name("FILE");
    // The callback runs only when run was the parsed subcommand, after all its options are set.
    cmd->callback(guarded(ctx, [&ctx, options] { runProgram(ctx, *options); }));
}

void addInitCommand(CLI::App& app, ToolContext& ctx) {
    // As with run, the shared_ptr keeps the option values alive for the callback.
    auto options = std::make_shared<InitOptions>();
    CLI::App* cmd = app.add_subcommand(
        "init", "Lays out a new emulated device: a board family's files and registry");
    // Unlike run's footer, this text is built as soon as init's parser is.
    cmd->footer(initHelp());
    cmd->add_option("--board", options->board,
                    "Board family, exactly as written: " + boardList(" or "))
        ->type_name("BOARD");
    cmd->add_flag("--no-card", options->noCard, "Lay the device out without a storage card");
    cmd->add_flag("--bare", options->bare, "Leave the Ethernet driver's key out of the registry");
    cmd->add_flag("--force", options->force,
                  "Replace an existing device, removing its files and registry");
    cmd->callback(guarded(ctx, [options, &ctx] { runInit(ctx, *options); }));
}

void addRegCommand(CLI::App& app, ToolContext& ctx) {
    CLI::App* reg = app.add_subcommand(
        "reg", "Shows or changes the emulated device's registry as a registry-editor file "
               "(\"Windows Registry Editor Version 5.00\").");
    // `reg` alone is a parse error here; subcommandProblem normally catches it first and lists the
    // reg commands.
    reg->require_subcommand(1);

    // Each reg subcommand has its own options object, bound to its own callback.
    auto exportOptions = std::make_shared<ExportOptions>();
    CLI::App* exportCmd = reg->add_subcommand(
        "export",
        "Writes the live registry (what the device's programs see now), or one key with its "
        "subkeys, in the desktop registry editor's file format.\n\n"
        "With --output FILE the file is UTF-16LE with a byte-order mark and CRLF line ends, as "
        "the desktop registry editor writes and expects it: this is the file to carry to "
        "another machine. Standard output is UTF-8 with LF line ends, for reading, grep and "
        "scripts. --encoding chooses the other form for either.\n\n"
        "Nothing is lost, and `reg import` reads the file back exactly: text that is not one "
        "terminated string (no terminator, an embedded zero, a line break, an odd size) is "
        "written as its hex(1) bytes. The desktop editor itself adds a terminator to hex(1), "
        "hex(2) and hex(7) data that lacks one. A name holding a line break, or a multi-string "
        "with an odd number of bytes, cannot be written: the export stops with an error (a "
        "file given with --output is then not written).");
    exportCmd->add_option("KEY", exportOptions->key,
                          "Full key path in single quotes, e.g. 'HKEY_LOCAL_MACHINE\\Comm\\EMACB1' "
                          "(HKLM\\... works too); the whole registry when left out");
    exportCmd
        ->add_option("-o,--output", exportOptions->output,
                     "Write the file here (UTF-16LE unless --encoding says otherwise): a new "
                     "file, or a regular file replaced whole or not at all; - is standard "
                     "output")
        ->type_name("FILE");
    exportCmd
        ->add_option("--encoding", exportOptions->encoding,
                     "utf-16 (UTF-16LE, byte-order mark, CRLF) or utf-8 (no byte-order mark, "
                     "LF); default: utf-16 for --output, utf-8 for standard output")
        ->check(CLI::IsMember({"utf-16", "utf-8"}))
        ->type_name("ENCODING");
    exportCmd->callback(guarded(ctx, [&ctx, exportOptions] { runExport(ctx, *exportOptions); }));

    auto options = std::make_shared<ImportOptions>();
    CLI::App* importCmd = reg->add_subcommand(
        "import",
        "Reads a registry-editor file and applies it to the live registry in one step: [KEY] "
        "creates a key, [-KEY] deletes a key with its subkeys, \"name\"=... sets a value (@ or "
        "\"\" is the default value), \"name\"=- deletes one, lines starting with ; or # are "
        "comments.\n\n"
        "The file may be UTF-16LE (with or without byte-order mark) or UTF-8 (with or without), "
        "with CRLF, LF or CR line ends, under the header \"Windows Registry Editor Version "
        "5.00\": there hex data is stored byte for byte, and hex(7) data must have an even number "
        "of bytes. An older \"REGEDIT4\" file holds 8-bit text, read as Windows-1252; its hex(2) "
        "and hex(7) data are 8-bit strings, widened to UTF-16 and given a terminator when they "
        "have none, as the desktop editor does.\n\n"
        "A malformed file is refused with its line and column, and nothing changes. The saved "
        "registry is left alone unless --save is given, so a reboot undoes the import.");
    // required(): CLI11 refuses `reg import` without a file before the callback runs.
    importCmd->add_option("FILE", options->file, "The registry file")->required();
    importCmd->add_flag("--save", options->save,
                        "Also save the registry afterwards, as the device's registry-saving "
                        "program does, so that the import survives a reboot");
    importCmd->add_flag("--replace", options->replace,
                        "Empty the live registry first, so that it holds exactly the file's keys");
    importCmd->callback(guarded(ctx, [&ctx, options] { runImport(ctx, *options); }));

    CLI::App* savesCmd = reg->add_subcommand(
        "saves", "Lists every save of the registry, oldest first, one a line: when (UTC), by "
                 "which program (SaveRegs.exe for the device's registry-saving program) and "
                 "its process id, and the Ethernet driver's address that the save kept. A "
                 "reboot goes back to the last one.");
    savesCmd->callback(guarded(ctx, [&ctx] { runSaves(ctx); }));

    CLI::App* diffCmd = reg->add_subcommand(
        "diff", "Writes what a reboot would undo: the changes from the saved registry to the live "
                "one, as a registry-editor file (UTF-8) that `reg import` applies to the saved "
                "registry to give the live one. Nothing when the two agree.");
    diffCmd->callback(guarded(ctx, [&ctx] { runDiff(ctx); }));
}

void addInfoCommand(CLI::App& app, ToolContext& ctx) {
    CLI::App* info = app.add_subcommand(
        "info", "Shows the version of Kestrix (its version resource), the programs this tool "
                "starts, and the device: its folder, the board family that Kestrix would detect "
                "on it, and the files the device keeps.");
    info->callback(guarded(ctx, [&ctx] { runInfo(ctx); }));
}

void addRebootCommand(CLI::App& app, ToolContext& ctx) {
    CLI::App* reboot = app.add_subcommand(
        "reboot", "Restarts the emulated device: the live registry goes back to the registry "
                  "last saved by the registry-saving program (Windows\\SaveRegs.exe) or by "
                  "`reg import --save`. Changes made since that save are lost, as on the "
                  "panel. A damaged registry database is rebuilt from the last saved registry "
                  "when that can still be read (the damaged file is kept beside it).");
    reboot->callback(guarded(ctx, [&ctx] { runReboot(ctx); }));
}

void addAddressCommand(CLI::App& app, ToolContext& ctx) {
    auto options = std::make_shared<AddressOptions>();
    CLI::App* cmd = app.add_subcommand(
        "address", "Shows the device's Ethernet address: the board family Kestrix detects, the "
                   "driver key and value it writes, the address in the live registry and in the "
                   "saved one (what a restart keeps), whether they agree, the last entry's "
                   "digits, and what is wrong with a stored value.");
    cmd->add_flag("--json", options->json, "One JSON object instead of lines for a person");
    // This callback is not wrapped in guarded(), so the empty-folder checks and describeError's
    // handling of exceptions do not run for address.
    cmd->callback([&ctx, options] { runAddress(ctx, *options); });
}

void addSetCommand(CLI::App& app, ToolContext& ctx) {
    auto options = std::make_shared<SetOptions>();
    CLI::App* cmd = app.add_subcommand(
        "set", "Sets the device's Ethernet address as an operator would: runs Kestrix, taps the "
               "digits, Save and Close, prints the run's events, then reads the address back. "
               "Exit status 0 only when the live registry holds the address and the "
               "registry-saving program saved it; 3 when it did not take (an RDX board, a "
               "registry failure, the saving program missing or failing), with the reason. "
               "With --from FILE, sets many devices at once, one line each: "
               "DEVICE_FOLDER,ADDRESS[,BOARD] (# starts a comment; BOARD lays out a new device "
               "when the folder holds none); the whole file is checked before anything runs.");
    // Both ADDRESS and --from are optional to the parser; runSet receives them as given.
    cmd->add_option("ADDRESS", options->address,
                    "02-7D-E3-1A-2B-3C, 02:7d:e3:1a:2b:3c or the last three bytes (1A2B3C)");
    cmd->add_option("--from", options->from, "Set every device listed in FILE")->type_name("FILE");
    cmd->add_flag("--window", options->window, "Show the dialog in a window while it is set");
    cmd->add_option("--format", options->format, "How events are printed (as for run)")
        ->check(CLI::IsMember({"json", "text"}))
        ->type_name("json|text");
    // As with address, the callback is not wrapped in guarded().
    cmd->callback([&ctx, options] { runSet(ctx, *options); });
}

// Lists only the subcommands that were added: when addCommands built one command alone, the top
// level holds just that one.
std::vector<std::string> namesOf(CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        names.push_back(sub->get_name());
    }
    return names;
}

// The comma-joined form, for messages to a person.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

// A usage message for a command line whose subcommand (or the subcommand of
// that, as in `reg export`) is missing or unknown, or that gives an unknown
// option before it; empty when the parser can take it from here.
std::string subcommandProblem(CLI::App& app, int argc, char** argv) {
    CLI::App* level = &app;
    std::string path = "kestrix-device";
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // Help and version end the check, since the parser answers them whatever else is given.
        if (word == "-h" || word == "--help" || word == "--version") {
            return {};
        }
        // --device takes the next word as its folder, so that word is skipped; --device=DIR is a
        // single word.
        if (word == "--device") {
            ++i;
            continue;
        }
        if (word.rfind("--device=", 0) == 0) {
            continue;
        }
        std::vector<std::string> names = namesOf(*level);
        // Options after a subcommand are left to the parser. At the top level only --device,
        // --help and --version are known, so any other word beginning with a dash is unknown.
        if (!word.empty() && word[0] == '-') {
            if (level != &app) {
                return {}; // an option of the subcommand: the parser checks it
            }
            return "unknown option '" + word + "'" +
                   kx::didYouMean(word, {"--device", "--help", "--version"}) + " (see " + path +
                   " --help)";
        }
        CLI::App* sub = nullptr;
        for (const std::string& name : names) {
            if (word == name) {
                sub = level->get_subcommand(name);
            }
        }
        // `kestrix-device reg exprt` gives "unknown command 'exprt'", didYouMean's hint and the
        // list of reg's commands.
        if (!sub) {
            return "unknown command '" + word + "'" + kx::didYouMean(word, names) +
                   " The commands of " + path + " are " + joined(names) + ".";
        }
        path += " " + word;
        level = sub;
        // A leaf command ends the walk; its positional words, such as reg import's FILE, are the
        // parser's to check.
        if (level->get_subcommands([](CLI::App*) { return true; }).empty()) {
            return {};
        }
    }
    // Running out of words at a level that has subcommands, as in `kestrix-device reg`, names that
    // level's commands.
    return "no command given; the commands of " + path + " are " + joined(namesOf(*level)) +
           " (see " + path + " --help)";
}

// The command tree for the completion script: each level's options (long
// names) and subcommands.
void collectLevels(CLI::App& level, const std::string& path, std::vector<CommandLevel>& levels) {
    CommandLevel out;
    out.path = path;
    for (const CLI::Option* option : level.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            // The script adds --device and --help itself at every level, and --version is not
            // offered, so these three are left out.
            if (name != "help" && name != "device" && name != "version") {
                out.options.push_back("--" + name);
            }
        }
    }
    // The one command whose argument is a file: reg import FILE.
    out.takesFile = path == "reg import";
    for (CLI::App* sub : level.get_subcommands([](CLI::App*) { return true; })) {
        out.subcommands.push_back(sub->get_name());
    }
    // Each parent is pushed before its children (preorder); paths are joined with spaces, and the
    // tool's own level is "".
    levels.push_back(out);
    for (CLI::App* sub : level.get_subcommands([](CLI::App*) { return true; })) {
        collectLevels(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), levels);
    }
}

using AddCommand = void (*)(CLI::App&, ToolContext&);

struct Command {
    const char* name;
    AddCommand add;
};

// Every subcommand, in the order the help lists them.
constexpr Command kCommands[] = {
    {"run", addRunCommand},       {"init", addInitCommand}, {"reg", addRegCommand},
    {"reboot", addRebootCommand}, {"info", addInfoCommand}, {"address", addAddressCommand},
    {"set", addSetCommand},
};

// The command that the command line names, when it names one and asks for
// nothing that needs the others (the whole help, the version, a completion
// script); null otherwise.
const Command* commandNamed(int argc, char** argv) {
    // The first word that is neither --device nor its folder decides. An option there,
    // --bash-completion among them, or a word naming no command means every command is built.
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (std::strcmp(word, "--device") == 0) {
            ++i;
            continue;
        }
        if (std::strncmp(word, "--device=", 9) == 0) {
            continue;
        }
        // Any dash word here, such as --help or --version, may need every command's parser, so
        // none is singled out.
        if (word[0] == '-') {
            return nullptr;
        }
        for (const Command& command : kCommands) {
            if (std::strcmp(word, command.name) == 0) {
                return &command;
            }
        }
        return nullptr;
    }
    return nullptr;
}

// Builds the parser for the named command alone: the others' options and
// texts would be built only to be thrown away. Without one, every command.
void addCommands(CLI::App& app, ToolContext& ctx, const Command* named) {
    // A null named builds every command in kCommands order, which is the order the help lists
    // them.
    for (const Command& command : kCommands) {
        if (!named || named == &command) {
            command.add(app, ctx);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    kxtool::ToolContext ctx;
    CLI::App app{"kestrix-device: lays out emulated panel devices, runs Kestrix on them and shows "
                 "what it wrote.\n\nThe device folder comes from --device, else the KESTRIX_DEVICE "
                 "environment variable, else ~/.local/share/kestrix/device. A folder is a device "
                 "when it holds a device's registry (registry.db); only init makes one."};
    app.footer("Exit status, for every command:\n" + kx::exitStatusHelp());
    // Help shows each option's starting value, such as the default board, with no default written
    // out by hand.
    app.option_defaults()->always_capture_default();
    app.add_option("--device", ctx.deviceOption,
                   "The emulated device folder (before or after the "
                   "command)")
        ->type_name("DIR")
        ->each([&ctx](const std::string&) { ctx.deviceGiven = true; });
    app.set_version_flag(
        "--version", [] { return versionText(); }, "Show the version (that of Kestrix) and exit");
    // --device is also taken after the subcommand (`kestrix-device run --device DIR`).
    app.fallthrough();
    // Exactly one top-level command is required; a bare `kestrix-device` is caught by
    // subcommandProblem first.
    app.require_subcommand(1);
    // Built before the completion branch: --bash-completion is a dash word, so commandNamed gives
    // null and every command's options reach the script.
    addCommands(app, ctx, commandNamed(argc, argv));
    // The bash completion script, for the build to install; not a command
    // for people, so not in the help.
    if (argc == 2 && std::strcmp(argv[1], "--bash-completion") == 0) {
        std::vector<CommandLevel> levels;
        collectLevels(app, "", levels);
        std::cout << bashCompletion(levels);
        return kx::kExitDone;
    }
    // Checked before parsing, so that a missing or unknown command gets this tool's message and
    // kExitUsage rather than CLI11's own.
    if (std::string problem = subcommandProblem(app, argc, argv); !problem.empty()) {
        std::cerr << "kestrix-device: " << problem << "\n";
        return kx::kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, the version or the error, and returns 0 for help and version.
        int code = app.exit(e);
        // Help and version requests succeed; every other parse error is a
        // command given wrongly.
        return code == 0 ? kx::kExitDone : kx::kExitUsage;
    }
    // The code that fail() or usageError() set during the callback, 0 when neither was called.
    return ctx.exitCode;
}
