// Registry: the remembered settings, one descriptor per plug-in UUID, kept in
// $XDG_CONFIG_HOME/filterhost/registry.json (~/.config when the variable is unset or relative), on
// Windows in %APPDATA%\filterhost\registry.json.
// The file is read once; Save writes back only the entries this process registered, merged into
// the file as it is then (under a lock, to a temporary name renamed over it), so two hosts at once
// neither leave a half-written file nor undo each other's entries.
#pragma once

#include <map>
#include <set>
#include <string>

#include "filterhost/Descriptor.h"

namespace filterhost {

// Empty when the environment says nowhere; NoRegistryPlace then tells why ("neither XDG_CONFIG_HOME
// nor HOME is set").
std::string DefaultRegistryPath();
std::string NoRegistryPlace();

class Registry {
public:
    // A missing file is an empty registry; a damaged one throws HostError naming the file and
    // how to reset it (the file is left as it is). An empty path is a registry that remembers
    // nothing: it is read as empty, and saving an entry into it throws HostError.
    explicit Registry(std::string path);

    bool HasFile() const;
    const std::string& Path() const { return m_sPath; }
    const Descriptor* Get(const std::string& id) const;
    // A persistent entry is saved; a non-persistent one lives for this process only.
    void Register(const std::string& id, const Descriptor& descriptor, bool persistent);
    // Removes the entry, from the file too at the next Save.
    void Erase(const std::string& id);
    // Writes the persistent entries registered since loading, if any.
    void Save();

private:
    std::string m_sPath;
    std::map<std::string, Descriptor> m_Entries;
    std::set<std::string> m_Persistent; // ids to write back
    std::set<std::string> m_Dropped;    // ids re-registered for this process only: removed from the file
};

} // namespace filterhost
