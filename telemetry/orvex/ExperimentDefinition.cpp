/*
 * Builds experiment and variant definitions from wire objects and condenses a definition into a
 * fingerprint. Reading goes through memberAs(), which treats a missing member and one of the wrong
 * type alike, so the field's default stands. The fingerprint is taken from the parsed fields, so
 * wire members that are not read here do not affect it.
 */
#include "orvex/ExperimentDefinition.h"

#include "orvex/Hash.h"
#include "orvex/JSON.h"

namespace Orvex {

namespace {

// Returns a pointer into the object, valid only while that member exists, or null. Callers copy
// the value at once.
template <typename T>
const T* memberAs(const JSONValue::Object& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return nullptr;
    return std::get_if<T>(&it->second.storage);
}

}  // namespace

VariantDefinition VariantDefinition::fromWire(const JSONValue::Object& wire) {
    VariantDefinition v;
    if (const auto* key = memberAs<std::string>(wire, "key")) v.key = *key;
    if (const auto* weight = memberAs<double>(wire, "weight")) v.weight = *weight;
    if (const auto* values = memberAs<JSONValue::Object>(wire, "values")) v.values = *values;
    return v;
}

ExperimentDefinition ExperimentDefinition::fromWire(const JSONValue::Object& wire) {
    ExperimentDefinition d;
    if (const auto* id = memberAs<std::string>(wire, "id")) d.id = *id;
    if (const auto* enabled = memberAs<bool>(wire, "enabled")) d.enabled = *enabled;
    if (const auto* allocation = memberAs<double>(wire, "allocation")) d.allocation = *allocation;
    if (const auto* salt = memberAs<std::string>(wire, "salt")) d.salt = *salt;
    if (const auto* goal = memberAs<std::string>(wire, "goalMetric")) d.goalMetric = *goal;
    if (const auto* primary = memberAs<std::string>(wire, "primaryMetric")) d.primaryMetric = *primary;
    if (const auto* variants = memberAs<JSONValue::Array>(wire, "variants")) {
        // Variants keep their wire order, which matters later: assignment lays them out in that
        // order, and the fingerprint covers it.
        for (const auto& element : *variants)
            if (const auto* object = element.asObject()) d.variants.push_back(VariantDefinition::fromWire(*object));
    }
    return d;
}

// Encodes the fields as JSON and hashes the text under a fixed label. ExperimentResolver compares
// the result to decide whether an assignment survives a new snapshot, so a field added to the
// definition must be added here too, or a change to it would leave old assignments in place. An
// absent goalMetric is encoded differently from an empty one.
std::string ExperimentDefinition::fingerprint() const {
    JSONValue::Array variantWire;
    for (const auto& v : variants)
        variantWire.emplace_back(JSONValue::Object{{"key", v.key}, {"values", v.values}, {"weight", v.weight}});
    const JSONValue content = JSONValue::Object{
        {"allocation", allocation},
        {"enabled", enabled},
        {"goalMetric", goalMetric ? JSONValue(*goalMetric) : JSONValue()},
        {"id", id},
        {"primaryMetric", primaryMetric ? JSONValue(*primaryMetric) : JSONValue()},
        {"salt", salt},
        {"variants", std::move(variantWire)},
    };
    return Hash::subjectHash("orvex.experiment.snapshot", JSON::encode(content));
}

}  // namespace Orvex
