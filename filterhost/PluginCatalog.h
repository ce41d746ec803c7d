// PluginCatalog: the plug-ins of a folder, known from their property lists and terminology, read
// from the files without running them.
#pragma once

#include <string>
#include <vector>

#include "filterhost/EnableExpression.h"
#include "filterhost/FileImage.h"
#include "host/PluginResources.h"

namespace filterhost {

struct PluginInfo {
    std::string path;
    PiplInfo pipl;
    TerminologyInfo terminology;

    // The menu name without the trailing dots ("Calmora").
    std::string DisplayName() const;
};

// Reads one plug-in file; throws HostError naming it when its resources are missing or damaged.
PluginInfo ReadPluginInfo(const std::string& path);

// The folder of the plug-ins: `--plugins` when given, else "plugins" beside the program's folder,
// the program's own folder, or lib/calmora beside the program's folder (an installed tree).
// Throws HostError when none holds a plug-in.
std::string FindPluginFolder(const std::string& given);

// Every *.8bf of the folder, sorted by file name; a damaged one is reported in problems.
std::vector<PluginInfo> ListPlugins(const std::string& folder, std::vector<std::string>* problems);

// A plug-in by a path to its file, or by its menu name or file name without extension
// (case-insensitive, trailing dots ignored). Throws HostError listing the known names.
PluginInfo FindPlugin(const std::string& folder, const std::string& name);

// What the document is for the enable expression and mode list.
DocumentFacts FactsOf(FileMode mode, int depth, int channels);

// Throws HostError with a clear refusal when the plug-in does not take the document: the enable
// expression (or, without one, the mode list) and the largest size.
void CheckPluginAccepts(const PluginInfo& plugin, const FileImage& image, const std::string& fileName);

} // namespace filterhost
