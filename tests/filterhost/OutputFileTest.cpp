// The atomic replace of outputs, action and registry files: the file reaches the disk before the
// rename and the folder after it. This program puts its own fsync and rename in front of the C
// library's, which note every call and pass it on.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PngFixtures.h"
#include "filterhost/ActionFile.h"
#include "filterhost/HostError.h"
#include "filterhost/OutputFile.h"
#include "filterhost/Registry.h"

namespace {

std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

std::string PathOf(int fd)
{
    char path[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    return n < 0 ? std::string("?") : std::string(path, size_t(n));
}

} // namespace

extern "C" int fsync(int fd)
{
    Calls().push_back("fsync " + PathOf(fd));
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    Calls().push_back(std::string("rename ") + std::filesystem::path(to).filename().string());
    static auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}

namespace {

namespace fs = std::filesystem;

TEST(AtomicReplace, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt)
{
    const std::string folder = fs::canonical(fixtures::TempFolder("atomic-replace")).string();
    struct Case {
        const char* what;
        std::string name;
        std::function<void(const std::string&)> write;
    };
    const std::vector<Case> cases = {
        {"output", "out.png",
         [](const std::string& path) {
             filterhost::OutputFile file(path);
             std::fputs("pixels", file.Stream());
             file.Commit();
         }},
        {"action", "a.json",
         [](const std::string& path) {
             filterhost::Action action;
             action.uuid = "u";
             filterhost::WriteActionFile(path, action);
         }},
        {"registry", "registry.json",
         [](const std::string& path) {
             filterhost::Registry registry(path);
             registry.Register("u", filterhost::Descriptor(), true);
             registry.Save();
         }},
    };
    for (const Case& c : cases) {
        Calls().clear();
        c.write(folder + "/" + c.name);
        // What happened to the file, its temporary and its folder (a lock file's calls aside).
        std::vector<std::string> sequence;
        for (const std::string& call : Calls()) {
            if (call == "fsync " + folder)
                sequence.push_back("fsync folder");
            else if (call.rfind("fsync " + folder + "/." + c.name + ".", 0) == 0)
                sequence.push_back("fsync temporary");
            else if (call == "rename " + c.name)
                sequence.push_back(call);
        }
        EXPECT_EQ(sequence, (std::vector<std::string>{"fsync temporary", "rename " + c.name, "fsync folder"}))
            << c.what;
    }
    fs::remove_all(folder);
}

} // namespace
