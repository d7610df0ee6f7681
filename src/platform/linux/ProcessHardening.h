// Keeps the device token out of reach of the user's other processes, as agents that
// hold keys do: no core dump (it would hold the token), and no ptrace attach or
// /proc/PID/mem read by another process of the same user. Both programs call it first
// thing in main(); a child they start (the browser) is dumpable again after its exec.
//
//   if (auto problem = refuseDumpsAndTracing()) log(*problem);   // best effort
#pragma once

#include <optional>
#include <string>

namespace zelu {

// Sets the core size limit to 0 and the process not dumpable (PR_SET_DUMPABLE 0).
// Gives what the kernel refused, or nothing.
std::optional<std::string> refuseDumpsAndTracing();

}  // namespace zelu
