// The last-entry file on the storage card, as the program reads it when its
// dialog starts: any bytes that a PC may have left in the file, through
// ReadLastEntry on a scratch device; then, when they hold a valid entry,
// WriteLastEntry of what was read, as the dialog does when it closes. The
// bytes are tried twice: as the file itself, and as the temporary file that a
// store cut short leaves while the file is missing.
//
// Promises checked, against the file format taken independently here:
//  * the file is always read (it exists), and the text read is the format's
//    text, as far as seven characters (enough to tell whether it is six);
//  * exactly the files whose text is six characters give six characters;
//  * a valid entry written back is twelve bytes of UTF-16LE that read as the
//    same six characters, with nothing left beside the file.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "device/LastEntryFile.h"
#include "common/utf.h"
#include "fuzz_check.h"
#include "scratch_device.h"

namespace {

namespace fs = std::filesystem;

// The format's text of a file: code units low byte first, an odd last byte
// with a zero high byte, up to the first zero unit.
std::u16string formatText(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i < size; i += 2) {
        const char16_t unit = char16_t(data[i] | (i + 1 < size ? data[i + 1] << 8 : 0));
        if (unit == 0) {
            break;
        }
        text += unit;
    }
    return text;
}

std::u16string textOf(const CString& s) {
    return std::u16string(static_cast<LPCTSTR>(s), size_t(s.GetLength()));
}

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void checkPlacement(const fs::path& card, const std::string& placement, const uint8_t* data,
                    size_t size) {
    std::error_code ec;
    fs::remove_all(card, ec);
    fs::create_directories(card);
    const fs::path file = card / "LastMacSetEx.txt";
    std::ofstream(card / placement, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));

    const CString path = _T("Storage Card\\LastMacSetEx.txt");
    CString text = _T("unchanged");
    FUZZ_CHECK(ReadLastEntry(path, text), placement + " was not read");
    const std::u16string expected = formatText(data, size);
    const std::u16string read = textOf(text);
    FUZZ_CHECK(read == expected.substr(0, 7), placement + ": read \"" + kx::toUtf8(read) +
                                                  "\", the format says \"" + kx::toUtf8(expected) +
                                                  "\"");
    FUZZ_CHECK((read.size() == 6) == (expected.size() == 6));
    if (read.size() != 6) {
        return;
    }

    FUZZ_CHECK(WriteLastEntry(path, text), placement + ": a valid entry was not written back");
    std::string want;
    for (char16_t c : read) {
        want += char(c & 0xFF);
        want += char(c >> 8);
    }
    FUZZ_CHECK(contentOf(file) == want, "the file written is not the twelve bytes of the entry");
    CString again;
    FUZZ_CHECK(ReadLastEntry(path, again) && textOf(again) == read);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(card)) {
        ++entries;
    }
    FUZZ_CHECK(entries == 1, "the write left " + std::to_string(entries - 1) + " files beside it");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kxfuzz::ScratchDevice device;
    const fs::path card = device.root() / "Storage Card";
    checkPlacement(card, "LastMacSetEx.txt", data, size);
    checkPlacement(card, "LastMacSetEx.txt.new2", data, size);
    return 0;
}
