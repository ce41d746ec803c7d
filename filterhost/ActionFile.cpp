#include "filterhost/ActionFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "filterhost/DescriptorJson.h"
#include "filterhost/HostError.h"
#include "filterhost/OutputFile.h"

namespace filterhost {
namespace {

using nlohmann::json;

constexpr const char* kFormat = "filterhost action";

int16_t SmallField(const json& root, const char* name, int lowest, int highest, const std::string& path)
{
    const auto it = root.find(name);
    if (it == root.end())
        return 0;
    // The type is tested first, as get would turn 2.7 into 2. A range of 0 to 2 accepts 2 and
    // rejects 3, and with the limits used here the cast below loses nothing.
    if (!it->is_number_integer() || it->get<int64_t>() < lowest || it->get<int64_t>() > highest)
        throw HostError(path + ": \"" + name + "\" must be an integer from " + std::to_string(lowest) + " to " +
                        std::to_string(highest));
    return static_cast<int16_t>(it->get<int64_t>());
}

Action ActionFromJson(const json& root, const std::string& path)
{
    if (!root.is_object() || !root.contains("format") || root["format"] != kFormat)
        throw HostError(path + ": not a filterhost action file");
    Action action;
    if (!root.contains("uuid") || !root["uuid"].is_string())
        throw HostError(path + ": \"uuid\" (the plug-in's UUID string) is missing");
    action.uuid = root["uuid"].get<std::string>();
    if (root.contains("plugin") && root["plugin"].is_string())
        action.plugin = root["plugin"].get<std::string>();
    action.recordInfo = SmallField(root, "recordInfo", -32768, 32767, path);
    action.playInfo = SmallField(root, "playInfo", 0, 2, path);
    if (!root.contains("descriptor"))
        throw HostError(path + ": \"descriptor\" is missing");
    action.descriptor = DescriptorFromJson(root["descriptor"], path + ": descriptor");
    return action;
}

} // namespace

Action ReadActionFile(const std::string& path)
{
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw HostError(path + ": " + (errno ? std::strerror(errno) : "cannot open the file"));
    std::stringstream text;
    text << in.rdbuf();
    try {
        return ActionFromJson(json::parse(text.str()), path);
    } catch (const json::parse_error& e) {
        throw HostError(path + ": not valid JSON: " + JsonErrorText(e));
    } catch (const json::exception& e) { // not JSON, a number beyond double, a value of the wrong type
        throw HostError(path + ": not a valid action file: " + JsonErrorText(e));
    }
}

void WriteActionFile(const std::string& path, const Action& action)
{
    json root;
    root["format"] = kFormat;
    root["version"] = 1;
    root["plugin"] = action.plugin;
    root["uuid"] = action.uuid;
    root["recordInfo"] = action.recordInfo;
    root["playInfo"] = action.playInfo;
    root["descriptor"] = DescriptorToJson(action.descriptor);
    WriteFileAtomically(path, root.dump(2) + "\n");
}

} // namespace filterhost
