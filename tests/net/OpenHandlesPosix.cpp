/*
 * Counts the entries in /proc/self/fd, leaving out dot entries and the directory stream's own
 * descriptor.
 */
#include "OpenHandles.h"

#include <dirent.h>

int OpenHandleCount() {
    DIR* Fds = opendir("/proc/self/fd");
    if (Fds == nullptr) {
        return -1;
    }
    int Count = 0;
    while (const dirent* Entry = readdir(Fds)) {
        if (Entry->d_name[0] != '.') {
            ++Count;
        }
    }
    closedir(Fds);
    return Count - 1; // the listing's own descriptor
}
