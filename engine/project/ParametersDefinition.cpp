/*
 * Turns the text of parameters.json into one record per parameter and answers index-based
 * questions from those records. publishToScript reads the file and hands it to init, which lets
 * the inherited parser replace the entries, copies out the group names and relations, and then
 * rebuilds everything derived from them. The rebuild runs in a fixed order: parse every entry, map
 * ids to indices, then resolve links and relations, since both refer to parameters by id and may
 * name a later entry. Links and relations that would close an endless chain are reported and
 * dropped, so code that follows them can rely on reaching an end.
 */
#include "engine/project/ParametersDefinition.h"

#include "engine/project/FileSystem.h"
#include "framework/core/Alerts.h"
#include "framework/core/JsonHelpers.h"
#include "engine/project/JsonText.h"

#include <cmath>
#include <limits>

namespace Dvk {

namespace {

constexpr const char* kLoadErrorTitle = "Error loading parameters.json";
constexpr const char* kLookupErrorTitle = "Error looking up parameter";

// Saturates instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would usually
// turn it into a negative number.
int32_t clampToInt32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// On false `out` is untouched, so a field keeps its initial value. Callers that need a different
// fallback, as for "st" and "mode", test the result.
bool readInt32(const picojson::value& object, const char* key, int32_t& out) {
    int64_t value = 0;
    if (!Halvern::jsonGetInteger(object, key, value))
        return false;
    out = clampToInt32(value);
    return true;
}

// A number member: absent keeps `out`; an integer or number is taken; anything else is a
// parse error of the entry (false).
bool readNumberKey(const picojson::value& object, const char* key, float& out) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    if (member == nullptr)
        return true;
    double value = 0;
    if (!Halvern::jsonReadDouble(*member, value))
        return false;
    out = static_cast<float>(value);
    return true;
}

// The settings of a target object other than its uid; false on a number key of the wrong type.
bool readTargetSettings(const picojson::value& object, ParametersDefinition::Target& target) {
    // "p" and "ml" are lenient: when they can't be read as integers the defaults 0 and -1 stay.
    // Only the four range keys below can make the entry fail.
    readInt32(object, "p", target.parameter);
    if (!readNumberKey(object, "l", target.outLow) || !readNumberKey(object, "h", target.outHigh) ||
        !readNumberKey(object, "x1", target.inLow) || !readNumberKey(object, "x2", target.inHigh))
        return false;
    readInt32(object, "ml", target.link);
    // Stored once so that scaling an input needs no division. With x1 = 0.25 and x2 = 0.75 it is
    // 2; a reversed range such as 1 to 0 gives -1. Equal limits would divide by zero, hence the
    // fixed 1.
    target.inverseInRange = target.inLow == target.inHigh ? 1.0f : 1.0f / (target.inHigh - target.inLow);
    return true;
}

// Depth-first search over `graph` from `from` for `to`; on success `path` runs from `from` to
// `to`. Graphs are small (one node per parameter) and built once per project.
bool findPath(const std::vector<std::vector<int32_t>>& graph, int32_t from, int32_t to,
              std::vector<int32_t>& path) {
    // A node is marked when pushed, so it enters the stack at most once. That bounds the search
    // even if the graph were to contain a cycle.
    std::vector<char> seen(graph.size(), 0);
    std::vector<std::pair<int32_t, size_t>> stack; // node, next edge to try
    path.clear();
    stack.emplace_back(from, 0);
    seen[static_cast<size_t>(from)] = 1;
    while (!stack.empty()) {
        // Both names are references into the top frame, so advancing `next` updates the stack
        // itself. The emplace_back below may move the frames, so neither name may be used after
        // it.
        auto& [node, next] = stack.back();
        // Tested before any edge is followed, so `from` equal to `to` succeeds at once with a path
        // of one node. This is how a parameter linked to itself is caught.
        if (node == to) {
            // The frames left on the stack are exactly the current route, because dead ends have
            // been popped.
            for (const auto& frame : stack)
                path.push_back(frame.first);
            return true;
        }
        const auto& edges = graph[static_cast<size_t>(node)];
        if (next >= edges.size()) {
            stack.pop_back();
            continue;
        }
        // The edge counter moves on before the descent; when the child turns out to be a dead end,
        // the search resumes at the following edge.
        const int32_t child = edges[next++];
        if (!seen[static_cast<size_t>(child)]) {
            seen[static_cast<size_t>(child)] = 1;
            stack.emplace_back(child, 0);
        }
    }
    return false;
}

// Relations whose action can set the destination again: automation sent to the host comes
// back as a host set of the destination (modes 1 and 2), and a refresh (bit 8) re-applies it
// and tells the scripts. Such a relation fired by a set (not by the end of an edit) chains into
// the relations of its destination, so a closed chain of them would act forever, one control
// tick after another.
bool relationCanSetAgain(int32_t mode) {
    // The low byte holds the action and bit 8 is a separate flag. Mode 0x104 therefore counts
    // because of its refresh although action 4 alone would not.
    const int32_t action = mode & 0xFF;
    return (mode & 0x100) != 0 || action == 1 || action == 2;
}

} // namespace

