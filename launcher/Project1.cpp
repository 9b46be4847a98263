// The launcher's entry: the splash form is created from its stored description (running the
// update check), shown, and the message loop runs until the launch sequence closes it.
#include "Program.h"

int main() {
    return RunProgram();
}
