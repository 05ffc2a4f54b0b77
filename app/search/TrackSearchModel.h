#pragma once

#include "set/TrackSearch.h"
#include "tags/TrackTags.h"

#include <QObject>

#include <cstdint>
#include <string>
#include <vector>

class SetLibraryModel;

// The state behind the search across all sets: whether it is shown, the query, the index of
// every song of every set file (read afresh in the background each time the search opens) and
// the items matching the query. Lives on the main thread; one instance, `shared()`, for the
// application.
//
// The index is built from the files on disk, so opening first writes the open documents that
// have unsaved changes. Only the newest index run publishes: a run that finishes after a newer
// one was started is dropped, so a stale index never replaces a fresher one and `isIndexing`
// stays true until the newest run is in.
class TrackSearchModel final : public QObject {
    Q_OBJECT
public:
    explicit TrackSearchModel(SetLibraryModel& library, QObject* parent = nullptr);
    ~TrackSearchModel() override;

    // The application's model over `SetLibraryModel::shared()`, made at first use.
    static TrackSearchModel& shared();

    // Opens the search: saves the open documents' unsaved changes and starts an index run.
    // Does nothing while the search is open.
    void present();

    bool isPresented() const { return isPresented_; }
    void setPresented(bool presented);
    const std::string& query() const { return query_; }
    // Every assignment filters again, even of an equal query.
    void setQuery(std::string query);
    const std::vector<TrackSearch::Item>& items() const { return items_; }
    // Every assignment filters again.
    void setItems(std::vector<TrackSearch::Item> items);
    const std::vector<TrackSearch::Item>& results() const { return results_; }
    bool isIndexing() const { return isIndexing_; }

    // Adds the item's file at the end of `set` and records the set in the item (once).
    void add(const TrackSearch::Item& item, const FileUrl& set);
    // Previews the item alone on the loaded set's monitor, or pauses a preview of it that plays.
    void togglePreview(const TrackSearch::Item& item);
    // Whether the loaded set's monitor is playing a preview of the item's file.
    bool isPreviewing(const TrackSearch::Item& item) const;

    // What the index knows of one audio file: its tags, with key, energy and tempo filled from
    // the cached analysis where the tags lack them. Any thread.
    static TrackTags knownTags(const FileUrl& file);
    // One index run over `sets` with that lookup, the analysis cache opened once for the run.
    // Any thread.
    static std::vector<TrackSearch::Item> index(const std::vector<FileUrl>& sets);

signals:
    void isPresentedChanged();
    void queryChanged();
    void itemsChanged();
    void resultsChanged();
    void isIndexingChanged();

private:
    void filter();
    void startIndexRun(std::vector<FileUrl> sets);

    SetLibraryModel& library_;
    bool isPresented_ = false;
    std::string query_;
    std::vector<TrackSearch::Item> items_;
    std::vector<TrackSearch::Item> results_;
    bool isIndexing_ = false;
    // Counts index runs; a finishing run publishes only when it is still the newest.
    std::uint64_t runGeneration_ = 0;
};
