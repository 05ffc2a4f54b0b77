/*
 * Turns a signal into JSON text and back. Writing picks the SignalWriter overload by the
 * alternative the variant holds, while reading picks the alternative by the name's position in
 * signalNames. The order of that array, the case numbers in from_json and the names written by
 * SignalWriter therefore have to change together.
 */
#include "remote/RemoteSignal.h"

#include "feed/BodyJson.h"

#include <array>

namespace {

using Sig = RemoteSignal;

// In the order of the variant's alternatives.
constexpr std::array<std::string_view, 3> signalNames = {"description", "candidate", "restart"};

struct SignalWriter {
    Json operator()(const Sig::Description& s) const {
        Json payload = Json::object();
        payload["type"] = s.type;
        payload["sdp"] = s.sdp;
        return JsonCoding::caseObject("description", std::move(payload));
    }
    Json operator()(const Sig::Candidate& s) const {
        Json payload = Json::object();
        payload["candidate"] = s.candidate;
        payload["mid"] = s.mid;
        return JsonCoding::caseObject("candidate", std::move(payload));
    }
    Json operator()(const Sig::Restart&) const { return JsonCoding::caseObject("restart"); }
};

}  // namespace

RemoteSignal RemoteSignal::decode(std::string_view bytes) { return JsonCoding::parse(bytes).get<RemoteSignal>(); }

std::string RemoteSignal::encode() const { return JsonCoding::write(Json(*this)); }

void to_json(Json& json, const RemoteSignal& signal) { json = std::visit(SignalWriter{}, signal.value); }

void from_json(const Json& json, RemoteSignal& signal) {
    // For {"candidate":{…}} the index is 1 and p is the inner object with the two texts.
    const auto [index, p] = BodyJson::readCase(json, signalNames);
    using JsonCoding::required;
    switch (index) {
    case 0: signal.value = Sig::Description{required<std::string>(p, "type"), required<std::string>(p, "sdp")}; return;
    case 1: signal.value = Sig::Candidate{required<std::string>(p, "candidate"), required<std::string>(p, "mid")}; return;
    // Restart, index 2, lands here without its payload being read.
    default: signal.value = Sig::Restart{}; return;
    }
}
