// The structures the window and picture code hands to user32 and gdi32, and the form reader of
// other executables to kernel32, checked at compile time (winapi/Layout.h says why): sizes on x86
// and x86-64, and the offsets that move between them.
#include <windows.h>

#include "winapi/Layout.h"

KORVAN_SIZE(WNDCLASSEXA, 48, 80);
KORVAN_OFFSET(WNDCLASSEXA, hIconSm, 44, 72);
KORVAN_SIZE(CREATESTRUCTA, 48, 80);
KORVAN_OFFSET(CREATESTRUCTA, lpszName, 36, 56);
KORVAN_SIZE(MSG, 28, 48);
KORVAN_OFFSET(MSG, pt, 20, 36);
KORVAN_SIZE(PAINTSTRUCT, 64, 72);
KORVAN_OFFSET(PAINTSTRUCT, rcPaint, 8, 12);
KORVAN_SIZE(RECT, 16, 16);
KORVAN_SIZE(POINT, 8, 8);
KORVAN_SIZE(BITMAPINFOHEADER, 40, 40);
KORVAN_SIZE(BITMAPINFO, 44, 44);
KORVAN_OFFSET(BITMAPINFO, bmiColors, 40, 40);
KORVAN_SIZE(MEMORY_BASIC_INFORMATION, 28, 48);
KORVAN_OFFSET(MEMORY_BASIC_INFORMATION, RegionSize, 12, 24);
