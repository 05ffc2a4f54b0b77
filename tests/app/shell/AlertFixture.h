#pragma once

#include "ShellFixture.h"

#include "app/document/ExportPanel.h"
#include "app/shell/LibraryPendingAdd.h"
#include "app/shell/WindowAlerts.h"

#include <QMessageBox>
#include <QPushButton>

// The set library's duplicates question, held and answered in memory.
class FakeLibrary final : public LibraryPendingAdd {
public:
    std::optional<PendingImport> pending;
    std::vector<bool> resolved;  // skippingDuplicates of each answer
    int drops = 0;

    std::optional<PendingImport> pendingAdd() const override { return pending; }
    void resolveAdd(bool skippingDuplicates) override {
        if (!pending) return;
        pending.reset();
        resolved.push_back(skippingDuplicates);
        emit pendingAddChanged();
    }
    void dropPendingAdd() override {
        pending.reset();
        ++drops;
        emit pendingAddChanged();
    }
    void hold(PendingImport import) {
        pending = std::move(import);
        emit pendingAddChanged();
    }
};

// An export panel that answers every question with `answer`.
class FixedExportPanel final : public ExportPanel {
public:
    std::optional<FileUrl> answer;
    std::optional<FileUrl> choose(SetExporter::Format) override { return answer; }
    std::optional<FileUrl> choosePlaylist() override { return answer; }
};

struct AlertFixture : ShellFixture {
    FakeLibrary library;

    // An import of tracks named by `titles` (empty: untitled, named by its file "file<n>"),
    // the first `duplicates` of them already in the set.
    static PendingImport importOf(const std::vector<std::string>& titles, std::size_t duplicates,
                                  std::optional<std::int64_t> index = std::nullopt, std::size_t repeats = 0) {
        PendingImport pending;
        for (std::size_t n = 0; n < titles.size(); ++n) {
            Track track = Track::reading(entry(FileUrl::fromPath("/music/file" + std::to_string(n) + ".mp3")));
            if (!titles[n].empty()) track.tags.title = titles[n];
            if (n < duplicates) pending.duplicates.insert(track.id());
            if (n < repeats) pending.repeats.insert(track.id());
            pending.tracks.push_back(std::move(track));
        }
        pending.index = index;
        return pending;
    }

    // Three new tracks, one of them a duplicate.
    static PendingImport oneOfThree() { return importOf({"Dup", "New A", "New B"}, 1); }

    QMessageBox* alert() const { return window->alerts().alert(); }
    QString alertTitle() const { return alert() != nullptr ? alert()->text() : QString(); }

    QPushButton* button(const QString& text) const {
        if (alert() == nullptr) return nullptr;
        for (QAbstractButton* candidate : alert()->buttons())
            if (candidate->text() == text) return qobject_cast<QPushButton*>(candidate);
        return nullptr;
    }

    // Answers the alert up now with a key (Return, Escape) or a click on a button.
    void answerWith(Qt::Key key) const {
        ASSERT_NE(alert(), nullptr);
        QTest::keyClick(alert(), key);
    }
    void answerWith(const QString& text) const {
        ASSERT_NE(button(text), nullptr) << text.toStdString();
        button(text)->click();
    }
};
