// Apart from FilesWindows.cpp: only the tools ask it, and the launcher links no more than it needs.
#include "rtl/Files.h"

#include <windows.h>

bool FolderTakesNewFiles(const std::string& Folder) {
    // On a file the same access right would mean writing its data.
    const DWORD Attributes = GetFileAttributesA(Folder.c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES || !(Attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // Opening the folder for adding files is checked against its security like a create.
    HANDLE Handle = CreateFileA(Folder.c_str(), FILE_ADD_FILE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (Handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(Handle);
    return true;
}
