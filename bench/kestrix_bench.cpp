// kestrix-bench: the performance goals, each figure measured side by side
// with its reference (A B A B ...) and printed in one table.
//
//   kestrix-bench [PAIRS] [PART...]
//
// PAIRS measured pairs a figure (default 15); PART is headless, window or
// registry (default all three).
//
// It runs the release build's programs beside it on temporary devices: a
// new device and one holding 100 000 registry values (1 000 keys of 100
// strings, imported with `reg import`). The window figures use an Xvfb of
// their own; syncs are counted with strace when it is installed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comparison.h"
#include "process_timing.h"
#include "scripted_run.h"
#include "virtual_display.h"
#include "wait_for.h"
#include "window_run.h"

namespace fs = std::filesystem;
using namespace kxbench;

namespace {

constexpr int kRegistryKeys = 1000;
constexpr int kValuesPerKey = 100;

fs::path bin(const std::string& name) {
    return kxtest::binDir() / name;
}

// A device laid out with kestrix-device init in a folder of the caller's
// choosing, removed at the end.
class BenchDevice {
public:
    explicit BenchDevice(const fs::path& folder) : m_folder(folder) { tool("init --force"); }
    ~BenchDevice() {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;

    const fs::path& folder() const { return m_folder; }
    void tool(const std::string& arguments) const {
        kxtest::CommandResult r =
            kxtest::runCommand(kxtest::shellQuote(bin("kestrix-device").string()) + " --device " +
                               kxtest::shellQuote(m_folder.string()) + " " + arguments);
        if (r.exitCode != 0) {
            throw std::runtime_error("kestrix-device " + arguments + " failed: " + r.err);
        }
    }
    Command run(const fs::path& script, std::vector<std::string> options = {}) const {
        Command c{{bin("kestrix-device").string(), "--device", m_folder.string(), "run", "--format",
                   "json", "--script", script.string()},
                  {}};
        c.argv.insert(c.argv.end(), options.begin(), options.end());
        return c;
    }

private:
    fs::path m_folder;
};

std::string ms(double value) {
    return formatNumber(value, value < 10 ? 2 : 1) + " ms";
}

std::string ratioText(double value) {
    return formatNumber(value, 2);
}

void progress(const std::string& what) {
    std::fprintf(stderr, "kestrix-bench: %s\n", what.c_str());
}

// The registry file of the large device: 1 000 keys of 100 strings each.
std::string largeRegistryFile() {
    std::string text = "Windows Registry Editor Version 5.00\n";
    char line[128];
    for (int k = 0; k < kRegistryKeys; ++k) {
        std::snprintf(line, sizeof line, "\n[HKEY_LOCAL_MACHINE\\Bench\\Key%04d]\n", k);
        text += line;
        for (int v = 0; v < kValuesPerKey; ++v) {
            std::snprintf(line, sizeof line, "\"Value%03d\"=\"setting %04d of key %04d\"\n", v, v,
                          k);
            text += line;
        }
    }
    return text;
}

// A Save in the running program, timed until the registry-saving program it
// started has finished.
Sample saveUntilSaved(const BenchDevice& device, const fs::path& script) {
    auto begin = std::chrono::steady_clock::now();
    Sample s = runToEnd(device.run(script));
    s.ok =
        s.ok && kxtest::waitForProgramToEnd(device.folder() / "root" / "Windows" / "SaveRegs.exe");
    s.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    return s;
}

// A reboot after one value was changed since the last save (the change
// itself untimed).
Sample rebootAfterAChange(const BenchDevice& device, const fs::path& change) {
    device.tool("reg import " + kxtest::shellQuote(change.string()));
    return runToEnd(Command{
        {bin("kestrix-device").string(), "--device", device.folder().string(), "reboot"}, {}});
}

struct SyncCount {
    int registry = 0;
    int other = 0;
};

// The syncs (fsync, fdatasync, ...) of one Save, in every process it
// starts, until the registry-saving program has finished: strace follows
// them all and ends when the last one does.
std::optional<SyncCount> countSyncs(const BenchDevice& device, const fs::path& script,
                                    const fs::path& log) {
    std::string strace = onPath("strace");
    if (strace.empty()) {
        return std::nullopt;
    }
    Command c = device.run(script);
    c.argv.insert(c.argv.begin(), {strace, "-f", "-qq", "-y", "-o", log.string(), "-e",
                                   "trace=fsync,fdatasync,sync_file_range,syncfs,sync,msync"});
    if (!runToEnd(c).ok) {
        return std::nullopt;
    }
    SyncCount count;
    std::ifstream in(log);
    std::string line;
    const std::string folder = fs::canonical(device.folder()).string();
    while (std::getline(in, line)) {
        // A call that another process interrupted shows twice, as
        // "fsync(5</path> <unfinished ...>" and "<... fsync resumed>) = 0":
        // only the first names the file.
        if (line.find("resumed>") != std::string::npos) {
            continue;
        }
        size_t open = line.find('<');
        size_t close = line.find('>', open);
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        std::string path = line.substr(open + 1, close - open - 1);
        bool registry = path.find("registry.db") != std::string::npos || path == folder;
        ++(registry ? count.registry : count.other);
    }
    return count;
}

// The dialog's size in pixels, from a headless dump.
std::pair<int, int> dialogSize(const BenchDevice& device, const fs::path& scratch) {
    kxtest::writeFile(scratch / "dump.txt", "dump\n");
    kxtest::CommandResult r = kxtest::runCommand(
        kxtest::shellQuote(bin("kestrix-device").string()) + " --device " +
        kxtest::shellQuote(device.folder().string()) + " run --format json --script " +
        kxtest::shellQuote((scratch / "dump.txt").string()));
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_object() && event.value("event", "") == "dump") {
            return {event["pixels"][2].get<int>(), event["pixels"][3].get<int>()};
        }
    }
    throw std::runtime_error("no dump came from a headless run: " + r.err);
}

