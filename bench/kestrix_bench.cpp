// kestrix-bench: the performance goals, each figure measured side by side
// with its reference (A B A B ...) and printed in one table.
//
//   kestrix-bench [PAIRS] [PART...]
//
// PAIRS measured pairs a figure (default 15); PART is headless, window,
// registry or scale (default all four).
//
// It runs the release build's programs beside it on temporary devices: a
// new device and one holding 100 000 registry values (1 000 keys of 100
// strings, imported with `reg import`); the scale figures use a million
// values and, when Wine is installed, its registry editor as the reference
// of import and export. The window figures use an Xvfb of their own; syncs
// and system calls are counted with strace when it is installed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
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

// A registry file of `keys` keys under HKEY_LOCAL_MACHINE\Bench, each of
// `valuesPerKey` strings.
std::string registryFile(int keys, int valuesPerKey) {
    std::string text = "Windows Registry Editor Version 5.00\n";
    char line[128];
    for (int k = 0; k < keys; ++k) {
        std::snprintf(line, sizeof line, "\n[HKEY_LOCAL_MACHINE\\Bench\\Key%05d]\n", k);
        text += line;
        for (int v = 0; v < valuesPerKey; ++v) {
            std::snprintf(line, sizeof line, "\"Value%03d\"=\"setting %04d of key %05d\"\n", v, v,
                          k);
            text += line;
        }
    }
    return text;
}

// The same file as the desktop registry editor writes it: UTF-16LE with a
// byte-order mark and CRLF line ends (the bench's texts are ASCII).
void writeUtf16File(const fs::path& file, const std::string& text) {
    std::string bytes = "\xff\xfe";
    bytes.reserve(2 * text.size() + 2 * 50000);
    for (char c : text) {
        if (c == '\n') {
            bytes += std::string("\r\0", 2);
        }
        bytes += c;
        bytes += '\0';
    }
    kxtest::writeFile(file, bytes);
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

// The system calls of one run of `command`, every process it starts
// included, as strace counts them; nullopt without strace.
std::optional<long> countSystemCalls(const Command& command, const fs::path& log) {
    std::string strace = onPath("strace");
    if (strace.empty()) {
        return std::nullopt;
    }
    Command c = command;
    c.argv.insert(c.argv.begin(), {strace, "-f", "-c", "-o", log.string()});
    if (!runToEnd(c).ok) {
        return std::nullopt;
    }
    // The summary's last line: "100.00 SECONDS USECS CALLS [ERRORS] total".
    std::ifstream in(log);
    std::string line;
    std::optional<long> calls;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        if (w.size() >= 5 && w.back() == "total") {
            calls = std::stol(w[3]);
        }
    }
    return calls;
}

// Wine's registry editor, the reference of the import and export rows: a
// Wine prefix of its own, made and run with the tests' script. Not
// available when Wine is not installed.
class WineEditor {
public:
    // Its session (Wine's server holding the registry in memory) outlasts
    // Kestrix's own rows between two of Wine's runs (up to an hour idle, or
    // until the editor is removed): otherwise later runs would each start a
    // server and load the registry from disk, and not all runs would be
    // measured alike.
    explicit WineEditor(const fs::path& prefix) : m_prefix(prefix) {
        kxtest::CommandResult r =
            kxtest::runCommand("KESTRIX_WINE_IDLE=3600 " + kxtest::shellQuote(KX_WINE_SCRIPT) +
                               " create " + kxtest::shellQuote(m_prefix));
        m_available = r.exitCode == 0;
        m_why = m_available ? "" : r.err;
    }
    ~WineEditor() {
        kxtest::runCommand(kxtest::shellQuote(KX_WINE_SCRIPT) + " remove " +
                           kxtest::shellQuote(m_prefix));
    }
    WineEditor(const WineEditor&) = delete;
    WineEditor& operator=(const WineEditor&) = delete;