ParametersOwner::~ParametersOwner() = default;
ParameterScriptGlobals::~ParameterScriptGlobals() = default;

std::string ParametersDefinition::Parameter::displayTextAt(float x) const {
    if (displayTexts.empty())
        return std::string();
    const float last = static_cast<float>(displayTexts.size() - 1);
    // Adding 0.5 makes the later truncation round to the nearest text. With three texts, x = 0.5
    // gives 1.5 and picks index 1, while x = 1 gives 2.5 and is limited to 2. An infinite x with a
    // single text multiplies infinity by 0 and yields NaN; the negated comparison below catches
    // that too, which `position < 0` would not.
    float position = std::isnan(x) ? 0.0f : x * last + 0.5f;
    // Limit before converting: a float outside the int range has no defined conversion.
    if (!(position >= 0.0f))
        position = 0.0f;
    if (position > last)
        position = last;
    const picojson::value& text = displayTexts[static_cast<size_t>(position)];
    // parseEntry drops a "cd" list holding a non-string, but takes "sd0" and "sd1" whatever their
    // type, so a number can arrive here.
    return text.is<std::string>() ? text.get<std::string>() : jsonValueToString(text);
}

// The owner is only borrowed and may be null, in which case publishToScript does nothing.
ParametersDefinition::ParametersDefinition(ParametersOwner* owner) : owner(owner) {}

ParametersDefinition::~ParametersDefinition() = default;

void ParametersDefinition::init(const std::string& text) {
    bool parsed = false;
    // Two flags describe the outcome: the callback below sets `parsed`, and jonParseError sets
    // this one. With neither set, the text failed before the parser could report anything. It is
    // reset here so that an earlier failure can't silence the alert of this load.
    parseErrorReported = false;
    setStateWithFixup(text, [this, &parsed](picojson::value& document) {
        parsed = true;
        const picojson::value* pg = Halvern::jsonMember(document, "pg");
        // An absent or mistyped "pg" or "pr" becomes an empty array, so nothing from a previously
        // loaded document survives.
        groups = pg != nullptr && pg->is<picojson::array>() ? *pg : picojson::value(picojson::array());
        const picojson::value* pr = Halvern::jsonMember(document, "pr");
        relations = pr != nullptr && pr->is<picojson::array>() ? *pr : picojson::value(picojson::array());
    });
    // Returning here leaves the previous records, groups and relations in place. An empty text
    // ends here as well, without an alert.
    if (!parsed) {
        // A compressed text that does not inflate never reaches the parser; it is just as
        // unreadable, so it gets the same alert.
        if (!text.empty() && !parseErrorReported)
            Halvern::messageBox(kLoadErrorTitle, "The text is not readable JSON");
        return;
    }
    // buildParameters takes the entries as an array without checking, and picojson rejects a get
    // of the wrong type, so anything else is replaced by an empty list first.
    if (!parameters.is<picojson::array>())
        parameters = picojson::value(picojson::array());
    buildParameters();
    clearTargetCaches();
}

void ParametersDefinition::publishToScript(ParameterScriptGlobals& script) {
    FileSystem* fileSystem = owner != nullptr ? owner->getMainPackFileSystem() : nullptr;
    if (fileSystem == nullptr)
        return;
    const std::string text = fileSystem->readText("parameters.json");
    if (!text.empty())
        init(text);
    else
        Halvern::messageBox("Dravik Engine", "Parameters definition not found");
    // Counted after init, so it reflects the list just loaded, or the earlier one if loading
    // failed. When two entries share an id, the later definition replaces the earlier, which
    // agrees with the id map.
    const int32_t count = getNumParameters();
    // One global per entry, in index order, named by its id (an entry without an id gives the
    // empty name).
    for (int32_t i = 0; i < count; ++i)
        script.defineGlobalInt(getParameterId(i), i);
}