// The median time from a tap on a keypad button to the end of the frame
// that shows the new digit.
double tapToRedraw(const BenchDevice& device, const kxtest::VirtualDisplay& display, int taps) {
    kxtest::writeFile(device.folder().parent_path() / "taps.txt", "dump\ntick 1000\n");
    kxtest::ChildProcess run(
        device.run(device.folder().parent_path() / "taps.txt", {"--window", "--frames"}).argv,
        {"DISPLAY=" + display.name()}, device.folder().parent_path() / "taps.err");
    std::optional<nlohmann::json> dump = kxtest::nextEvent(run, "dump");
    if (!dump) {
        throw std::runtime_error("the window run printed no dump");
    }
    const char* keys[] = {"IDC_KEY_1", "IDC_KEY_A", "IDC_KEY_7", "IDC_KEY_F"};
    std::vector<double> times;
    for (int i = 0; i < taps; ++i) {
        nlohmann::json pixels = kxtest::control(*dump, keys[i % 4]).at("pixels");
        display.click(pixels[0].get<int>() + pixels[2].get<int>() / 2,
                      pixels[1].get<int>() + pixels[3].get<int>() / 2);
        std::optional<nlohmann::json> frame =
            kxtest::nextEvent(run, "frame", "sinceTapMs", std::chrono::seconds(5));
        if (frame) {
            times.push_back(frame->at("sinceTapMs").get<double>());
        }
    }
    return median(times);
}

class Bench {
public:
    explicit Bench(int pairs) : m_pairs(pairs), m_scratch(kxtest::makeTempFolder()) {
        kxtest::writeFile(m_scratch / "dump.txt", "dump\n");
        kxtest::writeFile(m_scratch / "save.txt", "click IDC_SAVE\n");
        kxtest::writeFile(m_scratch / "tick.txt", "tick\n");
        kxtest::writeFile(m_scratch / "change.reg",
                          "Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_LOCAL_MACHINE\\Comm\\SMSC91181]\n\"Bench\"=dword:00000001\n");
    }
    ~Bench() {
        std::error_code ec;
        fs::remove_all(m_scratch, ec);
    }

    void headless() {
        progress("headless runs against /bin/true");
        auto versusTrue = [&](const BenchDevice& device, const std::string& where) {
            Command run = device.run(m_scratch / "dump.txt");
            Comparison c = compare(
                m_pairs, Figure::Wall, [&] { return runToEnd(run); },
                [] {
                    return runToEnd(Command{{"/bin/true"}, {}});
                });
            double r = c.medianRatio();
            m_rows.push_back(Row{"`kestrix-device run`, one-line script, device " + where,
                                 ms(c.medianA()), "`/bin/true`: " + ms(c.medianB()), ratioText(r),
                                 "≤ 2.5", r <= 2.5});
        };
        BenchDevice onDisk(m_scratch / "disk-device");
        versusTrue(onDisk, "on disk");
        // The same in memory, where the program's own flush of the last
        // entry costs nothing: what is left is starting the processes.
        if (fs::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0) {
            fs::path folder = fs::path("/dev/shm") / ("kestrix-bench-" + std::to_string(getpid()));
            BenchDevice inMemory(folder);
            versusTrue(inMemory, "in memory (/dev/shm)");
        }
        panels();
    }

