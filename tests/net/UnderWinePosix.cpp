#include "UnderWine.h"

bool RunningUnderWine() {
    return false;
}
