/*
 * Checks how subjects get experiment variants, how those assignments are kept, and when a
 * configuration snapshot is accepted. The assignment tests recompute the hash bucket on their own
 * and compare it with the variant chosen. The resolver tests then follow one path: record an
 * assignment, expose it, evict the subject or apply a snapshot, and look at what remains.
 * Definitions come from one small builder, so a test alters a copy of a valid experiment and any
 * difference in outcome comes from that change.
 */
#include "TestSupport.h"

#include "orvex/ConfigStore.h"
#include "orvex/ExperimentResolver.h"
#include "orvex/Experiments.h"
#include "orvex/Hash.h"
#include "orvex/JSON.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Orvex;

namespace {

// Variants are keyed from 1 but their "color" values count from 0, so the first is v1 with color
// c0. The salt "s" and the non-empty goal are fixed here; bucket checks must pass the same salt.
ExperimentDefinition experiment(const std::string& id, std::vector<double> weights, double allocation = 1) {
    ExperimentDefinition d;
    d.id = id;
    d.enabled = true;
    d.allocation = allocation;
    d.salt = "s";
    d.goalMetric = "goal";
    for (std::size_t i = 0; i < weights.size(); ++i)
        d.variants.push_back({"v" + std::to_string(i + 1), weights[i], {{"color", JSONValue("c" + std::to_string(i))}}});
    return d;
}

// Recomputes the bucket independently of the code under test. Dividing a 32-bit hash by 2^32 gives
// a value from 0 up to but not including 1, so a threshold of 1 admits all subjects and a
// threshold of 0 admits none.
double bucketOf(const std::string& id, const std::string& subject, const std::string& salt) {
    return Hash::fnv1a32(id + ":" + subject + ":" + salt) / 4294967296.0;
}

}  // namespace

TEST(Experiments, AssignmentFollowsTheHashAndWeights) {
    const auto d = experiment("X", {1, 3});
    int first = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string subject = "user" + std::to_string(i);
        const auto variant = Experiments::assignVariant(d, subject);
        ASSERT_TRUE(variant);
        // Weights 1 and 3 sum to 4, so v1 owns the buckets below 1/4 and v2 the rest. A bucket of
        // 0.25 exactly belongs to v2.
        const bool low = bucketOf("X", subject, "s") < 0.25;
        EXPECT_EQ(variant->key, low ? "v1" : "v2") << subject;
        first += low;
        EXPECT_EQ(Experiments::assignVariant(d, subject), variant);  // deterministic
    }
    // A quarter of 400 subjects is 100. The wide margin only catches a badly skewed hash; the
    // exact split is already checked per subject above.
    EXPECT_GT(first, 50);
    EXPECT_LT(first, 150);

    auto none = experiment("X", {1}, 0);
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(Experiments::assignVariant(none, std::to_string(i)));
    // Half allocated: subjects above h = 0.5 are outside.
    auto half = experiment("X", {1}, 0.5);
    for (int i = 0; i < 50; ++i) {
        const std::string subject = std::to_string(i);
        EXPECT_EQ(Experiments::assignVariant(half, subject).has_value(), bucketOf("X", subject, "s") < 0.5);
    }
}

TEST(Experiments, VariantErrorsAndDisabledDefinitions) {
    EXPECT_EQ(errorOf([] { Experiments::assignVariant(experiment("X", {0, 0}), "u"); }),
              "experiment X variant weights must sum to > 0");
    // The weights -1 and 5 sum to 4, which is positive, so this passes only if weights are checked
    // one by one and not just by their total.
    EXPECT_EQ(errorOf([] { Experiments::assignVariant(experiment("X", {-1, 5}), "u"); }),
              "experiment X has invalid variant weight");
    EXPECT_EQ(errorOf([] { Experiments::assignVariant(experiment("X", {std::numeric_limits<double>::infinity()}), "u"); }),
              "experiment X has invalid variant weight");
    EXPECT_EQ(errorOf([] { Experiments::assignVariant(experiment("X", {}), "u"); }), "experiment X has no variants");
    // This definition has no variants, which is an error when enabled. Disabled, it must yield no
    // variant and no error, so the enabled flag has to be looked at before the variants.
    auto disabled = experiment("X", {});
    disabled.enabled = false;
    EXPECT_EQ(errorOf([&] { EXPECT_FALSE(Experiments::assignVariant(disabled, "u")); }), "<no error>");
}

