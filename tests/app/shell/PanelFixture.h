/*
 * Replaces the file chooser with one that answers at once, so that code asking for files can be
 * tested without a dialog. A test sets the answers first, runs the action, then looks at the
 * recorded requests.
 */
#pragma once

#include "AlertFixture.h"

#include "app/shell/FileChooser.h"

// A chooser that records every question and gives the answers the test set.
class RecordingChooser final : public FileChooser {
public:
    std::vector<OpenRequest> opens;
    std::vector<SaveRequest> saves;
    // Until a test sets them, open answers with no files and save with none.
    std::vector<FileUrl> openAnswer;
    std::optional<FileUrl> saveAnswer;

    std::vector<FileUrl> open(const OpenRequest& request) override {
        opens.push_back(request);
        return openAnswer;
    }
    std::optional<FileUrl> save(const SaveRequest& request) override {
        saves.push_back(request);
        return saveAnswer;
    }
};

// The recording chooser installed for the test's life.
struct PanelFixture : AlertFixture {
    std::shared_ptr<RecordingChooser> chooser = std::make_shared<RecordingChooser>();
    PanelFixture() { FileChooser::install(chooser); }
    // Uninstalls the chooser, so that later tests do not get this one's answers.
    ~PanelFixture() override { FileChooser::install(nullptr); }

    // A started document of real audio files, analysed.
    SetDocument* openAudio(const std::string& name, const std::vector<std::string>& files) {
        SetFile set;
        for (const std::string& file : files) set.entries.push_back(entry(kicks(124, file)));
        documents.push_back(std::make_unique<SetDocument>(writeSet(set, name + ".rvm"), setup()));
        documents.back()->start();
        // A failure here is reported but the document is still returned. It stays owned by
        // documents, so callers must not delete it.
        EXPECT_TRUE(settle(*documents.back()));
        return documents.back().get();
    }

    static std::vector<std::string> paths(const std::vector<Track>& tracks) {
        std::vector<std::string> all;
        for (const Track& track : tracks) all.push_back(track.entry.file.path());
        return all;
    }
};
