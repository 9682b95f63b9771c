// The version resource: its id and the values of its fixed part.
#pragma once

#define VS_VERSION_INFO 1
#define VS_FF_MASK 0x0000003FL

#define VOS__WINDOWS32 0x00000004L
#define VFT_APP 0x00000001L
#define VFT2_UNKNOWN 0x00000000L