    // Setting many panels: `set --from` against `set` one panel after
    // another, the same panels and addresses.
    void panels() {
        int count = 2 * int(std::max(1u, std::thread::hardware_concurrency()));
        progress("set --from, " + std::to_string(count) + " panels, against one set after another");
        std::vector<std::unique_ptr<BenchDevice>> devices;
        std::string list;
        std::string oneByOne;
        for (int i = 0; i < count; ++i) {
            devices.push_back(
                std::make_unique<BenchDevice>(m_scratch / ("panel-" + std::to_string(i))));
            char address[16];
            std::snprintf(address, sizeof address, "%06X", 0x100 + i);
            list += devices.back()->folder().string() + "," + address + "\n";
            oneByOne += (oneByOne.empty() ? "" : " && ") +
                        kxtest::shellQuote(bin("kestrix-device").string()) + " --device " +
                        kxtest::shellQuote(devices.back()->folder().string()) + " set " + address +
                        " >/dev/null";
        }
        kxtest::writeFile(m_scratch / "panels.csv", list);
        Command many{
            {bin("kestrix-device").string(), "set", "--from", (m_scratch / "panels.csv").string()},
            {}};
        Command each{{"/bin/sh", "-c", oneByOne}, {}};
        Comparison c = compare(
            m_pairs, Figure::Wall, [&] { return runToEnd(many); }, [&] { return runToEnd(each); });
        auto perSecond = [&](double ms) { return formatNumber(count * 1000.0 / ms, 1) + "/s"; };
        double r = c.medianRatio();
        m_rows.push_back(
            Row{"`set --from`, " + std::to_string(count) + " panels: panels per second",
                perSecond(c.medianA()), "one `set` after another: " + perSecond(c.medianB()),
                ratioText(r), "< 1", r < 1});
    }

    void window() {
        progress("the window: first frame and taps");
        kxtest::VirtualDisplay display(m_scratch);
        BenchDevice device(m_scratch / "window-device");
        auto [width, height] = dialogSize(device, m_scratch);
        std::vector<std::string> env{"DISPLAY=" + display.name()};
        Command kestrix = device.run(m_scratch / "tick.txt", {"--window", "--frames"});
        kestrix.environment = env;
        Command bare{
            {bin("bare-fltk-window").string(), std::to_string(width), std::to_string(height)}, env};
        Comparison c = compare(
            m_pairs, Figure::Wall, [&] { return runToLine(kestrix, "\"frame\""); },
            [&] { return runToLine(bare, "\"frame\""); });
        double r = c.medianRatio();
        m_rows.push_back(Row{"`run --window`: start to first frame", ms(c.medianA()),
                             "bare FLTK window, " + std::to_string(width) + "×" +
                                 std::to_string(height) + ": " + ms(c.medianB()),
                             ratioText(r), "≤ 1.2", r <= 1.2});
        double tap = tapToRedraw(device, display, 4 * m_pairs);
        m_rows.push_back(Row{"`run --window`: tap to redrawn digit", ms(tap),
                             "one 60 Hz frame: 16.7 ms", ratioText(tap / 16.7), "≤ 1",
                             tap <= 16.7});
    }

