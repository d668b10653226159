/*
 * Turns the JSON list of a data pack, or a given text, into a table keyed by position, from which
 * the queries then answer. The constructors parse the text and hand the root to setFromJson, which
 * fills keys 0 to count - 1 without gaps; the bounds checks rest on that. A failed load leaves the
 * table empty, so the queries then give their default answers.
 */
#include "shell/engineface/EngineParameters.h"

#include <filesystem>
#include <memory>

#include "engine/project/FileSystem.h"
#include "framework/core/Alerts.h"
#include "framework/core/JsonHelpers.h"

namespace Halvern {

DravikParametersDescription::~DravikParametersDescription() = default;

int32_t DravikParametersDescription::getNumParameters() const {
    return static_cast<int32_t>(table.size());
}

std::string DravikParametersDescription::getParameterName(int32_t index) const {
    // A negative index turns into a huge unsigned number, -1 into 4294967295, so this one test
    // covers both ends and at() below cannot throw.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(getNumParameters()))
        return {};
    return table.at(index).name;
}

bool DravikParametersDescription::canBeAutomated(int32_t index) const {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(getNumParameters()))
        return false;
    return table.at(index).canBeAutomated;
}

bool DravikParametersDescription::hasFeature(int32_t index, int32_t feature) const {
    // A negative index passes this test and is caught by find below, as the table has no such key.
    if (index >= getNumParameters())
        return false;
    const auto entry = table.find(index);
    return entry != table.end() && entry->second.hasFeature(feature);
}

ParameterProperties DravikParametersDescription::getEntry(int32_t index) const {
    const auto entry = table.find(index);
    return entry != table.end() ? entry->second : ParameterProperties();
}

void DravikParametersDescription::setFromJson(const picojson::value& root) {
    // Cleared first, so a root of the wrong shape leaves no entries from an earlier call.
    table.clear();
    const picojson::value* entries = &root;
    if (!root.is<picojson::array>())
        entries = jsonMember(root, "p");
    if (entries == nullptr || !entries->is<picojson::array>())
        return;
    const picojson::array& list = entries->get<picojson::array>();
    if (list.size() > static_cast<size_t>(kMaxHostParameters))
        logRefusedParameters("parameters.json", list.size());
    for (int32_t index = 0; index < kMaxHostParameters && static_cast<size_t>(index) < list.size(); ++index)
        table.emplace(index, readParameterProperties(list[static_cast<size_t>(index)]));
}

} // namespace Halvern

namespace Dvk {

namespace {

void alert(const std::string& message) {
    Halvern::messageBox("Dravik Engine", message, 0, false);
}

} // namespace

EngineParameters::EngineParameters(const std::string& dataPackPath) {
    std::error_code error;
    // The error_code overload reports failure without throwing; a path that cannot be examined
    // counts as missing.
    if (!std::filesystem::exists(dataPackPath, error)) {
        alert("File " + dataPackPath + " is missing");
        return;
    }
    std::unique_ptr<FileSystem> files = FileSystem::open(dataPackPath);
    // The second try passes the same path with a closing slash. The empty() test guards back(),
    // which is undefined on an empty string.
    if (files == nullptr && (dataPackPath.empty() || dataPackPath.back() != '/'))
        files = FileSystem::open(dataPackPath + "/");
    if (files == nullptr) {
        alert(dataPackPath + ": empty or missing");
        return;
    }
    const std::string text = files->readTextFile("parameters.json", true);
    if (text.empty()) {
        problem = "parameters.json in " + dataPackPath + ": empty or missing";
        alert(problem);
        return;
    }
    // Whatever the parser produced up to a syntax error is used (the engine's own reading of
    // the list shows the error in an alert); the host then sees fewer parameters, which the
    // editor's notice says.
    picojson::value root;
    std::string parseError;
    Halvern::parseJsonKeepingPartial(text, root, parseError);
    // Must run before the messages below, which count the table: a root cut short after 12 entries
    // is reported as 12 parameters.
    setFromJson(root);
    // Damage is tested first, so a broken list that yields nothing is reported as damaged with 0
    // parameters, not as an empty list.
    if (!parseError.empty())
        problem = "parameters.json in " + dataPackPath + " is damaged (" + parseError + "); the host sees " +
                  std::to_string(getNumParameters()) + " parameter(s)";
    else if (getNumParameters() == 0)
        problem = "parameters.json in " + dataPackPath + " lists no parameters";
}

EngineParameters::EngineParameters(FromText, const std::string& parametersText) {
    picojson::value root;
    std::string parseError;
    Halvern::parseJsonKeepingPartial(parametersText, root, parseError);
    setFromJson(root);
}

EngineParameters::~EngineParameters() = default;

} // namespace Dvk