    bool available() const { return m_available; }
    const std::string& whyNot() const { return m_why; }
    // regedit with `arguments`, run in `folder` (its files named relative
    // to it). The arguments pass through a shell: quote what it would change
    // (a key path's backslashes).
    Command regedit(const fs::path& folder, const std::string& arguments) const {
        return Command{{"/bin/sh", "-c",
                        "cd " + kxtest::shellQuote(folder) + " && " +
                            kxtest::shellQuote(KX_WINE_SCRIPT) + " run " +
                            kxtest::shellQuote(m_prefix) + " regedit " + arguments},
                       {}};
    }

private:
    fs::path m_prefix;
    bool m_available = false;
    std::string m_why;
};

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
        auto versusTrue = [&](const BenchDevice& device, const std::string& where, double goal) {
            Command run = device.run(m_scratch / "dump.txt");
            Judged j = measure(
                goal, Figure::Wall, [&] { return runToEnd(run); },
                [] {
                    return runToEnd(Command{{"/bin/true"}, {}});
                });
            m_rows.push_back(Row{"`kestrix-device run`, one-line script, device " + where,
                                 ms(j.c.medianA()), "`/bin/true`: " + ms(j.c.medianB()),
                                 ratioText(j.c.medianRatio()), "≤ " + ratioText(goal), j.verdict});
        };
        BenchDevice onDisk(m_scratch / "disk-device");
        versusTrue(onDisk, "on disk", 2.5);
        progress("system calls of a one-line run");
        std::optional<long> calls =
            countSystemCalls(onDisk.run(m_scratch / "dump.txt"), m_scratch / "calls.log");
        std::optional<long> trueCalls =
            countSystemCalls(Command{{"/bin/true"}, {}}, m_scratch / "calls.log");
        if (calls && trueCalls) {
            m_rows.push_back(Row{
                "system calls of a one-line headless run (strace -f -c)", std::to_string(*calls),
                "`/bin/true`: " + std::to_string(*trueCalls), "", "≤ 80", judge(*calls <= 80)});
        } else {
            m_rows.push_back(Row{"system calls of a one-line headless run", "not counted",
                                 "strace is not installed", "", "≤ 80", Verdict::NotMeasured});
        }
        progress("a run on a device whose folders hold thousands of entries");
        BenchDevice crowded(m_scratch / "crowded-device");
        for (const char* folder : {"Windows", "Storage Card"}) {
            for (int i = 0; i < 3000; ++i) {
                kxtest::writeFile(crowded.folder() / "root" / folder / ("file" + std::to_string(i)),
                                  "");
            }
        }
        Command crowdedRun = crowded.run(m_scratch / "dump.txt");
        Command smallRun = onDisk.run(m_scratch / "dump.txt");
        Judged c = measure(
            1.5, Figure::Wall, [&] { return runToEnd(crowdedRun); },
            [&] { return runToEnd(smallRun); });
        m_rows.push_back(Row{"one-line run, 3 000 files in each of the folders it reads",
                             ms(c.c.medianA()), "new device: " + ms(c.c.medianB()),
                             ratioText(c.c.medianRatio()), "≤ 1.5", c.verdict});
        // The same in memory, where the program's own flush of the last
        // entry costs nothing: what is left is starting the processes.
        if (fs::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0) {
            fs::path folder = fs::path("/dev/shm") / ("kestrix-bench-" + std::to_string(getpid()));
            BenchDevice inMemory(folder);
            // The same in memory, where no sync costs anything: what is left
            // is the process and the calls it makes.
            versusTrue(inMemory, "in memory (/dev/shm)", 1.3);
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
                ratioText(r), "< 1", judge(r < 1)});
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
        Judged j = measure(
            1.2, Figure::Wall, [&] { return runToLine(kestrix, "\"frame\""); },
            [&] { return runToLine(bare, "\"frame\""); });
        m_rows.push_back(Row{"`run --window`: start to first frame", ms(j.c.medianA()),
                             "bare FLTK window, " + std::to_string(width) + "×" +
                                 std::to_string(height) + ": " + ms(j.c.medianB()),
                             ratioText(j.c.medianRatio()), "≤ 1.2", j.verdict});
        double tap = tapToRedraw(device, display, 4 * m_pairs);
        m_rows.push_back(Row{"`run --window`: tap to redrawn digit", ms(tap),
                             "one 60 Hz frame: 16.7 ms", ratioText(tap / 16.7), "≤ 1",
                             judge(tap <= 16.7)});
    }

    void registry() {
        progress("laying out a device with " + std::to_string(kRegistryKeys * kValuesPerKey) +
                 " registry values");
        BenchDevice fresh(m_scratch / "new-device");
        BenchDevice large(m_scratch / "large-device");
        kxtest::writeFile(m_scratch / "large.reg", registryFile(kRegistryKeys, kValuesPerKey));
        large.tool("reg import --save " + kxtest::shellQuote((m_scratch / "large.reg").string()));
        const std::string values = "100 000 values";

        progress("Save and reboot, 100 000 values against a new device");
        fs::path save = m_scratch / "save.txt";
        Judged saves = measure(
            1.3, Figure::Wall, [&] { return saveUntilSaved(large, save); },
            [&] { return saveUntilSaved(fresh, save); });
        m_rows.push_back(Row{"Save until the registry-saving program has finished, " + values,
                             ms(saves.c.medianA()), "new device: " + ms(saves.c.medianB()),
                             ratioText(saves.c.medianRatio()), "≤ 1.3", saves.verdict});

        fs::path change = m_scratch / "change.reg";
        Judged reboots = measure(
            1.3, Figure::Wall, [&] { return rebootAfterAChange(large, change); },
            [&] { return rebootAfterAChange(fresh, change); });
        m_rows.push_back(Row{"`reboot` after one change, " + values, ms(reboots.c.medianA()),
                             "new device: " + ms(reboots.c.medianB()),
                             ratioText(reboots.c.medianRatio()), "≤ 1.3", reboots.verdict});

        progress("reg export, peak memory");
        auto exportOf = [](const BenchDevice& device) {
            return runToEnd(Command{{bin("kestrix-device").string(), "--device",
                                     device.folder().string(), "reg", "export"},
                                    {},
                                    true});
        };
        Comparison exports = compare(
            std::max(3, m_pairs / 3), Figure::PeakMemory, [&] { return exportOf(large); },
            [&] { return exportOf(fresh); });
        m_rows.push_back(Row{"`reg export` peak memory, " + values,
                             formatNumber(exports.medianA(), 1) + " MB",
                             "new device: " + formatNumber(exports.medianB(), 1) + " MB", "",
                             "< 10 MB", judge(exports.medianA() < 10)});

        progress("syncs of one Save");
        // Each process folds the registry's log into its file when it ends
        // (one sync of the file) and its first commit starts a new log (one
        // sync of its header); a log grown past its limit is folded at a
        // commit point too. Saves are counted in a row: the typical one is
        // the median, the mean carries the rare folds.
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
            // Two commit points (the program's flush of the driver's key and
            // the registry-saving program's save), and in each of the two
            // processes the new log's header and the fold into the file.
            double typical = median(registrySyncs);
            m_rows.push_back(Row{"syncs of the registry in one Save (strace), median of " +
                                     std::to_string(kCountedSaves) + " in a row",
                                 formatNumber(typical, 0),
                                 "mean: " + formatNumber(mean, 2) +
                                     "; other files: " + std::to_string(syncs->other),
                                 "", "2 commit points + 2 a process: 6", judge(typical <= 6)});
        } else {
            m_rows.push_back(Row{"syncs of the registry in one Save", "not counted",
                                 "strace is not installed", "", "2 commit points + 2 a process: 6",
                                 Verdict::NotMet});
        }
    }

    // Registries ten times the size of the registry rows': importing
    // 100 000 and 1 000 000 values, against Wine's registry editor and
    // against each other; Save, reboot and export on a device holding a
    // million values.
    void scale() {
        progress("import of 100 000 values: Kestrix against Wine's registry editor");
        const int pairs = scalePairs();
        writeUtf16File(m_scratch / "values100k.reg", registryFile(1000, 100));
        writeUtf16File(m_scratch / "values1m.reg", registryFile(10000, 100));
        kxtest::writeFile(m_scratch / "clear.reg",
                          "Windows Registry Editor Version 5.00\n\n[-HKEY_LOCAL_MACHINE\\Bench]\n");
        BenchDevice target(m_scratch / "import-device");
        auto importInto = [&](const BenchDevice& device, const std::string& file) {
            device.tool("init --force");
            return runToEnd(
                Command{{bin("kestrix-device").string(), "--device", device.folder().string(),
                         "reg", "import", (m_scratch / file).string()},
                        {},
                        true});
        };
        WineEditor wine(m_scratch / "wine-prefix");
        if (wine.available()) {
            Command clear = wine.regedit(m_scratch, "/s clear.reg");
            Command import = wine.regedit(m_scratch, "/s values100k.reg");
            Judged j = measure(
                0.25, Figure::Wall, [&] { return importInto(target, "values100k.reg"); },
                [&] {
                    runToEnd(clear);
                    return runToEnd(import);
                },
                pairs);
            m_rows.push_back(Row{"`reg import`, 100 000 values", ms(j.c.medianA()),
                                 "Wine's regedit, the same file: " + ms(j.c.medianB()),
                                 ratioText(j.c.medianRatio()), "≤ 0.25", j.verdict});
        } else {
            m_rows.push_back(Row{"`reg import`, 100 000 values", "not measured",
                                 "Wine's regedit: Wine is not installed", "", "≤ 0.25",
                                 Verdict::NotMeasured});
        }

        progress("import of 1 000 000 values against 100 000");
        Comparison growth;
        double peak = 0;
        BenchDevice small(m_scratch / "import-device-small");
        for (int i = 0; i < pairs; ++i) {
            Sample large = importInto(target, "values1m.reg");
            Sample tenth = importInto(small, "values100k.reg");
            if (!large.ok || !tenth.ok) {
                ++growth.failed;
                continue;
            }
            growth.a.push_back(large.wallMs);
            growth.b.push_back(tenth.wallMs);
            growth.ratios.push_back(large.wallMs / tenth.wallMs);
            peak = std::max(peak, large.peakMb);
        }
        Verdict growthVerdict = judgeRatio(growth, 11);
        m_rows.push_back(Row{"`reg import`, 1 000 000 values", ms(growth.medianA()),
                             "100 000 values: " + ms(growth.medianB()),
                             ratioText(growth.medianRatio()), "≤ 11", growthVerdict});
        m_rows.push_back(Row{"`reg import` peak memory, 1 000 000 values",
                             formatNumber(peak, 1) + " MB", "", "", "< 20 MB",
                             judge(growth.failed == 0 && peak > 0 && peak < 20)});

        progress("Save, reboot and export with 1 000 000 values against a new device");
        // `target` holds the million values now; saved, they are the state
        // a restart keeps.
        target.tool("reg import --save " + kxtest::shellQuote((m_scratch / "clear.reg").string()));
        target.tool("reg import --save " +
                    kxtest::shellQuote((m_scratch / "values1m.reg").string()));
        BenchDevice fresh(m_scratch / "scale-new-device");
        const std::string values = "1 000 000 values";
        fs::path save = m_scratch / "save.txt";
        Judged saves = measure(
            1.3, Figure::Wall, [&] { return saveUntilSaved(target, save); },
            [&] { return saveUntilSaved(fresh, save); }, pairs);
        m_rows.push_back(Row{"Save until the registry-saving program has finished, " + values,
                             ms(saves.c.medianA()), "new device: " + ms(saves.c.medianB()),
                             ratioText(saves.c.medianRatio()), "≤ 1.3", saves.verdict});
        fs::path change = m_scratch / "change.reg";
        Judged reboots = measure(
            1.3, Figure::Wall, [&] { return rebootAfterAChange(target, change); },
            [&] { return rebootAfterAChange(fresh, change); }, pairs);
        m_rows.push_back(Row{"`reboot` after one change, " + values, ms(reboots.c.medianA()),
                             "new device: " + ms(reboots.c.medianB()),
                             ratioText(reboots.c.medianRatio()), "≤ 1.3", reboots.verdict});

        Command exportToStdout{{bin("kestrix-device").string(), "--device",
                                target.folder().string(), "reg", "export",
                                "HKEY_LOCAL_MACHINE\\Bench"},
                               {},
                               true};
        Comparison memory = compare(
            pairs, Figure::PeakMemory, [&] { return runToEnd(exportToStdout); },
            [&] {
                return runToEnd(Command{{bin("kestrix-device").string(), "--device",
                                         fresh.folder().string(), "reg", "export"},
                                        {},
                                        true});
            });
        m_rows.push_back(Row{"`reg export` peak memory, " + values,
                             formatNumber(memory.medianA(), 1) + " MB",
                             "new device: " + formatNumber(memory.medianB(), 1) + " MB", "",
                             "< 20 MB", judge(!memory.a.empty() && memory.medianA() < 20)});
        exportAgainstWine(wine, target);
    }

    // The million values exported by Kestrix and by Wine's registry editor,
    // each the same job: the branch written to a UTF-16 file. Wine's editor
    // reports success (status 0) even when it exported nothing, so a run
    // counts only when its file is as large as Kestrix's export of the same
    // values (the two are the same bytes).
    void exportAgainstWine(const WineEditor& wine, const BenchDevice& target) {
        const std::string figure = "`reg export` of the branch to a file, 1 000 000 values";
        if (!wine.available()) {
            m_rows.push_back(Row{figure, "not measured", "Wine's regedit: Wine is not installed",
                                 "", "≤ 0.1", Verdict::NotMeasured});
            return;
        }
        progress("export of 1 000 000 values: Kestrix against Wine's registry editor");
        const fs::path ours = m_scratch / "kestrix-export.reg";
        const fs::path theirs = m_scratch / "wine-export.reg";
        Command exportBranch{{bin("kestrix-device").string(), "--device", target.folder().string(),
                              "reg", "export", "HKEY_LOCAL_MACHINE\\Bench", "--output",
                              ours.string()},
                             {}};
        Command wineExport =
            wine.regedit(m_scratch, "/e " + kxtest::shellQuote(theirs.filename()) + " " +
                                        kxtest::shellQuote("HKEY_LOCAL_MACHINE\\Bench"));
        std::error_code ec;
        auto sizeOf = [&](const fs::path& file) -> uintmax_t {
            uintmax_t size = fs::file_size(file, ec);
            return ec ? 0 : size;
        };
        auto exportOurs = [&] {
            fs::remove(ours, ec);
            Sample s = runToEnd(exportBranch);
            s.ok = s.ok && sizeOf(ours) > 0;
            return s;
        };
        auto exportTheirs = [&] {
            fs::remove(theirs, ec);
            Sample s = runToEnd(wineExport);
            s.ok = s.ok && sizeOf(theirs) > 0 && sizeOf(theirs) == sizeOf(ours);
            return s;
        };
        runToEnd(wine.regedit(m_scratch, "/s clear.reg"));
        Sample loaded = runToEnd(wine.regedit(m_scratch, "/s values1m.reg"));
        Sample first = exportOurs();
        Sample reference = exportTheirs();
        if (!loaded.ok || !first.ok || !reference.ok) {
            m_rows.push_back(Row{figure, first.ok ? "exported" : "the export failed",
                                 "Wine's regedit: its import " +
                                     std::string(loaded.ok ? "ended" : "failed") +
                                     ", its export wrote " + std::to_string(sizeOf(theirs)) +
                                     " bytes against Kestrix's " + std::to_string(sizeOf(ours)),
                                 "", "≤ 0.1", Verdict::NotMeasured});
            return;
        }
        const int pairs = scalePairs();
        Judged j = measure(0.1, Figure::Wall, exportOurs, exportTheirs, pairs);
        if (j.c.failed > 0) {
            m_rows.push_back(Row{figure, "not measured",
                                 std::to_string(j.c.failed) +
                                     " runs wrote no complete export (Wine's regedit or Kestrix)",
                                 "", "≤ 0.1", Verdict::NotMeasured});
            return;
        }
        m_rows.push_back(Row{figure, ms(j.c.medianA()),
                             "Wine's regedit /e, the same branch (" +
                                 formatNumber(double(sizeOf(theirs)) / 1e6, 1) +
                                 " MB, as Kestrix's): " + ms(j.c.medianB()),
                             ratioText(j.c.medianRatio()), "≤ 0.1", j.verdict});
    }

    // Prints the table; false when a goal was not met, each such row named
    // on the standard error.
    bool print() const {
        std::printf("%s", renderTable(m_rows).c_str());
        std::printf("\nMedians of %d runs each (the million-value rows: %d), Kestrix and its "
                    "reference in turn; a ratio is the median of the pair-by-pair ratios "
                    "(wall-clock time unless it says otherwise).\n",
                    m_pairs, scalePairs());
        for (const Row* r : rowsWith(m_rows, Verdict::Noisy)) {
            std::fprintf(stderr, "kestrix-bench: too noisy to judge: %s\n", r->figure.c_str());
        }
        std::vector<const Row*> missed = rowsWith(m_rows, Verdict::NotMet);
        for (const Row* r : missed) {
            std::fprintf(stderr, "kestrix-bench: goal not met (%s): %s\n", r->goal.c_str(),
                         r->figure.c_str());
        }
        return missed.empty();
    }

