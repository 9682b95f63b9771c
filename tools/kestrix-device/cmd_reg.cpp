// kestrix-device reg export|import|saves: the device's live registry as a
// registry file, and back.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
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

struct ExportOptions {
    std::string key;
    std::string output;
    std::string encoding; // "utf-16", "utf-8" or empty for the default
};

struct ImportOptions {
    std::string file;
    bool save = false;
    bool replace = false;
};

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
        fail(ctx, std::string(e.what()) + keyPathHint(options.key) + " (" + options.output +
                      " was not written)");
        return;
    }
    std::cout << "exported " << *count << (*count == 1 ? " key" : " keys") << " to "
              << options.output
              << (encoding == kx::RegFileEncoding::Utf16 ? " (UTF-16LE)\n" : " (UTF-8)\n");
}

void runExport(ToolContext& ctx, const ExportOptions& options) {
    try {
        kx::selectDevice(ctx.deviceFolder());
    } catch (const std::exception& e) {
        fail(ctx, e.what());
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
        fail(ctx, std::string(e.what()) + keyPathHint(options.key));
    }
}

void runImport(ToolContext& ctx, const ImportOptions& options) {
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
        fail(ctx, e.what());
    }
}

void runSaves(ToolContext& ctx) {
    try {
        kx::selectDevice(ctx.deviceFolder());
        for (const kx::SaveRun& run : kx::saveRuns()) {
            std::cout << run.time << "  " << run.program << " (process " << run.pid << ")\n";
        }
    } catch (const std::exception& e) {
        fail(ctx, e.what());
    }
}

} // namespace

void addRegCommand(CLI::App& app, ToolContext& ctx) {
    CLI::App* reg = app.add_subcommand(
        "reg", "Shows or changes the emulated device's registry as a registry-editor file "
               "(\"Windows Registry Editor Version 5.00\").");
    reg->require_subcommand(1);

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
                     "Write the file here (UTF-16LE unless --encoding says otherwise); it "
                     "appears whole or not at all")
        ->type_name("FILE");
    exportCmd
        ->add_option("--encoding", exportOptions->encoding,
                     "utf-16 (UTF-16LE, byte-order mark, CRLF) or utf-8 (no byte-order mark, "
                     "LF); default: utf-16 for --output, utf-8 for standard output")
        ->check(CLI::IsMember({"utf-16", "utf-8"}))
        ->type_name("ENCODING");
    exportCmd->callback([&ctx, exportOptions] { runExport(ctx, *exportOptions); });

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
    importCmd->add_option("FILE", options->file, "The registry file")->required();
    importCmd->add_flag("--save", options->save,
                        "Also save the registry afterwards, as the device's registry-saving "
                        "program does, so that the import survives a reboot");
    importCmd->add_flag("--replace", options->replace,
                        "Empty the live registry first, so that it holds exactly the file's keys");
    importCmd->callback([&ctx, options] { runImport(ctx, *options); });

    CLI::App* savesCmd = reg->add_subcommand(
        "saves", "Lists every save of the registry, oldest first, one a line: when (UTC), by "
                 "which program (SaveRegs.exe for the device's registry-saving program) and "
                 "its process id. A reboot goes back to the last one.");
    savesCmd->callback([&ctx] { runSaves(ctx); });
}

} // namespace kxtool
