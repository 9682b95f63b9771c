// What a scripted run reads from the dialog and looks up in it: its state
// for dump and controls, and the control or command id a line names.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "common/events.h"
#include "common/result.h"

namespace kx {

// The state of a dialog: title, styles and controls in creation order.
std::optional<DialogDumped> dumpDialog(HWND dialog);
// Its controls' names, ids and texts.
ControlsListed listControls(HWND dialog);
// The control of the dialog that `text` names (an IDC_ name or an id); when
// there is none, a failure that says so and suggests a near name.
Result<HWND> findControl(HWND dialog, const std::string& text);
// The id that `command` sends: IDOK, IDCANCEL or a number.
Result<int> commandId(const std::string& text);

} // namespace kx
