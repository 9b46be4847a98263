/*
 * Switches the stream's descriptor to binary mode, so bytes pass unaltered.
 */
#include "BinaryOutput.h"

#include <fcntl.h>
#include <io.h>

void SetBinaryOutput(std::FILE* Stream) { _setmode(_fileno(Stream), _O_BINARY); }