bool ParametersDefinition::canBeAutomated(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= automatableDeclared.size())
        return false;
    // The filled cache has priority. setCanBeAutomated changes only the declared copy, so an edit
    // made while the cache covers the index shows up here after the cache is emptied or filled
    // again.
    if (index < automatableCount.load())
        return automatableCache.test(static_cast<size_t>(index));
    return automatableDeclared.test(static_cast<size_t>(index));
}

void ParametersDefinition::setCanBeAutomated(int32_t index, bool value) {
    JsonParametersDescription::setCanBeAutomated(index, value);
    // A negative index would become a huge bit position when converted to size_t.
    if (index < 0)
        return;
    // The copy follows what the entry now answers (an entry that is no object keeps "true").
    if (JsonParametersDescription::canBeAutomated(index))
        automatableDeclared.set(static_cast<size_t>(index));
    else
        automatableDeclared.clear(static_cast<size_t>(index));
}

void ParametersDefinition::jonParseError(const std::string& message) {
    // Tells init that the user has already seen an alert for this text, which prevents a second,
    // vaguer one.
    parseErrorReported = true;
    Halvern::messageBox(kLoadErrorTitle, message);
}

std::string ParametersDefinition::getParameterId(int32_t index) const {
    // Reads the JSON entry, not a record or the id map, so it already works while buildParameters
    // is still creating that map.
    const picojson::value* entry = getEntry(index);
    std::string id;
    if (entry != nullptr)
        Halvern::jsonGetString(*entry, "id", id);
    return id;
}

int32_t ParametersDefinition::findParameterIndex(const std::string& id) const {
    const auto found = indexById.find(id);
    return found == indexById.end() ? -1 : found->second;
}

int32_t ParametersDefinition::getParameterIndex(const std::string& id) const {
    const int32_t index = findParameterIndex(id);
    if (index < 0)
        Halvern::messageBox(kLookupErrorTitle, id);
    return index;
}

const ParametersDefinition::Parameter* ParametersDefinition::getParameter(int32_t index) const {
    // The pointer refers into `params` and is valid only until the next successful init, which
    // rebuilds the vector.
    return index >= 0 && static_cast<size_t>(index) < params.size() ? &params[static_cast<size_t>(index)] : nullptr;
}

ParametersDefinition::Parameter* ParametersDefinition::getParameter(int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < params.size() ? &params[static_cast<size_t>(index)] : nullptr;
}

int64_t ParametersDefinition::getParameterGroup(int32_t index) const {
    const Parameter* parameter = getParameter(index);
    // -1 is also the value of an existing parameter without "pg", so it doesn't prove that the
    // index is outside the list.
    return parameter != nullptr ? parameter->group : -1;
}

bool ParametersDefinition::isHidden(int32_t index) const {
    const Parameter* parameter = getParameter(index);
    return parameter != nullptr && parameter->hidden;
}

bool ParametersDefinition::canModifyOtherParams(int32_t index) const {
    const Parameter* parameter = getParameter(index);
    return parameter != nullptr && parameter->canModifyOtherParams;
}

char ParametersDefinition::getSubmenuDelimiter(int32_t index) const {
    const Parameter* parameter = getParameter(index);
    return parameter != nullptr ? parameter->submenuDelimiter : 0;
}

bool ParametersDefinition::isSwitch(int32_t index) const {
    const Parameter* parameter = getParameter(index);
    return parameter != nullptr && parameter->isSwitch;
}

bool ParametersDefinition::isTrigger(int32_t index) const {
    const Parameter* parameter = getParameter(index);
    return parameter != nullptr && parameter->isTrigger;
}

bool ParametersDefinition::hasLinkedParameters(int32_t index) const {
    const Parameter* parameter = getParameter(index);
    // Looks at the resolved links. A parameter whose "M" ids were all unknown or cyclic answers
    // false here, while canModifyOtherParams may still be true for it.
    return parameter != nullptr && !parameter->linked.empty();
}

bool ParametersDefinition::matchesRandomGroup(int32_t index, const std::string& group) const {
    const Parameter* parameter = getParameter(index);
    // The test for an empty group comes first so that "*" doesn't select parameters that declare
    // no random group.
    if (parameter == nullptr || parameter->randomGroup.empty())
        return false;
    return group == "*" || group == parameter->randomGroup;
}

