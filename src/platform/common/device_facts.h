// The fixed facts of the emulated panel, kept in one place: its board
// families, each with the marker file by which the program tells it and the
// key in which the family's Ethernet driver keeps its settings; the folders
// a new device has; where the registry-saving program lives. Laying out a
// device, kestrix-device (init, its help, info) and the tests read them here.
#pragma once

#include <array>
#include <string_view>

namespace kx {

struct BoardFamily {
    // As the program shows it: "2410", "RDX", "RDM" or "2450".
    std::string_view name;
    // Device path of the family's marker file; empty for the family that has
    // none (what the program assumes when it finds no marker).
    std::u16string_view markerFile;
    // The Ethernet driver's key as the family's system image holds it;
    // empty when the image has none.
    std::u16string_view driverKey;
    // The value in that key that holds the Ethernet address, and how: six
    // bytes (REG_BINARY) or the text 02-7D-E3-1A-2B-3C (REG_SZ, two bytes a
    // character, no terminator); empty for the family the program refuses.
    std::u16string_view addressValue = {};
    bool addressAsText = false;
};

// In the order in which the program looks for the markers: the first one
// found decides, and without any the board is a 2450.
inline constexpr std::array<BoardFamily, 4> kBoardFamilies = {{
    {"2410", u"Windows\\windowsce.bmp", u"HKEY_LOCAL_MACHINE\\Drivers\\CS8900", u"MACADD"},
    {"RDX", u"Windows\\sgx_blit_test.exe", u""},
    {"RDM", u"Windows\\TouchCalibrate1.exe", u"HKEY_LOCAL_MACHINE\\Comm\\EMACB1\\Parms",
     u"NetworkAddress", true},
    {"2450", u"", u"HKEY_LOCAL_MACHINE\\Comm\\SMSC91181", u"MACADD"},
}};

// The first three bytes of every address the program writes; the operator
// enters the other three as six hexadecimal digits.
inline constexpr std::array<unsigned char, 3> kAddressPrefix = {0x02, 0x7D, 0xE3};

// The family a new device gets when none is named.
inline constexpr std::string_view kDefaultBoard = "2450";

// The family of that name, exactly as written; nullptr for none.
constexpr const BoardFamily* findBoardFamily(std::string_view name) {
    for (const BoardFamily& family : kBoardFamilies) {
        if (family.name == name) {
            return &family;
        }
    }
    return nullptr;
}

// Folders of a new device, below its root.
inline constexpr std::u16string_view kWindowsFolder = u"Windows";
inline constexpr std::u16string_view kStorageCardFolder = u"Storage Card";

// The file on the storage card that keeps the six digits of the last
// closed dialog (twelve bytes: six UTF-16LE characters).
inline constexpr std::u16string_view kLastEntryPath = u"Storage Card\\LastMacSetEx.txt";
// The names beside it that a store writes the new entry into first, in the
// order they are tried. While the file itself is missing (a store cut short
// between its delete and its rename), the first of them that is a file holds
// the entry.
inline constexpr std::u16string_view kLastEntryTempSuffixes[] = {u".new", u".new1", u".new2",
                                                                 u".new3"};

// The device's registry-saving program, which the program starts after a Save.
inline constexpr std::u16string_view kRegistrySaverPath = u"Windows\\SaveRegs.exe";

} // namespace kx
