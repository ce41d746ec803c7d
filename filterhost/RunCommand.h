// `filterhost run PLUGIN INPUT... -o OUTPUT [name=value ...]`: filters each input with the plug-in
// and writes each output when it is done; a failing input is reported and the others go on.
#pragma once

#include <string>
#include <vector>

namespace filterhost {

struct GlobalOptions {
    std::string pluginFolder; // --plugins; empty: beside the program
    bool debugConsole = false;
    bool timings = false;
    bool quiet = false; // -q: nothing on standard output but what was asked for
};

struct RunOptions {
    std::string plugin;
    std::vector<std::string> arguments; // inputs and name=value, in command-line order
    std::string output;                 // "-": standard output, in format
    std::string format;                 // png, tif or jpg; empty: from the output's extension
    std::string mask;
    std::string action;
    std::string record;
    bool dialog = false;
    bool silent = false;
    bool remembered = false; // start from the settings the dialog remembered
    bool suggest =
        false;        // Calmora: its suggestion key, each input's settings from its noise, under the name=value given
    int pngLevel = 2; // a third faster to write than 3, 4 % larger
    int jpegQuality = 92;
    bool allowLossy = false; // 16-bit or alpha into JPEG
};

// Returns the exit code; messages go to standard error.
int Run(const GlobalOptions& global, const RunOptions& options);

} // namespace filterhost
