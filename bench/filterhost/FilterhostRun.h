// One whole `filterhost run` as the benchmarks time it: the program's own phase figures (its
// --timings line) and the wall time of the process. FILTERHOST_PATH and PLUGIN_FOLDER come from the
// benchmark target's compile definitions.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

struct Timing {
    double read = 0, filter = 0, host = 0, write = 0, whole = 0;
    bool ok = false;
};

inline Timing RunFilterhost(const std::string& plugin, const std::string& input, const std::string& output)
{
    const std::string command = std::string(FILTERHOST_PATH) + " --plugins " PLUGIN_FOLDER " --timings run " + plugin +
                                " " + input + " -o " + output + " 2>&1";
    Timing t;
    const auto start = std::chrono::steady_clock::now();
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return t;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        const char* at = std::strstr(line, "timing: ");
        if (at && std::sscanf(at, "timing: read %lf s, filter %lf s, host %lf s, write %lf s", &t.read, &t.filter,
                              &t.host, &t.write) == 4)
            t.ok = true;
        else
            std::fputs(line, stdout);
    }
    t.ok = pclose(pipe) == 0 && t.ok;
    t.whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return t;
}
