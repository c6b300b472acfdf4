#pragma once

namespace Startup {
// Starts the workstation and runs it until its last form closes; returns the
// process's exit code.
int Main();
}
