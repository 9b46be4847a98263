// Planted beside launcher.exe under the names of system DLLs: when loaded, it appends its own
// path to the file named by KORVAN_E2E_PLANTED, so a test sees that a copy from the launcher's
// folder ran inside a process.
#include <windows.h>

#include <cstdio>

extern "C" BOOL WINAPI DllMain(HINSTANCE Self, DWORD Reason, LPVOID) {
    if (Reason == DLL_PROCESS_ATTACH) {
        char Path[MAX_PATH] = {};
        char Log[MAX_PATH] = {};
        GetModuleFileNameA(Self, Path, MAX_PATH);
        if (GetEnvironmentVariableA("KORVAN_E2E_PLANTED", Log, MAX_PATH))
            if (FILE* F = std::fopen(Log, "ab")) {
                std::fprintf(F, "%s\r\n", Path);
                std::fclose(F);
            }
    }
    return TRUE;
}
