// The one table of functions, gathered from every category once, looked up by name when a
// formula is parsed and by number when it runs.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "sheets/calc/Functions.h"

namespace sheets::calc {

namespace {

struct Table {
    std::vector<FunctionDef> defs;
    std::unordered_map<std::string, std::uint32_t> byName;
    Table()
    {
        addMathFunctions(defs);
        addStatFunctions(defs);
        addLogicFunctions(defs);
        addTextFunctions(defs);
        addDateFunctions(defs);
        addLookupFunctions(defs);
        addInfoFunctions(defs);
        addFinancialFunctions(defs);
        addBondFunctions(defs);
        addArrayFunctions(defs);
        addEngineeringFunctions(defs);
        addComplexFunctions(defs);
        addConvertFunction(defs);
        addDatabaseFunctions(defs);
        addDistributionFunctions(defs);
        for (std::size_t i = 0; i < defs.size(); ++i) {
            // emplace keeps the first entry under a name, so on a duplicate the earlier category
            // wins. Each id is the index into defs.
            byName.emplace(defs[i].name, static_cast<std::uint32_t>(i));
        }
    }
};

const Table& table()
{
    // Built once, on first use; C++ makes the initialization of a function-local static
    // thread-safe.
    static const Table t;
    return t;
}

} // namespace

char paramKind(const FunctionDef& def, std::size_t i)
{
    const std::string_view p = def.params;
    const std::size_t bar = p.find('|');
    if (bar == std::string_view::npos) {
        // Without a "|", the last letter repeats, and an empty string makes every argument 'v'.
        return p.empty() ? 'v' : p[std::min(i, p.size() - 1)];
    }
    if (i < bar) {
        return p[i];
    }
    const std::size_t group = p.size() - bar - 1;
    // For example, with "r|rv", bar is 1 and the group is 2. Argument 1 gives p[2] 'r', argument 2
    // gives p[3] 'v', and argument 3 gives p[2] 'r' again.
    return group == 0 ? 'v' : p[bar + 1 + (i - bar) % group];
}

const FunctionDef* findFunction(std::string_view upperName, std::uint32_t* id)
{
    const Table& t = table();
    // The map is keyed by std::string, so the view is copied for the lookup.
    const auto it = t.byName.find(std::string(upperName));
    if (it == t.byName.end()) {
        return nullptr;
    }
    if (id != nullptr) {
        *id = it->second;
    }
    return &t.defs[it->second];
}

const FunctionDef& functionById(std::uint32_t id)
{
    return table().defs[id];
}

std::vector<const FunctionDef*> allFunctions()
{
    std::vector<const FunctionDef*> out;
    for (const FunctionDef& d : table().defs) {
        out.push_back(&d);
    }
    // Sorted by plain byte comparison of the names.
    std::sort(out.begin(), out.end(), [](const FunctionDef* a, const FunctionDef* b) {
        return std::string(a->name) < b->name;
    });
    return out;
}

} // namespace sheets::calc
