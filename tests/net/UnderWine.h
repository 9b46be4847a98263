#pragma once
// Whether the test program is a Windows build running under Wine, whose socket emulation differs
// from Windows in a few places the tests name.

bool RunningUnderWine();
