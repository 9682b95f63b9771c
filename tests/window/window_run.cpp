/*
 * Builds the command lines that start kestrix-device in window mode, and reads its JSON event
 * stream. Both starters run `--device <folder> run --window --format json`, put the caller's
 * options last, give the child a DISPLAY entry for the chosen display, and send its stderr to
 * stderr.txt beside the device folder. nextEvent then reads the child's lines until one is the
 * wanted event or the time runs out.
 */
#include "window_run.h"

namespace kxtest {

std::unique_ptr<ChildProcess> startWindowRun(const TempDevice& device, const std::string& display,
                                             const std::string& script,
                                             const std::vector<std::string>& options) {
    // The script goes beside the device folder, not inside it, so a second run on the same device
    // overwrites the first one's script.
    std::filesystem::path file = device.folder().parent_path() / "script.txt";
    writeFile(file, script);
    std::vector<std::string> argv{(binDir() / "kestrix-device").string(),
                                  "--device",
                                  device.folder().string(),
                                  "run",
                                  "--window",
                                  "--format",
                                  "json",
                                  "--script",
                                  file.string()};
    // Options come after the script, so `run` parses them too.
    argv.insert(argv.end(), options.begin(), options.end());
    return std::make_unique<ChildProcess>(argv, std::vector<std::string>{"DISPLAY=" + display},
                                          device.folder().parent_path() / "stderr.txt");
}

std::unique_ptr<ChildProcess> startWindowSession(const TempDevice& device,
                                                 const std::string& display,
                                                 const std::vector<std::string>& options) {
    std::vector<std::string> argv{(binDir() / "kestrix-device").string(),
                                  "--device",
                                  device.folder().string(),
                                  "run",
                                  "--window",
                                  "--format",
                                  "json"};
    argv.insert(argv.end(), options.begin(), options.end());
    return std::make_unique<ChildProcess>(argv, std::vector<std::string>{"DISPLAY=" + display},
                                          device.folder().parent_path() / "stderr.txt");
}

std::optional<nlohmann::json> nextEvent(ChildProcess& run, const std::string& kind,
                                        const char* member, std::chrono::milliseconds timeout) {
    // A single deadline covers the whole search, so skipped events do not lengthen it. With 20 s
    // and 5 s spent on skipped lines, the next read waits at most 15 s.
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        std::optional<std::string> line = run.readLine(left);
        if (!line) {
            return std::nullopt;
        }
        // Parsing without exceptions turns a non-JSON line into a discarded value. That value is
        // not an object, so the line is skipped rather than ending the test.
        nlohmann::json event = nlohmann::json::parse(*line, nullptr, false);
        // is_object is tested first because json::value throws on anything that is not an object.
        if (event.is_object() && event.value("event", "") == kind &&
            (!member || event.contains(member))) {
            return event;
        }
    }
    return std::nullopt;
}

} // namespace kxtest
