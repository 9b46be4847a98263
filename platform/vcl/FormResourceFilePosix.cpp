/*
 * Native build: every request for another executable's description throws.
 */
#include "vcl/FormResource.h"

#include <stdexcept>

std::string FindFormResourceIn(const std::string&, const std::string&) {
    throw std::runtime_error("reading another executable's resources needs the Windows build");
}
