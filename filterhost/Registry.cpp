/*
 * Keeps a map loaded at construction and two sets of ids that tell Save which entries to put into
 * the file and which to erase from it. Register leaves an id in exactly one of the sets. Save
 * loads the file again, applies both sets to that fresh copy and writes it, so entries not
 * registered here keep the values the file has by then.
 */
#include "filterhost/Registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
    // Cleared first because a stale ENOENT from an earlier call could make an unreadable file pass
    // for an absent one.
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
    json root;
    try {
        root = json::parse(text.str());
    } catch (const json::parse_error& e) {
        Damaged(path, e.what());
    }
    if (!root.is_object() || root.value("format", "") != kFormat || !root.contains("entries") ||
        !root["entries"].is_object())
        Damaged(path, "not a filterhost registry");
    std::map<std::string, Descriptor> entries;
    try {
        for (const auto& [id, items] : root["entries"].items())
            entries[id] = DescriptorFromJson(items, "entry \"" + id + "\"");
    } catch (const HostError& e) {
        Damaged(path, e.what());
    }
    return entries;
}

std::string Folder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

// An empty HOME counts as unset. HOME=/home/u without an absolute XDG_CONFIG_HOME gives
// /home/u/.config/filterhost/registry.json.
std::string DefaultRegistryPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !home[0])
            throw HostError("neither XDG_CONFIG_HOME nor HOME is set: there is nowhere to keep the registry");
        base = std::string(home) + "/.config";
    }
    return base + "/filterhost/registry.json";
}

Registry::Registry(std::string path) : m_sPath(std::move(path)) { m_Entries = Load(m_sPath); }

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

void Registry::Save()
{
    if (m_Persistent.empty() && m_Dropped.empty())
        return;
    MakeFolders(Folder(m_sPath));
    // Taken before the load, so that reading, merging and writing count as one step among hosts
    // using this lock.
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
    // Reached only when the write did not throw; after a failure the ids remain and Save can be
    // called again.
    m_Persistent.clear();
    m_Dropped.clear();
}

} // namespace filterhost
