#pragma once

// How tests end a program at a chosen step of a change, as a crash or a
// power cut would, to see what the next start finds: with the environment
// variable KELVORA_KILL_AT set to "step:N", the process is killed (SIGKILL,
// nothing runs after it) the Nth time it reaches that step. With
// KELVORA_STOP_AT set the same way it is stopped there instead (SIGSTOP),
// holding whatever it holds, until it is told to go on (SIGCONT): a change
// still under way, as another program sees it. Unset, it does nothing.
namespace KillPoint {
void Reached(const char* step);
}
