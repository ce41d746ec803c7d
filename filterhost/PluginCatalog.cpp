#include "filterhost/PluginCatalog.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <span>

#include "common/ModuleDirectory.h"
#include "filterhost/HostError.h"
#include "filterhost/PluginFileResources.h"

namespace filterhost {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast to unsigned char.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string WithoutDots(std::string s)
{
    while (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

bool HoldsPlugins(const fs::path& folder)
{
    // With an error code, a folder that does not exist simply counts as holding no plug-ins, so
    // FindPluginFolder can go on to its next candidate instead of stopping on an exception.
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".8bf")
            return true;
    return false;
}

} // namespace

std::string PluginInfo::DisplayName() const { return WithoutDots(pipl.name); }

PluginInfo ReadPluginInfo(const std::string& path)
{
    const PluginFileResources resources(path);
    PluginInfo info;
    info.path = path;
    const auto pipl = resources.Pipl();
    if (!pipl)
        throw HostError(path + ": not a filter plug-in (no " + PluginFileResources::PiplName() + ")");
    try {
        info.pipl = DecodePipl(std::span<const uint8_t>(pipl->data(), pipl->size()));
    } catch (const std::exception& e) {
        throw HostError(path + ": damaged plug-in resources: " + e.what());
    }
    const int32_t terminologyId = info.pipl.terminologyResource;
    const auto terminology = resources.Terminology(terminologyId);
    if (!terminology)
        throw HostError(path + ": the plug-in has no terminology (no " +
                        PluginFileResources::TerminologyName(terminologyId) + ")");
    try {
        info.terminology = DecodeTerminology(std::span<const uint8_t>(terminology->data(), terminology->size()));
    } catch (const std::exception& e) {
        throw HostError(path + ": damaged plug-in resources: " + e.what());
    }
    if (info.pipl.kind != plist::FourCC("8BFM"))
        throw HostError(path + ": not a filter plug-in (kind \"" + plist::FourCCText(info.pipl.kind) + "\")");
    return info;
}

std::string FindPluginFolder(const std::string& given)
{
    if (!given.empty()) {
        if (!fs::is_directory(given))
            throw HostError(given + ": no such plug-in folder");
        return given;
    }
    const fs::path program = ModuleDirectory();
    // The build tree's folder, then where `cmake --install` and the package put them.
    for (const fs::path& candidate :
         {program / ".." / "plugins", program / "plugins", program, program / ".." / "lib" / "calmora"}) {
        if (HoldsPlugins(candidate))
            return candidate.lexically_normal().string();
    }
    throw HostError("no plug-ins found beside " + program.string() + " (give the folder with --plugins)");
}

std::vector<PluginInfo> ListPlugins(const std::string& folder, std::vector<std::string>* problems)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".8bf")
            files.push_back(it->path());
    // The loop ends on an error as well as at the folder's end; this check keeps a partly read
    // folder from passing as a complete list.
    if (error)
        throw HostError(folder + ": " + error.message());
    // Directory order is unspecified; sorting keeps the listing stable, and with it the plug-in
    // FindPlugin meets first when two share a name.
    std::sort(files.begin(), files.end());
    std::vector<PluginInfo> plugins;
    for (const fs::path& file : files) {
        try {
            plugins.push_back(ReadPluginInfo(file.string()));
        } catch (const HostError& e) {
            // With problems null, as FindPlugin calls it, unreadable plug-ins are left out
            // silently.
            if (problems)
                problems->push_back(e.what());
        }
    }
    return plugins;
}

PluginInfo FindPlugin(const std::string& folder, const std::string& name)
{
    if (fs::path(name).has_parent_path())
        return ReadPluginInfo(name);
    const std::string wanted = Lower(WithoutDots(name));
    const std::vector<PluginInfo> plugins = ListPlugins(folder, nullptr);
    std::string known;
    for (const PluginInfo& p : plugins) {
        if (Lower(p.DisplayName()) == wanted || Lower(fs::path(p.path).stem().string()) == wanted)
            return p;
        known += (known.empty() ? "" : ", ") + p.DisplayName();
    }
    throw HostError("no plug-in named \"" + name + "\" in " + folder +
                    (known.empty() ? "" : " (there are: " + known + ")"));
}

DocumentFacts FactsOf(FileMode mode, int depth, int channels)
{
    DocumentFacts facts;
    facts.depth = depth;
    facts.channels = channels;
    // Alpha does not change the mode, it shows in the channel count alone: 16-bit RGBA is
    // RGB48Mode with its alpha counted in channels.
    switch (mode) {
    case FileMode::Bitmap:
        facts.imageMode = BitmapMode;
        break;
    case FileMode::Indexed:
        facts.imageMode = IndexedMode;
        break;
    case FileMode::Grey:
    case FileMode::GreyAlpha:
        facts.imageMode = depth == 16 ? Gray16Mode : GrayScaleMode;
        break;
    case FileMode::RGB:
    case FileMode::RGBA:
        facts.imageMode = depth == 16 ? RGB48Mode : RGBMode;
        break;
    case FileMode::CMYK:
    case FileMode::CMYKA:
        facts.imageMode = depth == 16 ? CMYK64Mode : CMYKMode;
        break;
    }
    return facts;
}

void CheckPluginAccepts(const PluginInfo& plugin, const FileImage& image, const std::string& fileName)
{
    const DocumentFacts facts = FactsOf(image.mode, image.depth, image.Channels());
    const std::string what = std::string(FileModeName(image.mode)) + " " + std::to_string(image.depth) + "-bit";
    bool enabled;
    // An enable expression, when there is one, decides alone; the mode list is then not consulted.
    if (!plugin.pipl.enableExpression.empty()) {
        try {
            // An evaluation error is rethrown with the plug-in's path, since the fault lies in its
            // resources and not in the image.
            enabled = EvaluateEnableExpression(plugin.pipl.enableExpression, facts);
        } catch (const HostError& e) {
            throw HostError(plugin.path + ": " + e.what());
        }
    } else {
        // The mode list names the base modes: a 16-bit grey image is a grayscale one.
        int base = facts.imageMode == Gray16Mode   ? GrayScaleMode
                   : facts.imageMode == RGB48Mode  ? RGBMode
                   : facts.imageMode == CMYK64Mode ? CMYKMode
                                                   : facts.imageMode;
        // Bit n of modes stands for mode number n; the shift brings the wanted bit to the lowest
        // place.
        enabled = (plugin.pipl.modes >> base) & 1;
    }
    if (!enabled)
        throw HostError(fileName + ": " + plugin.DisplayName() + " does not work on " + what + " images");
    // Width and height each have their own limit, and an image exactly at the limit is accepted.
    if (image.width > plugin.pipl.maxWidth || image.height > plugin.pipl.maxHeight)
        throw HostError(fileName + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                        " pixels is larger than " + plugin.DisplayName() + " takes (" +
                        std::to_string(plugin.pipl.maxWidth) + " x " + std::to_string(plugin.pipl.maxHeight) + ")");
}

} // namespace filterhost
