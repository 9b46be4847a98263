#include "BinaryOutput.h"

void SetBinaryOutput(std::FILE*) {} // POSIX streams never translate bytes