int32_t ParametersDefinition::getNumGroups() const {
    if (!groups.is<picojson::array>())
        return 0;
    return clampToInt32(static_cast<int64_t>(groups.get<picojson::array>().size()));
}

std::string ParametersDefinition::getGroupName(int32_t index) const {
    // getNumGroups returns 0 unless `groups` is an array, so passing this check also guarantees
    // the array access below.
    if (index < 0 || index >= getNumGroups())
        return std::string();
    const picojson::value& name = groups.get<picojson::array>()[static_cast<size_t>(index)];
    return name.is<std::string>() ? name.get<std::string>() : std::string();
}

void ParametersDefinition::fillAutomatableCache() {
    const size_t count = params.size();
    for (size_t i = 0; i < count; ++i) {
        if (JsonParametersDescription::canBeAutomated(static_cast<int32_t>(i)))
            automatableCache.set(i);
        else
            automatableCache.clear(i);
    }
    // Stored last: canBeAutomated consults the cache only below this count, so a reader on another
    // thread that sees the new count also sees the bits written before it.
    automatableCount.store(static_cast<int32_t>(count));
}

void ParametersDefinition::clearAutomatableCache() {
    // The bits stay as they are; a count of 0 is enough to send canBeAutomated back to the
    // declared copy.
    automatableCount.store(0);
}

void ParametersDefinition::clearTargetCaches() {
    // These pointers are not owned, so one kept after its module is destroyed would dangle.
    for (Parameter& parameter : params) {
        parameter.displayModule = nullptr;
        for (Target& target : parameter.targets) {
            target.module = nullptr;
            target.modulator = nullptr;
            target.linkFields = nullptr;
        }
    }
    clearAutomatableCache();
}

void ParametersDefinition::resetRunState() {
    // Only the run-time signals are dropped. Records, cached modules and the automatable sets are
    // untouched.
    changed.clearAll();
    triggered.clearAll();
    toReport.clearAll();
    pendingRelations.clearAll();
    clearPendingFlags();
}

void ParametersDefinition::clearPendingFlags() {
    changedPending.store(false);
    relationsPending.store(false);
    triggeredPending.store(false);
    toReportPending.store(false);
}

