// Dialog templates: the bytes of an RT_DIALOG resource through the
// template reader, then, when it is accepted, into the window system, which
// builds the dialog and its controls from it as it does for the program's
// main dialog.
//
// Promises checked: an accepted template written out again reads the same;
// the window system builds and destroys any accepted template without fault.
#include <windows.h>

#include <cstdint>
#include <span>

#include "common/device.h"
#include "fuzz_check.h"
#include "resource_writer.h"
#include "resources/dialog_template.h"
#include "scratch_device.h"
#include "windowing/dialog_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A current device that does not exist: dialogs measure their fonts
    // afresh and keep no font cache, on no device of the user's.
    static const bool noDevice = [] {
        static kxfuzz::ScratchDevice scratch;
        kx::setCurrentDevice(scratch.folder() / "no-device");
        return true;
    }();
    (void)noDevice;
    const auto parsed = kx::parseDialogTemplate(std::span<const uint8_t>(data, size));
    if (!parsed) {
        return 0;
    }
    const std::vector<uint8_t> copy = kxfuzz::writeDialogTemplate(parsed.value());
    const auto reread = kx::parseDialogTemplate(copy);
    FUZZ_CHECK(reread.ok(), "the template written again is refused: " + reread.error());
    FUZZ_CHECK(kxfuzz::sameDialog(parsed.value(), reread.value()));

    HWND dialog = kx::createDialogFromTemplate(parsed.value(), nullptr);
    if (dialog) {
        FUZZ_CHECK(DestroyWindow(dialog));
    }
    return 0;
}
