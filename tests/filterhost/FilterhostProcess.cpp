#include "FilterhostProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fixtures {
namespace {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

FilterhostProcess::FilterhostProcess(const std::vector<std::string>& arguments, const std::string& configHome,
                                     const Launch& launch)
{
    static int counter = 0;
    const std::string base = configHome + "/.run-" + std::to_string(++counter);
    m_sOut = base + ".out";
    m_sErr = base + ".err";
    std::vector<std::string> args;
    if (launch.addressSpace)
        args.insert(args.end(), {"prlimit", "--as=" + std::to_string(launch.addressSpace), "--"});
    if (launch.asNobody)
        args.insert(args.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    args.insert(args.end(), {FILTERHOST_PATH, "--plugins", PLUGIN_FOLDER});
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> removed = launch.unset;
    removed.push_back("XDG_CONFIG_HOME");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string variable(*e);
        bool keep = true;
        for (const std::string& name : removed)
            keep = keep && variable.rfind(name + "=", 0) != 0;
        if (keep)
            env.push_back(variable);
    }
    bool configUnset = false;
    for (const std::string& name : launch.unset)
        configUnset = configUnset || name == "XDG_CONFIG_HOME";
    if (!configUnset)
        env.push_back("XDG_CONFIG_HOME=" + configHome);
    env.insert(env.end(), launch.set.begin(), launch.set.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, launch.standardInput.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_sOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, m_sErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    const int error = posix_spawnp(&m_iPid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw std::runtime_error("cannot start filterhost");
}

FilterhostProcess::~FilterhostProcess()
{
    if (m_iPid > 0) {
        kill(-m_iPid, SIGKILL);
        waitpid(m_iPid, nullptr, 0);
    }
}

Completed FilterhostProcess::Wait()
{
    int status = 0;
    while (waitpid(m_iPid, &status, 0) < 0 && errno == EINTR) {
    }
    return Collect(status);
}

Completed FilterhostProcess::WaitAtMost(int seconds, bool* timedOut)
{
    *timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(m_iPid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            *timedOut = true;
            kill(-m_iPid, SIGKILL);
            return Wait();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Collect(status);
}

Completed FilterhostProcess::Collect(int status)
{
    m_iPid = -1;
    Completed done;
    done.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    done.out = Slurp(m_sOut);
    done.err = Slurp(m_sErr);
    std::filesystem::remove(m_sOut);
    std::filesystem::remove(m_sErr);
    return done;
}

Completed RunFilterhost(const std::vector<std::string>& arguments, const std::string& configHome, const Launch& launch)
{
    FilterhostProcess process(arguments, configHome, launch);
    return process.Wait();
}

std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code error;
    // Each thread lists its own children, so all tasks are visited. With the error code, a process
    // that is already gone gives an empty list instead of an exception.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "children");
        pid_t child;
        while (in >> child)
            children.push_back(child);
    }
    return children;
}

} // namespace fixtures
