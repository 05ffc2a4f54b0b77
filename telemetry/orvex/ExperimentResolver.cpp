/*
 * Keeps each subject's assignments in a hash map and the order of insertion in a separate queue.
 * recordAssignment() adds to both and evicts from the front of the queue when the map is full;
 * expose() reports an assignment once; applySnapshot() prunes outdated assignments and rebuilds
 * the queue. A queue entry counts only while its number matches the one stored with the subject,
 * and entries before orderHead_ are already consumed.
 */
#include "orvex/ExperimentResolver.h"

#include "orvex/Hash.h"

namespace Orvex {

ExperimentResolver::ExperimentResolver(std::string privacySalt, std::int64_t stateMaxSubjects, ExposureHandler onExposure)
    : privacySalt(std::move(privacySalt)), stateMaxSubjects(stateMaxSubjects), onExposure_(std::move(onExposure)) {}

std::shared_ptr<ExperimentAssignment> ExperimentResolver::recordAssignment(const std::string& subjectId,
                                                                           const ExperimentDefinition& experiment,
                                                                           const std::string& variant) {
    const std::string key = Hash::subjectHash(privacySalt, subjectId);
    auto found = stateBySubject_.find(key);
    if (found == stateBySubject_.end()) {
        // Makes room before inserting. The break ends the loop when nothing is left to evict, so
        // with a limit of 0 the new subject is still stored.
        while (static_cast<std::int64_t>(stateBySubject_.size()) >= stateMaxSubjects)
            if (!evictOldest()) break;
        found = stateBySubject_.emplace(key, SubjectState{nextOrder_, {}}).first;
        // The same number goes into the map and the queue; that pair is what marks the queue entry
        // as live.
        order_.emplace_back(key, nextOrder_);
        ++nextOrder_;
    }
    auto& assignments = found->second.assignments;
    // The first variant wins: a different one passed later is ignored until the assignment is
    // removed. Finding a subject does not renew its place in the queue.
    if (auto existing = assignments.find(experiment.id); existing != assignments.end()) return existing->second;
    auto assignment = std::make_shared<ExperimentAssignment>(
        ExperimentAssignment{experiment.id, variant, experiment.goalMetric, experiment.fingerprint(), false});
    assignments.emplace(experiment.id, assignment);
    return assignment;
}

bool ExperimentResolver::evictOldest() {
    bool evicted = false;
    while (orderHead_ < order_.size()) {
        const auto& [subject, number] = order_[orderHead_++];
        auto it = stateBySubject_.find(subject);
        // Entries whose subject is gone, or was stored again under a newer number, are skipped
        // without evicting anything.
        if (it != stateBySubject_.end() && it->second.order == number) {
            stateBySubject_.erase(it);
            evicted = true;
            break;
        }
    }
    // Compact lazily so that eviction does not shift the queue on every call.
    if (orderHead_ > 1024 && order_.size() < 2 * orderHead_) {
        // Reached only when more than half the queue is consumed, so fewer entries are shifted
        // than were passed over. With 1025 consumed out of 2049, the other 1024 move to the front.
        order_.erase(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(orderHead_));
        orderHead_ = 0;
    }
    return evicted;
}

void ExperimentResolver::expose(ExperimentAssignment& assignment, const std::string& subjectId) {
    if (assignment.exposed) return;
    // Set before the handler runs, so a nested call for the same assignment does not report again.
    // It is set even when there is no handler.
    assignment.exposed = true;
    if (onExposure_) {
        onExposure_(JSONValue::Object{{"experiment", assignment.experiment},
                                      {"variant", assignment.variant},
                                      {"subject", Hash::subjectHash(privacySalt, subjectId)}});
    }
}

std::vector<std::shared_ptr<ExperimentAssignment>> ExperimentResolver::assignments(const std::string& subjectId) const {
    std::vector<std::shared_ptr<ExperimentAssignment>> out;
    auto it = stateBySubject_.find(Hash::subjectHash(privacySalt, subjectId));
    if (it == stateBySubject_.end()) return out;
    for (const auto& entry : it->second.assignments) out.push_back(entry.second);
    return out;
}

void ExperimentResolver::applySnapshot(const std::vector<ExperimentDefinition>& definitions) {
    std::unordered_map<std::string, std::string> fingerprints;
    // Disabled experiments get no entry, so their assignments fall to the same test as those of
    // removed ones.
    for (const auto& d : definitions)
        if (d.enabled) fingerprints[d.id] = d.fingerprint();
    for (auto it = stateBySubject_.begin(); it != stateBySubject_.end();) {
        auto& assignments = it->second.assignments;
        for (auto a = assignments.begin(); a != assignments.end();) {
            auto f = fingerprints.find(a->first);
            // erase() returns the next position, so the iterator advances only when the assignment
            // is kept.
            if (f == fingerprints.end() || f->second != a->second->fingerprint) a = assignments.erase(a);
            else ++a;
        }
        if (assignments.empty()) it = stateBySubject_.erase(it);
        else ++it;
    }
    // Rebuilds the queue from the live entries in their old order, so the pruned subjects leave no
    // entries behind and eviction still starts with the oldest.
    std::vector<std::pair<std::string, std::int64_t>> live;
    for (std::size_t i = orderHead_; i < order_.size(); ++i) {
        auto it = stateBySubject_.find(order_[i].first);
        if (it != stateBySubject_.end() && it->second.order == order_[i].second) live.push_back(order_[i]);
    }
    order_ = std::move(live);
    orderHead_ = 0;
}

}  // namespace Orvex
