// Stand-in for the main application (and for an offered update target): appends its own path to
// the file named by KORVAN_E2E_ORDER when that is set (so a test sees which ran first), then
// records that it ran, and from which working directory, in "zevo-ran.txt" beside itself, and
// exits. The record comes last and is renamed into place: whoever sees it sees all of it, and the
// order line too.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
    char Exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, Exe, MAX_PATH);
    char Order[MAX_PATH] = {};
    if (GetEnvironmentVariableA("KORVAN_E2E_ORDER", Order, MAX_PATH))
        if (FILE* F = std::fopen(Order, "ab")) {
            std::fprintf(F, "%s\r\n", Exe);
            std::fclose(F);
        }
    std::string Record = Exe;
    Record = Record.substr(0, Record.find_last_of("\\/") + 1) + "zevo-ran.txt";
    char Cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, Cwd);
    std::string Temp = Record + ".part";
    if (FILE* F = std::fopen(Temp.c_str(), "wb")) {
        std::fprintf(F, "ran\r\ncwd=%s\r\n", Cwd);
        std::fclose(F);
        MoveFileExA(Temp.c_str(), Record.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    return 0;
}
