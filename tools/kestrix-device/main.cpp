// kestrix-device: the command-line front end of the emulated device.
#include <cstdio>
#include <cstring>
#include <iostream>

#include "commands.h"
#include "common/device.h"
#include "common/near_miss.h"

namespace kxtool {

std::filesystem::path ToolContext::deviceFolder() const {
    if (!deviceOption.empty()) {
        return std::filesystem::absolute(deviceOption);
    }
    return std::filesystem::absolute(kx::defaultDeviceFolder());
}

void fail(ToolContext& ctx, const std::string& message) {
    std::cerr << "kestrix-device: " << message << "\n";
    ctx.exitCode = 1;
}

void usageError(ToolContext& ctx, const std::string& message) {
    std::cerr << "kestrix-device: " << message << "\n";
    ctx.exitCode = 2;
}

} // namespace kxtool

namespace {

std::vector<std::string> namesOf(CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        names.push_back(sub->get_name());
    }
    return names;
}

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
        if (word == "-h" || word == "--help") {
            return {};
        }
        if (word == "--device") {
            ++i;
            continue;
        }
        if (word.rfind("--device=", 0) == 0) {
            continue;
        }
        std::vector<std::string> names = namesOf(*level);
        if (!word.empty() && word[0] == '-') {
            if (level != &app) {
                return {}; // an option of the subcommand: the parser checks it
            }
            return "unknown option '" + word + "'" + kx::didYouMean(word, {"--device", "--help"}) +
                   " (see " + path + " --help)";
        }
        CLI::App* sub = nullptr;
        for (const std::string& name : names) {
            if (word == name) {
                sub = level->get_subcommand(name);
            }
        }
        if (!sub) {
            return "unknown command '" + word + "'" + kx::didYouMean(word, names) +
                   " The commands of " + path + " are " + joined(names) + ".";
        }
        path += " " + word;
        level = sub;
        if (level->get_subcommands([](CLI::App*) { return true; }).empty()) {
            return {};
        }
    }
    return "no command given; the commands of " + path + " are " + joined(namesOf(*level)) +
           " (see " + path + " --help)";
}

} // namespace

int main(int argc, char** argv) {
    kxtool::ToolContext ctx;
    CLI::App app{"kestrix-device: lays out emulated panel devices, runs Kestrix on them and shows "
                 "what it wrote.\n\nThe device folder comes from --device, else the KESTRIX_DEVICE "
                 "environment variable, else ~/.local/share/kestrix/device.\n\nExit status: 0 "
                 "done; 1 it failed (for run: a script line failed); 2 the command was given "
                 "wrongly."};
    app.option_defaults()->always_capture_default();
    app.add_option("--device", ctx.deviceOption,
                   "The emulated device folder (before or after the "
                   "command)")
        ->type_name("DIR");
    // --device is also taken after the subcommand (`kestrix-device run --device DIR`).
    app.fallthrough();
    app.require_subcommand(1);
    kxtool::addRunCommand(app, ctx);
    kxtool::addInitCommand(app, ctx);
    kxtool::addRegCommand(app, ctx);
    kxtool::addRebootCommand(app, ctx);
    if (std::string problem = subcommandProblem(app, argc, argv); !problem.empty()) {
        std::cerr << "kestrix-device: " << problem << "\n";
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        // Help and version requests succeed; every other parse error is a
        // command given wrongly.
        return code == 0 ? 0 : 2;
    }
    return ctx.exitCode;
}
