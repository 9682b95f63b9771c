// Language identifiers, as resources and resource scripts name them.
#pragma once

#define LANG_KOREAN 0x12
#define SUBLANG_DEFAULT 0x01
