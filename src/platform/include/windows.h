// The system-service interface of the emulated device, as the program sees it.
//
// A resource script includes it too (the resource compiler defines
// RC_INVOKED): it then sees only constants, the languages, the version
// resource's values and the window and control styles, and no declarations.
#pragma once

#include "winnt.h"
#include "winver.h"
#include "winuser.h"
#ifndef RC_INVOKED
#include "windef.h"
#include "winerror.h"
#include "winbase.h"
#include "winreg.h"
#include "wingdi.h"
#include "tchar.h"
#include "wcrt.h"
#endif
