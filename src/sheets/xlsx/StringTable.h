#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sheets::xlsx {

// Every shared string back to back in one block, so that a table of a million strings costs
// a million offsets and its characters, not a million allocations.
class StringTable {
public:
    void reserve(std::size_t count, std::size_t bytes)
    {
        ends_.reserve(count);
        data_.reserve(bytes);
    }
    std::string& data() { return data_; }
    void close() { ends_.push_back(data_.size()); } // ends the string appended to data()
    std::size_t size() const { return ends_.size(); }
    std::string_view at(std::size_t i) const
    {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return {data_.data() + begin, ends_[i] - begin};
    }

private:
    std::string data_;
    std::vector<std::size_t> ends_;
};

} // namespace sheets::xlsx