bool ParametersDefinition::parseEntry(const picojson::value& entry, Parameter& parameter, int32_t count) const {
    // An entry that is no object is accepted with a default record, which keeps record indices
    // equal to entry indices.
    if (!entry.is<picojson::object>())
        return true;

    // Targets: an array of target objects, one target object, or one object whose "t" lists
    // several uids sharing the other settings. Without "m", "M" names linked parameters.
    const picojson::value* m = Halvern::jsonMember(entry, "m");
    if (m != nullptr && m->is<picojson::array>()) {
        for (const picojson::value& element : m->get<picojson::array>()) {
            if (!element.is<picojson::object>())
                continue;
            // An element without "t" still becomes a target, with an empty uid. Targets read
            // before a failing element stay in the record.
            Target target;
            Halvern::jsonGetString(element, "t", target.uid);
            if (!readTargetSettings(element, target))
                return false;
            parameter.targets.push_back(std::move(target));
        }
    } else if (m != nullptr && m->is<picojson::object>()) {
        // Unlike in the array form, an object whose "t" is neither a string nor an array yields no
        // target.
        const picojson::value* uids = Halvern::jsonMember(*m, "t");
        if (uids != nullptr && uids->is<std::string>()) {
            Target target;
            target.uid = uids->get<std::string>();
            if (!readTargetSettings(*m, target))
                return false;
            parameter.targets.push_back(std::move(target));
        } else if (uids != nullptr && uids->is<picojson::array>()) {
            // The settings are parsed once and copied for each uid: "t" of ["a", "b"] with "h" 10
            // gives two targets that both reach 10.
            Target shared;
            if (!readTargetSettings(*m, shared))
                return false;
            for (const picojson::value& uid : uids->get<picojson::array>()) {
                if (!uid.is<std::string>())
                    continue;
                Target target = shared;
                target.uid = uid.get<std::string>();
                parameter.targets.push_back(std::move(target));
            }
        }
    } else if (const picojson::value* linkedIds = Halvern::jsonMember(entry, "M");
               linkedIds != nullptr && linkedIds->is<picojson::array>()) {
        // Only the ids are collected here; they can name entries that are not parsed yet, so
        // resolveLinks turns them into indices later. An "m" that is neither array nor object also
        // leads here.
        for (const picojson::value& id : linkedIds->get<picojson::array>())
            if (id.is<std::string>())
                parameter.linkedIds.push_back(id.get<std::string>());
    }

    // This default counts ids as written, before it is known whether they exist. An explicit
    // "canModifyOtherParams" then overrides it.
    parameter.canModifyOtherParams = !parameter.linkedIds.empty();
    Halvern::jsonGetBool(entry, "canModifyOtherParams", parameter.canModifyOtherParams);
    Halvern::jsonGetBool(entry, "hidden", parameter.hidden);
    std::string delimiter;
    if (Halvern::jsonGetString(entry, "submenuDelimiter", delimiter) && !delimiter.empty())
        parameter.submenuDelimiter = delimiter[0];
    int64_t flags = 0;
    if (Halvern::jsonGetInteger(entry, "fl", flags))
        parameter.isSwitch = (flags & 1) != 0;
    bool trigger = false;
    // Depends on "fl" having been read: for anything but a switch, "tr" is ignored.
    if (parameter.isSwitch && Halvern::jsonGetBool(entry, "tr", trigger))
        parameter.isTrigger = trigger;
    Halvern::jsonGetString(entry, "u", parameter.unit);
    Halvern::jsonGetString(entry, "r", parameter.randomGroup);
    Halvern::jsonGetInteger(entry, "pg", parameter.group);
    // A failure here ends the entry early, so the display, step, re-apply and text fields keep
    // their defaults, including steps of -1 for a switch.
    if (!readNumberKey(entry, "d", parameter.defaultValue))
        return false;
    Halvern::jsonGetString(entry, "du", parameter.displayModuleUid);
    readInt32(entry, "dp", parameter.displayParameter);
    if (!readInt32(entry, "st", parameter.steps))
        parameter.steps = parameter.isSwitch ? 2 : -1;

    // Re-applied parameters: an index outside the list names nothing to apply (and would
    // point the stored-value read past the value array), so it is left out.
    if (const picojson::value* reapply = Halvern::jsonMember(entry, "pa");
        reapply != nullptr && reapply->is<picojson::array>()) {
        // The range is checked on the 64-bit value, before narrowing; otherwise 4294967296 could
        // be cut down to 0 and pass as a valid index. Repeated indices are kept.
        for (const picojson::value& index : reapply->get<picojson::array>())
            if (index.is<int64_t>() && index.get<int64_t>() >= 0 && index.get<int64_t>() < count)
                parameter.reapply.push_back(static_cast<int32_t>(index.get<int64_t>()));
    }

    const picojson::value* texts = Halvern::jsonMember(entry, "cd");
    if (texts != nullptr && texts->is<picojson::array>()) {
        const auto& elements = texts->get<picojson::array>();
        parameter.displayTexts.assign(elements.begin(), elements.end());
        for (const picojson::value& text : elements) {
            if (!text.is<std::string>()) {
                // One non-string element discards the whole list, since skipping it would shift
                // the later texts to other values. "sd0" and "sd1" are not tried in that case.
                parameter.displayTexts.clear();
                break;
            }
        }
    } else {
        const picojson::value* off = Halvern::jsonMember(entry, "sd0");
        const picojson::value* on = Halvern::jsonMember(entry, "sd1");
        if (off != nullptr && on != nullptr)
            parameter.displayTexts = {*off, *on};
    }
    return true;
}

void ParametersDefinition::buildParameters() {
    const auto& entries = parameters.get<picojson::array>();
    const int32_t count = getNumParameters();
    // Clearing first makes resize create fresh records; resizing alone would keep old targets and
    // links, and parseEntry would append to them.
    params.clear();
    params.resize(static_cast<size_t>(count));
    indexById.clear();

    for (int32_t j = 0; j < count; ++j) {
        const picojson::value& entry = entries[static_cast<size_t>(j)];
        // A failed entry is reported but keeps its slot and whatever was read, so the indices of
        // later parameters don't shift.
        if (!parseEntry(entry, params[static_cast<size_t>(j)], count)) {
            std::string name;
            Halvern::jsonGetString(entry, "n", name);
            Halvern::messageBox("Error", "Error parsing parameter:" + name);
        }
    }
    // A separate pass, complete before any link is resolved. For duplicate ids the last entry
    // wins.
    for (int32_t j = 0; j < count; ++j) {
        const std::string id = getParameterId(j);
        if (!id.empty())
            indexById[id] = j;
    }
    resolveLinks();
    resolveRelations();

    const size_t size = static_cast<size_t>(count);
    automatableCache.allocate(size);
    // Until fillAutomatableCache runs, questions are answered from the declared copy filled just
    // below.
    automatableCount.store(0);
    automatableDeclared.allocate(size);
    for (int32_t j = 0; j < count; ++j)
        if (JsonParametersDescription::canBeAutomated(j))
            automatableDeclared.set(static_cast<size_t>(j));
    changed.allocate(size);
    triggered.allocate(size);
    toReport.allocate(size);
    pendingRelations.allocate(size);
    resetRunState();
}

