// kestrix-device reg export|import|saves: the device's live registry as a
// registry file, and back.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "commands.h"
#include "common/utf.h"
#include "registry/key_path.h"
#include "registry/reg_file_reader.h"
#include "registry/reg_file_writer.h"
#include "registry/registry_admin.h"
#include "registry/registry_error.h"

namespace kxtool {

namespace {

namespace fs = std::filesystem;

// A hint for a key path that the shell has changed before we saw it: an
// unquoted backslash is an escape character there, so HKLM\Comm\EMACB1
// arrives as HKLMCommEMACB1.
std::string keyPathHint(const std::string& key) {
    if (key.empty() || key.find('\\') != key.npos) {
        return "";
    }
    std::u16string path = kx::fromUtf8(key);
    if (key.find('/') != key.npos) {
        std::string fixed = key;
        std::replace(fixed.begin(), fixed.end(), '/', '\\');
        return "; registry paths use backslashes: '" + fixed + "'";
    }
    if (kx::rootByName(path, true)) {
        return "";
    }
    for (std::u16string_view root :
         {u"HKEY_LOCAL_MACHINE", u"HKEY_CURRENT_USER", u"HKEY_CLASSES_ROOT", u"HKEY_USERS", u"HKLM",
          u"HKCU", u"HKCR", u"HKU"}) {
        if (path.size() > root.size() && kx::equalsNoCase(path.substr(0, root.size()), root)) {
            return "; the shell seems to have removed its backslashes: put the path in single "
                   "quotes, e.g. 'HKLM\\Comm\\EMACB1'";
        }
    }
    return "";
}

kx::RegFileEncoding exportEncoding(const ExportOptions& options) {
    if (options.encoding.empty()) {
        return options.output.empty() ? kx::RegFileEncoding::Utf8 : kx::RegFileEncoding::Utf16;
    }
    return options.encoding == "utf-16" ? kx::RegFileEncoding::Utf16 : kx::RegFileEncoding::Utf8;
}

// Writes the keys to `out`; returns how many.
size_t writeRegistry(std::ostream& out, const std::u16string& key, kx::RegFileEncoding encoding) {
    kx::RegFileWriter writer(out, encoding);
    size_t count = 0;
    kx::visitRegistry(key, [&](const kx::RegistryKey& entry) {
        writer.writeKey(entry);
        ++count;
    });
    writer.finish();
    return count;
}

// Writes the file next to its destination and renames it into place, so
// that a failed export leaves no file, or the previous one, behind.
void exportToFile(ToolContext& ctx, const ExportOptions& options, kx::RegFileEncoding encoding) {
    fs::path target = options.output;
    fs::path temporary = target;
    temporary += ".tmp-" + std::to_string(getpid());
    std::optional<size_t> count;
    try {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            fail(ctx, "cannot write " + options.output);
            return;
        }
        count = writeRegistry(out, kx::fromUtf8(options.key), encoding);
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write " + options.output);
        }
        fs::rename(temporary, target);
    } catch (const std::exception& e) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        fail(ctx, describeError(e) + keyPathHint(options.key) + " (" + options.output +
                      " was not written)");
        return;
    }
    std::cout << "exported " << *count << (*count == 1 ? " key" : " keys") << " to "
              << options.output
              << (encoding == kx::RegFileEncoding::Utf16 ? " (UTF-16LE)\n" : " (UTF-8)\n");
}

} // namespace

void runExport(ToolContext& ctx, const ExportOptions& options) {
    if (!requireDevice(ctx)) {
        return;
    }
    try {
        kx::selectDevice(ctx.deviceFolder());
    } catch (const std::exception& e) {
        fail(ctx, describeError(e));
        return;
    }
    kx::RegFileEncoding encoding = exportEncoding(options);
    if (!options.output.empty()) {
        exportToFile(ctx, options, encoding);
        return;
    }
    try {
        writeRegistry(std::cout, kx::fromUtf8(options.key), encoding);
        std::cout.flush();
    } catch (const std::exception& e) {
        std::cout.flush();
        fail(ctx, describeError(e) + keyPathHint(options.key));
    }
}

void runImport(ToolContext& ctx, const ImportOptions& options) {
    if (!requireDevice(ctx)) {
        return;
    }
    std::error_code ec;
    if (fs::is_directory(options.file, ec)) {
        usageError(ctx, options.file + " is a folder, not a registry file (nothing was imported)");
        return;
    }
    try {
        kx::selectDevice(ctx.deviceFolder());
        std::ifstream in(options.file, std::ios::binary);
        if (!in) {
            fail(ctx, "cannot read " + options.file);
            return;
        }
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        kx::RegFileContents contents;
        try {
            contents = kx::parseRegFile(bytes);
        } catch (const kx::RegFileError& e) {
            fail(ctx, options.file + ": " + e.what() + " (nothing was imported)");
            return;
        }
        if (contents.charset == kx::RegFileCharset::Utf16Le && !contents.byteOrderMark) {
            std::cerr << "kestrix-device: note: " << options.file
                      << " is UTF-16LE without a byte-order mark; it was read as UTF-16LE, but "
                         "the desktop registry editor needs the mark (reg export --output "
                         "writes it)\n";
        }
        try {
            kx::importRegistry(contents.changes,
                               options.replace ? kx::ImportMode::Replace : kx::ImportMode::Merge);
        } catch (const kx::RegistryError& e) {
            fail(ctx, options.file + ": " + e.what() + " (nothing was imported)");
            return;
        }
        std::cout << "imported " << contents.changes.size() << " entries from " << options.file
                  << (options.replace ? " in place of the live registry"
                                      : " into the live registry");
        if (options.save) {
            kx::saveRegistry("kestrix-device");
            std::cout << " and saved it\n";
        } else {
            std::cout << " (not saved: a reboot undoes it; use --save to keep it)\n";
        }
    } catch (const std::exception& e) {
        fail(ctx, describeError(e));
    }
}

void runSaves(ToolContext& ctx) {
    if (!requireDevice(ctx)) {
        return;
    }
    try {
        kx::selectDevice(ctx.deviceFolder());
        for (const kx::SaveRun& run : kx::saveRuns()) {
            std::cout << run.time << "  " << run.program << " (process " << run.pid << ")\n";
        }
    } catch (const std::exception& e) {
        fail(ctx, describeError(e));
    }
}

} // namespace kxtool
