/*
 * Lists the fits and leaves their text and JSON conversion to `TextCase`, which the terrain
 * settings also call directly to read a fit.
 */
#include "visuals-core/ScreenFit.h"

#include "config/TextCase.h"

const std::array<ScreenFit, 3> ScreenFit::allCases = {fit, fill, stretch};

std::optional<ScreenFit> ScreenFit::fromRawValue(std::string_view rawValue) { return TextCase::named<ScreenFit>(rawValue); }

void to_json(Json& json, const ScreenFit& fit) { TextCase::write(json, fit); }

void from_json(const Json& json, ScreenFit& fit) { TextCase::read(json, fit); }
