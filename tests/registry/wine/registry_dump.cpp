// registry_dump.exe KEY...: prints keys of the registry exactly as the
// registry holds them, for comparing Wine's registry with a device's. Built
// for Windows and run under Wine.
//
// Each KEY is a full path ("HKEY_LOCAL_MACHINE\Comm"); the key and every key
// below it are printed, one line a key and one a value, all text as the hex
// of its UTF-16LE bytes ("-" when empty):
//   K <path>
//   V <name> <type, hex> <data>
// A key that does not exist prints "M <path>" and makes the exit status 2.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string hex(const void* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out.empty() ? "-" : out;
}

std::string hex(const std::wstring& text) {
    return hex(text.data(), text.size() * sizeof(wchar_t));
}

void put(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void dump(HKEY root, const std::wstring& subkey, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        put("M " + hex(path));
        return;
    }
    put("K " + hex(path));
    DWORD subkeys = 0, longestSubkey = 0, values = 0, longestName = 0, longestData = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr, &values,
                     &longestName, &longestData, nullptr, nullptr);
    std::vector<wchar_t> name(longestName + 2);
    std::vector<BYTE> data(longestData + 2);
    for (DWORD i = 0; i < values; ++i) {
        DWORD nameLength = DWORD(name.size());
        DWORD size = DWORD(data.size());
        DWORD type = 0;
        if (RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size) !=
            ERROR_SUCCESS) {
            put("E value " + std::to_string(i));
            continue;
        }
        char typeText[16];
        std::snprintf(typeText, sizeof typeText, "%lx", static_cast<unsigned long>(type));
        put("V " + hex(std::wstring(name.data(), nameLength)) + " " + typeText + " " +
            hex(data.data(), size));
    }
    std::vector<std::wstring> children;
    std::vector<wchar_t> child(longestSubkey + 2);
    for (DWORD i = 0; i < subkeys; ++i) {
        DWORD length = DWORD(child.size());
        if (RegEnumKeyExW(key, i, child.data(), &length, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS) {
            children.emplace_back(child.data(), length);
        }
    }
    RegCloseKey(key);
    for (const auto& name : children) {
        dump(root, subkey.empty() ? name : subkey + L"\\" + name, path + L"\\" + name);
    }
}

} // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const struct {
        const wchar_t* name;
        HKEY key;
    } roots[] = {
        {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {L"HKEY_USERS", HKEY_USERS},
    };
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::wstring path = argv[i];
        std::wstring rootName = path.substr(0, path.find(L'\\'));
        std::wstring subkey =
            rootName.size() < path.size() ? path.substr(rootName.size() + 1) : L"";
        bool found = false;
        for (const auto& root : roots) {
            if (rootName == root.name) {
                dump(root.key, subkey, path);
                found = true;
            }
        }
        if (!found) {
            put("M " + hex(path));
            status = 2;
        }
    }
    std::fflush(stdout);
    return status;
}
