#pragma once

namespace parlova {

// Starts the application and runs it until the window closes; returns the exit code.
int RunApp(int argc, char** argv);

}  // namespace parlova
