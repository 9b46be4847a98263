#pragma once
// The file operations of the stamp file. Files are opened for reading and writing and share
// both with other processes; a file that cannot be opened that way can be neither read nor
// written. Every handle is closed again before returning, also on failure.

#include <cstddef>
#include <stdexcept>
#include <string>

// A file operation that failed; the message names the path and the system's reason.
class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True for an existing entry of that name that is not a directory.
bool FileExists(const std::string& Path);

// The first Count bytes of an existing file; throws EFileError when the file is shorter or
// cannot be opened for reading and writing.
std::string ReadFileStart(const std::string& Path, std::size_t Count);

// Makes the file hold exactly Bytes: they are written to a new file beside it, which then
// replaces it in one step, so the file is never seen short or empty. Where that cannot be done
// (a folder that takes no new files, a file another process holds open), an existing file is
// overwritten from its start and only then cut to length, so it is never short either.
// Throws EFileError.
void WriteFileReplacing(const std::string& Path, const std::string& Bytes);

// Whether this process may make new files in the existing folder Folder, by the folder's access
// rights, asked without making one.
bool FolderTakesNewFiles(const std::string& Folder);
