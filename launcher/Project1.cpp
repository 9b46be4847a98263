// The launcher's entry: the splash form is created from its stored description (running the
// update check), shown, and the message loop runs until the launch sequence closes it.
#include "Unit1.h"
#include "vcl/Forms.h"

int main() {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
