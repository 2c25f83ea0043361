// The helper program of the conformance tests, written against the platform layer: with a
// number on its command line it ends with that exit code; with "wait" it runs until it is
// terminated; with "service" it is a service that stops when asked; with "write" and a path it
// appends kHelperWrites to that file. Under Wine it is a program of its own; on the simulated
// machine the environment installs it.
#pragma once

namespace conformance {

inline constexpr char kHelperServiceName[] = "OculonConformanceService";
inline constexpr char kHelperWrites[] = "written by the helper";

int HelperMain(int argumentCount, char** arguments);

}  // namespace conformance
