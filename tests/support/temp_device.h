// A temporary emulated device for one test, removed again at the end, in
// one of two forms:
//   TempDevice device("--board RDM");   laid out by `kestrix-device init`
//                                       with these arguments, as a user lays
//                                       one out; for tests that run the
//                                       built programs on it
//   TempDevice device(kxtest::kBare);   a folder with an empty root and an
//                                       empty registry, made the current
//                                       device of this process; for tests of
//                                       the stand-in's services
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "command_run.h"

namespace kxtest {

struct BareDevice {};
inline constexpr BareDevice kBare;

class TempDevice {
public:
    explicit TempDevice(const std::string& initArguments = "");
    explicit TempDevice(BareDevice);
    ~TempDevice();
    TempDevice(const TempDevice&) = delete;
    TempDevice& operator=(const TempDevice&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    std::filesystem::path root() const { return m_folder / "root"; }
    std::filesystem::path lastEntryFile() const {
        return root() / "Storage Card" / "LastMacSetEx.txt";
    }
    // Makes it the current device of this process again.
    void makeCurrent() const;

    // Runs `kestrix-device --device FOLDER <arguments>`.
    CommandResult tool(const std::string& arguments, const std::string& input = "") const;

    // Creates a file below the root, with its folders, holding content.
    std::filesystem::path addFile(std::string_view relative, std::string_view content = "");
    std::filesystem::path addFolder(std::string_view relative);
    // The content of a file below the root; empty when it cannot be read.
    std::string read(std::string_view relative) const;
    bool exists(std::string_view relative) const;

private:
    std::filesystem::path m_folder; // "device" in a temporary folder of its own
};

} // namespace kxtest
