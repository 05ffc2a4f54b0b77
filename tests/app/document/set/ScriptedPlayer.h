/*
 * Stands in for a real player in document tests: the state queries return whatever the test last
 * put in the public fields, and sent commands are only recorded, so sending one never changes that
 * state.
 */
#pragma once

#include "app/document/DocumentPlayer.h"

#include <algorithm>
#include <optional>
#include <vector>

// A player whose state the test sets and which records every command.
class ScriptedPlayer final : public DocumentPlayer {
public:
    std::vector<PlayerCommand> commands;
    double bar = 0;
    bool playing = false;
    bool sounding = false;
    bool holding = false;
    std::optional<double> pending;

    void send(const PlayerCommand& command) override { commands.push_back(command); }
    void setShow(const std::optional<ShowTimeline>&) override {}
    bool isPlaying() const override { return playing; }
    bool isSounding() const override { return sounding; }
    bool isHolding() const override { return holding; }
    std::optional<double> pendingMove() const override { return pending; }
    double currentBar() override { return bar; }

    // Counts the recorded commands whose variant holds `Command`, which has to be one of the
    // alternatives of PlayerCommand's `value`.
    template <class Command>
    int count() const {
        return int(std::count_if(commands.begin(), commands.end(),
                                 [](const PlayerCommand& command) { return std::holds_alternative<Command>(command.value); }));
    }
};
