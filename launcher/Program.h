#pragma once
// The launcher's whole run, as the program entry makes it.

// Initialises the application, creates the splash form (which runs the update check) and runs
// the message loop until the launch sequence closes it. Returns the exit status: 0 after the
// launch sequence, 1 when the start failed (the form could not be made, or its FormCreate
// failed). A failure is never shown to the user.
int RunProgram();