TEST(Experiments, WireReadingNeverFails) {
    const auto wire = JSON::parse(
        R"({"id":"e","enabled":true,"allocation":0.5,"salt":7,"goalMetric":"g","extra":1,)"
        R"("variants":[{"key":"a","weight":2,"values":{"k":1}},5,{"weight":"x"}]})");
    const auto d = ExperimentDefinition::fromWire(*wire->asObject());
    EXPECT_EQ(d.id, "e");
    EXPECT_TRUE(d.enabled);
    EXPECT_EQ(d.allocation, 0.5);
    // The wire holds the number 7 here. A field of the wrong type reads as its default instead of
    // failing or being converted to text.
    EXPECT_EQ(d.salt, "");
    EXPECT_EQ(d.goalMetric, "g");
    EXPECT_FALSE(d.primaryMetric);
    // Three entries go in and two come out: the bare 5 is not an object and is skipped, while the
    // object with a bad weight stays as a default variant.
    ASSERT_EQ(d.variants.size(), 2u);
    EXPECT_EQ(d.variants[0], (VariantDefinition{"a", 2, {{"k", JSONValue(1)}}}));
    EXPECT_EQ(d.variants[1], VariantDefinition{});
    EXPECT_EQ(ExperimentDefinition::fromWire({}), ExperimentDefinition{});
}

TEST(Experiments, FingerprintCoversEveryField) {
    const auto base = experiment("X", {1, 3});
    const std::string print = base.fingerprint();
    EXPECT_EQ(print.size(), 16u);
    EXPECT_EQ(experiment("X", {1, 3}).fingerprint(), print);
    // Three copies each differ from the base in one place: a weight and a value nested inside a
    // variant, and a metric that the base leaves unset. The resolver depends on such edits
    // changing the fingerprint.
    auto weight = base;
    weight.variants[1].weight = 4;
    auto value = base;
    value.variants[0].values["color"] = JSONValue("other");
    auto primary = base;
    primary.primaryMetric = "p";
    for (const auto& changed : {weight, value, primary}) EXPECT_NE(changed.fingerprint(), print);
}

TEST(Experiments, IndexListsEachExperimentOncePerKeyInOrder) {
    auto a = experiment("A", {1, 1});  // both variants set "color"
    auto b = experiment("B", {1});
    b.variants[0].values["size"] = JSONValue(2);
    auto off = experiment("C", {1});
    off.enabled = false;
    // The disabled C contributes nothing although it sets "color", and D has no variants and so no
    // keys. That leaves two keys, with A listed once under "color" despite its two variants.
    const auto index = Experiments::indexByKey({a, b, off, experiment("D", {})});
    ASSERT_EQ(index.size(), 2u);
    ASSERT_EQ(index.at("color").size(), 2u);
    EXPECT_EQ(index.at("color")[0].id, "A");
    EXPECT_EQ(index.at("color")[1].id, "B");
    EXPECT_EQ(index.at("size").size(), 1u);
}

