#include "Program.h"

#include "Unit1.h"
#include "vcl/Forms.h"

int RunProgram() {
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
        return 0;
    } catch (...) {
        // Caught here, it never reaches the runtime, which would report it in a dialog.
        return 1;
    }
}
