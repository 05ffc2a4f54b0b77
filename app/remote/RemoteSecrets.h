#pragma once

#include "app/remote/SecretStore.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The remote control's two secrets as the secret store gives them: the link token the phone's
// link is made of and the account key the web service knows this user by. Both go into request
// headers as they are, so a stored one that does not fit a header (`ServiceRequest::fitsHeader`)
// counts as none. A token is made only when the store answers that it holds none, and it is
// used only once the store has kept it: a link that would change at the next start is never
// handed out. Blocking (the store's operations): the remote control's worker thread.
struct RemoteSecrets {
    using Answer = SecretStore::Answer;

    // The names the secret store keeps them under.
    static constexpr const char* tokenName = "remoteToken";
    static constexpr const char* keyName = "accountKey";

    // Which of the two an answer or a failure is about.
    enum class Secret { link, accountKey };

    // Locked, noAnswer, noKeyring, notPrivate or unreadable: the store could not give
    // `stoppedAt`, and nothing below is known. Otherwise how the token was read.
    Answer answer = Answer::absent;
    Secret stoppedAt = Secret::link;
    // For notPrivate: what others can open of the store's fallback file.
    std::vector<std::filesystem::path> openToOthers;
    // For unreadable: why the store's fallback file cannot be read.
    std::optional<SettingsFile::Reason> unreadable;
    // The link token; empty when none was kept and a new one could not be (`notKept`).
    std::string token;
    // The account key; empty when none is kept.
    std::string credential;
    // The key is kept in the store's fallback file rather than in the keyring.
    bool credentialInFile = false;
    // The token of an older settings file is in the store now (or was empty or unfit): the
    // setting can go.
    bool oldTokenMoved = false;
    // Why no token could be kept (the fallback file could not be written).
    std::optional<SecretStore::Failure> notKept;

    // Whether the store answered at all (not locked, noAnswer, noKeyring, notPrivate or unreadable).
    static bool answered(Answer answer);
    // `value` when it may go into a request header, else none.
    static std::optional<std::string> usable(std::optional<std::string> value);

    // Reads both from `store`: the token (an older setting's `oldToken` moved into the store
    // first; a new one from `makeToken` kept when the store holds none) and the key.
    static RemoteSecrets read(SecretStore& store, const std::optional<std::string>& oldToken,
                              const std::function<std::string()>& makeToken);
};
