#pragma once

#include <QString>

// Carries the user's settings over from the application id an earlier build stored them
// under. Runs at every launch before anything reads the user defaults; after the first copy
// the current store holds keys, so it copies at most once. Never fails visibly.
namespace SettingsMigration {

// The application id of the earlier build.
inline constexpr const char* olderApplicationId = "com.ravelmint.Ravelmint";

// `run(Identity::applicationId, olderApplicationId)`.
void run();

// When `currentId` is not `olderId`, the current settings file holds no key (missing or an
// empty JSON object) and the older one holds at least one, copies the older file whole over
// the current one (a temporary file renamed into place), only while the current one is still
// the file read (or still missing). A current file that cannot be read as settings (empty,
// not JSON, not a file) is left alone, as is everything when a read or write fails.
void run(const QString& currentId, const QString& olderId);

}  // namespace SettingsMigration