namespace {

// Expects `path` to end at `start`, so the text shows a closed loop. If a links to b and b then
// tries to link to a, start is b and the path is a, b, giving "b -> a -> b".
std::string cycleText(const ParametersDefinition& list, int32_t start, const std::vector<int32_t>& path) {
    std::string text = list.getParameterId(start);
    for (int32_t index : path)
        text += " -> " + list.getParameterId(index);
    return text;
}

} // namespace

void ParametersDefinition::resolveLinks() {
    // Setting, reading, naming and parsing a linked parameter follow its links, so a closed
    // chain of links would never end. The link that would close one is left out.
    std::vector<std::vector<int32_t>> graph(params.size());
    // The graph holds accepted links only and so stays free of cycles. The outcome depends on
    // order: with a to b, b to c and c to a, the first two are kept and the last is dropped.
    std::vector<int32_t> path;
    for (size_t p = 0; p < params.size(); ++p) {
        Parameter& parameter = params[p];
        for (const std::string& id : parameter.linkedIds) {
            const int32_t linked = findParameterIndex(id);
            if (linked < 0) {
                Halvern::messageBox(kLookupErrorTitle, id);
                continue;
            }
            // The search runs backwards in purpose: if p can already be reached from `linked`,
            // adding p to `linked` would close a loop.
            if (findPath(graph, linked, static_cast<int32_t>(p), path)) {
                Halvern::messageBox(kLoadErrorTitle,
                                    "Linked parameters form a cycle: " + cycleText(*this, static_cast<int32_t>(p), path));
                continue;
            }
            parameter.linked.push_back(linked);
            // Must accompany the push above; a link missing from the graph would be invisible to
            // later cycle checks.
            graph[p].push_back(linked);
        }
    }
}

void ParametersDefinition::resolveRelations() {
    if (!relations.is<picojson::array>())
        return;
    std::vector<std::vector<int32_t>> graph(params.size());
    std::vector<int32_t> path;
    for (const picojson::value& element : relations.get<picojson::array>()) {
        std::string sourceId;
        std::string destinationId;
        // An element without both ids is skipped silently, whereas an id that names no parameter
        // raises an alert in the lookups below.
        if (!Halvern::jsonGetString(element, "src", sourceId) || !Halvern::jsonGetString(element, "dst", destinationId))
            continue;
        const int32_t source = getParameterIndex(sourceId);
        const int32_t destination = getParameterIndex(destinationId);
        if (source < 0 || destination < 0)
            continue;

        Relation relation;
        relation.destination = destination;
        bool full = false;
        // An integer "mode" wins and "full" is then not looked at. Without it, true selects 1 and
        // false selects 2; with neither key the mode stays 0.
        if (!readInt32(element, "mode", relation.mode) && Halvern::jsonGetBool(element, "full", full))
            relation.mode = full ? 1 : 2;
        readInt32(element, "delay", relation.delay);
        // The control tick counts a delay down to 0; a negative one would never get there.
        if (relation.delay < 0)
            relation.delay = 0;
        Halvern::jsonGetBool(element, "endEdit", relation.onEndEdit);

        // Other relations may form loops, because they don't fire each other endlessly. They are
        // neither checked nor entered in the graph, so they can't cause a harmless relation to be
        // refused.
        if (!relation.onEndEdit && relationCanSetAgain(relation.mode)) {
            if (findPath(graph, destination, source, path)) {
                Halvern::messageBox(kLoadErrorTitle, "Relations form a cycle: " + cycleText(*this, source, path));
                continue;
            }
            // This graph is separate from the one for links, so a loop made partly of links and
            // partly of relations is not detected here.
            graph[static_cast<size_t>(source)].push_back(destination);
        }
        // Stored with the source in document order, so whoever handles a set or the end of an edit
        // finds its relations without searching the whole list.
        params[static_cast<size_t>(source)].relations.push_back(relation);
    }
}

} // namespace Dvk
