/*
 * Tells whether a path is an existing folder that the process's effective user may add files to
 * and search.
 */
#include "rtl/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool FolderTakesNewFiles(const std::string& Folder) {
    struct stat St;
    return ::stat(Folder.c_str(), &St) == 0 && S_ISDIR(St.st_mode) &&
           ::faccessat(AT_FDCWD, Folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}