TEST(ExperimentResolver, OneAssignmentAndOneExposurePerSubject) {
    std::vector<JSONValue::Object> exposures;
    ExperimentResolver resolver("salt", 2, [&](const JSONValue::Object& e) { exposures.push_back(e); });
    const auto d = experiment("X", {1});
    auto first = resolver.recordAssignment("alice", d, "v1");
    resolver.expose(*first, "alice");
    // The variant passed for a known subject and experiment is discarded; the stored assignment
    // comes back, still v1 and already marked as exposed.
    auto again = resolver.recordAssignment("alice", d, "ignored");
    EXPECT_EQ(first, again);
    EXPECT_EQ(again->variant, "v1");
    resolver.expose(*again, "alice");
    ASSERT_EQ(exposures.size(), 1u);
    // The exposure carries the salted hash of the subject, not the raw "alice".
    EXPECT_EQ(exposures[0], (JSONValue::Object{{"experiment", JSONValue("X")},
                                               {"variant", JSONValue("v1")},
                                               {"subject", JSONValue(Hash::subjectHash("salt", "alice"))}}));
    EXPECT_EQ(first->goalMetric, "goal");
    EXPECT_EQ(first->fingerprint, d.fingerprint());

    // A third subject evicts the first inserted; the first is then assigned and exposed anew.
    resolver.recordAssignment("bob", d, "v1");
    resolver.recordAssignment("carol", d, "v1");
    EXPECT_EQ(resolver.subjectCount(), 2u);
    EXPECT_TRUE(resolver.assignments("alice").empty());
    EXPECT_EQ(resolver.assignments("bob").size(), 1u);
    auto renewed = resolver.recordAssignment("alice", d, "v1");
    EXPECT_NE(renewed, first);
    resolver.expose(*renewed, "alice");
    EXPECT_EQ(exposures.size(), 2u);
    EXPECT_TRUE(resolver.assignments("bob").empty());  // evicted in turn
}

TEST(ExperimentResolver, SnapshotsDropChangedExperimentsOnly) {
    ExperimentResolver resolver("salt", 100, nullptr);
    auto x = experiment("X", {1, 3});
    auto y = experiment("Y", {1});
    resolver.recordAssignment("u", x, "v1");
    resolver.recordAssignment("u", y, "v1");
    resolver.recordAssignment("w", x, "v2");
    auto changed = x;
    changed.variants[0].weight = 2;
    // The new weight gives X another fingerprint, so both X assignments go. Subject "u" keeps Y,
    // while "w" has nothing left and stops counting as a subject.
    resolver.applySnapshot({changed, y});
    ASSERT_EQ(resolver.assignments("u").size(), 1u);
    EXPECT_EQ(resolver.assignments("u")[0]->experiment, "Y");
    EXPECT_TRUE(resolver.assignments("w").empty());
    EXPECT_EQ(resolver.subjectCount(), 1u);
    auto disabled = y;
    disabled.enabled = false;
    resolver.applySnapshot({disabled});
    EXPECT_EQ(resolver.subjectCount(), 0u);
}

TEST(ExperimentResolver, EvictionStaysBoundedOverManySubjects) {
    ExperimentResolver resolver("salt", 3, nullptr);
    const auto d = experiment("X", {1});
    for (int i = 0; i < 5000; ++i) resolver.recordAssignment("s" + std::to_string(i), d, "v1");
    EXPECT_EQ(resolver.subjectCount(), 3u);
    for (int i = 4997; i < 5000; ++i) EXPECT_EQ(resolver.assignments("s" + std::to_string(i)).size(), 1u);
    // An unchanged experiment survives the snapshot, and so does the eviction order: s4997 is
    // still the oldest and makes room for "new".
    resolver.applySnapshot({d});
    resolver.recordAssignment("new", d, "v1");
    EXPECT_TRUE(resolver.assignments("s4997").empty());
    EXPECT_EQ(resolver.subjectCount(), 3u);
}

TEST(ConfigStore, SnapshotNeedsAGoalMetricForEveryExperiment) {
    ConfigStore store;
    store.applySnapshot(3, {{"color", JSONValue("base")}}, {experiment("X", {1})});
    EXPECT_EQ(store.version, 3);
    EXPECT_EQ(store.experimentsByKey.at("color").size(), 1u);
    // Disabling Y does not excuse the missing goal, and the valid X ahead of it does not let part
    // of the snapshot through.
    auto noGoal = experiment("Y", {1});
    noGoal.enabled = false;
    noGoal.goalMetric = "";
    EXPECT_EQ(errorOf([&] { store.applySnapshot(4, {}, {experiment("X", {1}), noGoal}); }),
              "experiment Y requires a non-empty goalMetric");
    // The rejected snapshot carried version 4 and no values, so version 3 and one value show that
    // the earlier state was left untouched.
    EXPECT_EQ(store.version, 3);
    EXPECT_EQ(store.values.size(), 1u);
}