private:
    // A million-value run takes seconds: a fifth as many pairs.
    int scalePairs() const { return std::max(1, m_pairs / 5); }

    struct Judged {
        Comparison c;
        Verdict verdict;
    };

    // A ratio measured side by side and judged against its goal (at most
    // `goal`); a ratio whose pairs lie on both sides of the goal is measured
    // again with as many pairs, then judged on all of them, noisy or not.
    Judged measure(double goal, Figure figure, const std::function<Sample()>& a,
                   const std::function<Sample()>& b, int pairs = 0) const {
        pairs = pairs > 0 ? pairs : m_pairs;
        Comparison c = compare(pairs, figure, a, b);
        Verdict verdict = judgeRatio(c, goal);
        if (verdict == Verdict::Noisy) {
            progress("pairs on both sides of the goal " + ratioText(goal) + "; measuring again");
            c.add(compare(pairs, figure, a, b));
            verdict = judgeRatio(c, goal);
        }
        return {std::move(c), verdict};
    }

    int m_pairs;
    fs::path m_scratch;
    std::vector<Row> m_rows;
};

} // namespace

int main(int argc, char** argv) {
    int pairs = argc > 1 ? std::atoi(argv[1]) : 15;
    std::vector<std::string> parts(argv + std::min(argc, 2), argv + argc);
    const std::vector<std::string> known = {"headless", "window", "registry", "scale"};
    bool partsKnown = std::all_of(parts.begin(), parts.end(), [&](const std::string& p) {
        return std::find(known.begin(), known.end(), p) != known.end();
    });
    if (pairs < 1 || !partsKnown) {
        std::fprintf(stderr, "usage: kestrix-bench [PAIRS] [headless|window|registry|scale...]\n");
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
        if (wanted("scale")) {
            bench.scale();
        }
        if (!bench.print()) {
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrix-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