    void registry() {
        progress("laying out a device with " + std::to_string(kRegistryKeys * kValuesPerKey) +
                 " registry values");
        BenchDevice fresh(m_scratch / "new-device");
        BenchDevice large(m_scratch / "large-device");
        kxtest::writeFile(m_scratch / "large.reg", largeRegistryFile());
        large.tool("reg import --save " + kxtest::shellQuote((m_scratch / "large.reg").string()));
        const std::string values = "100 000 values";

        progress("Save and reboot, 100 000 values against a new device");
        fs::path save = m_scratch / "save.txt";
        Comparison saves = compare(
            m_pairs, Figure::Wall, [&] { return saveUntilSaved(large, save); },
            [&] { return saveUntilSaved(fresh, save); });
        m_rows.push_back(Row{"Save until the registry-saving program has finished, " + values,
                             ms(saves.medianA()), "new device: " + ms(saves.medianB()),
                             ratioText(saves.medianRatio()), "≤ 1.3", saves.medianRatio() <= 1.3});

        fs::path change = m_scratch / "change.reg";
        Comparison reboots = compare(
            m_pairs, Figure::Wall, [&] { return rebootAfterAChange(large, change); },
            [&] { return rebootAfterAChange(fresh, change); });
        m_rows.push_back(Row{"`reboot` after one change, " + values, ms(reboots.medianA()),
                             "new device: " + ms(reboots.medianB()),
                             ratioText(reboots.medianRatio()), "≤ 1.3",
                             reboots.medianRatio() <= 1.3});

        progress("reg export, peak memory");
        auto exportOf = [](const BenchDevice& device) {
            return runToEnd(Command{{bin("kestrix-device").string(), "--device",
                                     device.folder().string(), "reg", "export"},
                                    {}});
        };
        Comparison exports = compare(
            std::max(3, m_pairs / 3), Figure::PeakMemory, [&] { return exportOf(large); },
            [&] { return exportOf(fresh); });
        m_rows.push_back(Row{"`reg export` peak memory, " + values,
                             formatNumber(exports.medianA(), 1) + " MB",
                             "new device: " + formatNumber(exports.medianB(), 1) + " MB", "",
                             "< 10 MB", exports.medianA() < 10});

        progress("syncs of one Save");
        // A Save now and then also folds the registry's log into its file
        // (two syncs more) and the Save after that starts a new log (one
        // more), so Saves are counted in a row: the typical one is the
        // median, the mean carries the folds.
        constexpr int kCountedSaves = 30;
        std::vector<double> registrySyncs;
        std::optional<SyncCount> syncs;
        for (int i = 0; i < kCountedSaves; ++i) {
            syncs = countSyncs(large, save, m_scratch / "strace.log");
            if (!syncs) {
                break;
            }
            registrySyncs.push_back(syncs->registry);
        }
        if (syncs) {
            double mean = 0;
            for (double n : registrySyncs) {
                mean += n / registrySyncs.size();
            }
            // Two commit points: the program's flush of the driver's key,
            // and the registry-saving program's save.
            double typical = median(registrySyncs);
            m_rows.push_back(Row{"syncs of the registry in one Save (strace), median of " +
                                     std::to_string(kCountedSaves) + " in a row",
                                 formatNumber(typical, 0),
                                 "mean: " + formatNumber(mean, 2) +
                                     "; other files: " + std::to_string(syncs->other),
                                 "", "one a commit point: 2", typical <= 2});
        } else {
            m_rows.push_back(Row{"syncs of the registry in one Save", "not counted",
                                 "strace is not installed", "", "one a commit point: 2", false});
        }
    }

    void print() const {
        std::printf("%s", renderTable(m_rows).c_str());
        std::printf("\nMedians of %d runs each, Kestrix and its reference in turn; a ratio is the "
                    "median of the pair-by-pair ratios (wall-clock time unless it says "
                    "otherwise).\n",
                    m_pairs);
    }

private:
    int m_pairs;
    fs::path m_scratch;
    std::vector<Row> m_rows;
};

} // namespace

int main(int argc, char** argv) {
    int pairs = argc > 1 ? std::atoi(argv[1]) : 15;
    std::vector<std::string> parts(argv + std::min(argc, 2), argv + argc);
    const std::vector<std::string> known = {"headless", "window", "registry"};
    bool partsKnown = std::all_of(parts.begin(), parts.end(), [&](const std::string& p) {
        return std::find(known.begin(), known.end(), p) != known.end();
    });
    if (pairs < 1 || !partsKnown) {
        std::fprintf(stderr, "usage: kestrix-bench [PAIRS] [headless|window|registry...]\n");
        return 2;
    }
    if (parts.empty()) {
        parts = known;
    }
    auto wanted = [&](const char* part) {
        return std::find(parts.begin(), parts.end(), part) != parts.end();
    };
    if (!std::getenv("KESTRIX_BIN_DIR")) {
        fs::path self = fs::read_symlink("/proc/self/exe");
        setenv("KESTRIX_BIN_DIR", self.parent_path().c_str(), 1);
    }
    try {
        Bench bench(pairs);
        if (wanted("headless")) {
            bench.headless();
        }
        if (wanted("window")) {
            bench.window();
        }
        if (wanted("registry")) {
            bench.registry();
        }
        bench.print();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrix-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
