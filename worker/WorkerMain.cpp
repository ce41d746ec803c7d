// Calmora-helper: started only by the Calmora plug-in, with "--server", its standard input the
// command stream and its standard output the response stream. Its standard error is the plug-in's
// diagnostic stream.
#include <cstring>
#include <string>

#include "common/CrashHandler.h"
#include "common/Diagnostics.h"
#include "worker/Server.h"
#include "worker/StandardPipes.h"

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--server") != 0) {
        UserMessage("This program is invoked automatically and should not be run directly.\n");
        return 1;
    }
    InstallCrashHandler("Calmora");
    EnableDiagnostics(true);

    std::string error;
    const std::unique_ptr<StandardPipes> pipes = StandardPipes::TakeOver(error);
    if (!pipes) {
        UserMessage("%s", error.c_str());
        return 1;
    }
    worker::RunServer(pipes->Commands(), pipes->Responses());
    return 0;
}
