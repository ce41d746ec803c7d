#include "filterhost/Registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "filterhost/DescriptorJson.h"
#include "filterhost/FileLock.h"
#include "filterhost/HostError.h"
#include "filterhost/OutputFile.h"

namespace filterhost {
namespace {

using nlohmann::json;

constexpr const char* kFormat = "filterhost registry";

[[noreturn]] void Damaged(const std::string& path, const std::string& what)
{
    throw HostError("the registry file " + path + " is damaged (" + what +
                    "); remove or rename it to reset the remembered settings of every plug-in");
}

// The entries of the file at path; none when it does not exist.
std::map<std::string, Descriptor> Load(const std::string& path)
{
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT)
            return {};
        throw HostError(path + ": " + std::strerror(errno));
    }
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw HostError(path + ": cannot read the file");
    std::map<std::string, Descriptor> entries;
    std::string problem;
    try {
        const json root = json::parse(text.str());
        if (!root.is_object() || !root.contains("format") || root["format"] != kFormat || !root.contains("entries") ||
            !root["entries"].is_object())
            problem = "not a filterhost registry";
        else
            for (const auto& [id, items] : root["entries"].items())
                entries[id] = DescriptorFromJson(items, "entry \"" + id + "\"");
    } catch (const json::exception& e) { // not JSON, a number beyond double, a value of the wrong type
        problem = JsonErrorText(e);
    } catch (const HostError& e) {
        problem = e.what();
    }
    if (!problem.empty())
        Damaged(path, problem);
    return entries;
}

} // namespace

Registry::Registry(std::string path) : m_sPath(std::move(path))
{
    if (!m_sPath.empty())
        m_Entries = Load(m_sPath);
}

bool Registry::HasFile() const { return !m_sPath.empty(); }

// Null for an unknown id. The pointer stays valid as long as the Registry, since map nodes do not
// move and m_Entries never loses an id; a later Register of the same id changes the descriptor it
// points to.
const Descriptor* Registry::Get(const std::string& id) const
{
    const auto it = m_Entries.find(id);
    return it == m_Entries.end() ? nullptr : &it->second;
}

void Registry::Register(const std::string& id, const Descriptor& descriptor, bool persistent)
{
    m_Entries[id] = descriptor;
    if (persistent) {
        m_Persistent.insert(id);
        m_Dropped.erase(id);
    } else {
        m_Persistent.erase(id);
        m_Dropped.insert(id);
    }
}

void Registry::Erase(const std::string& id)
{
    m_Entries.erase(id);
    m_Persistent.erase(id);
    m_Dropped.insert(id);
}

void Registry::Save()
{
    if (m_Persistent.empty() && m_Dropped.empty())
        return;
    if (m_sPath.empty())
        throw HostError(NoRegistryPlace() + ": there is nowhere to keep the settings the dialog remembers");
    MakeFolders(std::filesystem::path(m_sPath).parent_path().string());
    FileLock lock(m_sPath + ".lock");
    std::map<std::string, Descriptor> entries = Load(m_sPath); // as other hosts left it
    for (const std::string& id : m_Persistent)
        entries[id] = m_Entries[id];
    for (const std::string& id : m_Dropped)
        entries.erase(id);
    json root;
    root["format"] = kFormat;
    root["version"] = 1;
    root["entries"] = json::object();
    for (const auto& [id, descriptor] : entries)
        root["entries"][id] = DescriptorToJson(descriptor);
    WriteFileAtomically(m_sPath, root.dump(2) + "\n");
    m_Persistent.clear();
    m_Dropped.clear();
}

} // namespace filterhost
