#pragma once
// Where the program's DLLs come from: the system folder only, never the program's own folder
// (which the launcher writes to, for the stamp) or the current directory.

namespace Winapi {

// Restricts the process's default DLL search to the system folder, for every later load that
// names no folder, the ones the shell and COM make on our behalf included. Older systems without
// that switch (Windows 7 before KB2533623) at least lose the current directory from the search.
// Called first thing at start.
void RestrictDllSearchToSystemFolder();

// Windows builds only: loads a system DLL by its full path in the system folder, its own
// dependencies from there too; returns the module handle, or nullptr.
void* LoadSystemLibrary(const char* Name);

} // namespace Winapi
