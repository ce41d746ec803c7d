// The filterhost command line: `run`, `list` and `about`, each a command of its own so that more
// commands are added beside them. Returns the process's exit code (HostError.h).
#pragma once

namespace filterhost {

int Main(int argc, char** argv);

} // namespace filterhost
