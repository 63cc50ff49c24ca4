// The held workbook's bookkeeping: programs shared by key, names by scope, sheets by name.
#include "sheets/calc/Model.h"

#include "sheets/calc/Coerce.h"

namespace sheets::calc {

std::uint32_t Model::intern(Program program)
{
    std::string key = program.key();
    // Programs with equal keys are the same formula read relative to its cell, so the number
    // already given is returned and the new copy is dropped.
    const auto it = byKey_.find(key);
    if (it != byKey_.end()) {
        return it->second;
    }
    // This is a rough size that bytes() reports, and it is counted only for programs not yet held,
    // so a formula copied down a column adds to it once.
    programBytes_ += key.size() * 2 + program.nodes.size() * sizeof(Node) + 64;
    programs_.push_back(std::move(program));
    // The number is the size after the push, so numbers start at 1, which leaves 0 free to mean no
    // program, as findName returns.
    const auto number = static_cast<std::uint32_t>(programs_.size());
    byKey_.emplace(std::move(key), number);
    return number;
}

void Model::addName(const std::string& upperName, std::int32_t scope, std::uint32_t program)
{
    names_[{upperName, scope}] = program;
}

std::uint32_t Model::findName(const std::string& upperName, std::uint32_t sheet) const
{
    auto it = names_.find({upperName, static_cast<std::int32_t>(sheet)});
    if (it != names_.end()) {
        return it->second;
    }
    // With no name at the sheet's own scope, this falls back to the workbook scope -1. It returns
    // 0 when neither holds the name.
    it = names_.find({upperName, -1});
    return it != names_.end() ? it->second : 0;
}

std::int32_t Model::sheetIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < sheetNames.size(); ++i) {
        if (textEqualNoCase(sheetNames[i], name)) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

const TableDef* Model::findTable(std::string_view name) const
{
    for (const TableDef& t : tables) {
        if (textEqualNoCase(t.name, name)) {
            return &t;
        }
    }
    return nullptr;
}

// This is the programs' estimate plus each sheet's own count. The index caches, tracked separately
// in indexBytes_, are not included.
std::uint64_t Model::bytes() const
{
    std::uint64_t total = programBytes_;
    for (const SheetStore& s : sheets) {
        total += s.bytes();
    }
    return total;
}

} // namespace sheets::calc
