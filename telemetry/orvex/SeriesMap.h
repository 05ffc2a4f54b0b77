#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Orvex {

// The series of one kind inside a registry: by metric name, then by dimension key, and all of
// them in creation order. Series are never removed.
template <typename Series>
struct SeriesMap {
    std::unordered_map<std::string, std::unordered_map<std::string, std::shared_ptr<Series>>> byName;
    std::vector<std::shared_ptr<Series>> all;

    void insert(const std::string& name, const std::string& dimKey, std::shared_ptr<Series> series) {
        byName[name][dimKey] = series;
        all.push_back(std::move(series));
    }

    std::shared_ptr<Series> find(const std::string& name, const std::string& dimKey) const {
        auto outer = byName.find(name);
        if (outer == byName.end()) return nullptr;
        auto inner = outer->second.find(dimKey);
        return inner == outer->second.end() ? nullptr : inner->second;
    }

    std::size_t countUnder(const std::string& name) const {
        auto outer = byName.find(name);
        return outer == byName.end() ? 0 : outer->second.size();
    }
};

}  // namespace Orvex
