/*
 * Reads the link token and then the account key from the secret store and returns both as one
 * value, or the reason the store could not give them. A missing token is filled in between the two
 * reads, from the older setting or from `makeToken`, and counts once the store has accepted it. An
 * answer that `answered` rejects ends the read at once; a write that throws does not.
 */
#include "app/remote/RemoteSecrets.h"

#include "app/net/ServiceRequest.h"

#include <utility>

bool RemoteSecrets::answered(Answer answer) {
    return answer != Answer::locked && answer != Answer::noAnswer && answer != Answer::noKeyring && answer != Answer::notPrivate &&
           answer != Answer::unreadable;
}

std::optional<std::string> RemoteSecrets::usable(std::optional<std::string> value) {
    if (value && !ServiceRequest::fitsHeader(*value)) return std::nullopt;
    return value;
}

RemoteSecrets RemoteSecrets::read(SecretStore& store, const std::optional<std::string>& oldToken,
                                  const std::function<std::string()>& makeToken) {
    RemoteSecrets secrets;
    const auto stopped = [&secrets](const SecretStore::Read& read, Secret at) {
        secrets.answer = read.answer;
        secrets.stoppedAt = at;
        secrets.openToOthers = read.openToOthers;
        secrets.unreadable = read.unreadable;
        return secrets;
    };
    const SecretStore::Read token = store.read(tokenName);
    if (!answered(token.answer)) return stopped(token, Secret::link);
    std::optional<std::string> value = usable(token.value);
    // A stored but empty token counts as none, so the branch below replaces it.
    if (value && value->empty()) value.reset();
    // The link an older version handed out keeps working; the settings file loses it only
    // once the store holds it.
    const std::optional<std::string> old = usable(oldToken);
    const bool oldUsable = old && !old->empty();
    if (!value) {
        const std::string made = oldUsable ? *old : makeToken();
        try {
            const Answer kept = store.write(tokenName, made);
            if (!answered(kept)) return stopped({kept, std::nullopt, {}, std::nullopt}, Secret::link);
            value = made;
        } catch (const SecretStore::Failure& failure) {
            // Used, it would be a link that changes at the next start.
            secrets.notKept = failure;
        }
    }
    const SecretStore::Read credential = store.read(keyName);
    if (!answered(credential.answer)) return stopped(credential, Secret::accountKey);
    // The token is filled in only after the key's read was answered too, so stopping at the key
    // leaves both secrets empty.
    secrets.answer = token.answer;
    secrets.token = value.value_or(std::string());
    // False when a usable old token could not be written: the setting then stays for another
    // attempt.
    secrets.oldTokenMoved = oldToken && (value || !oldUsable);
    const std::optional<std::string> key = usable(credential.value);
    secrets.credential = key.value_or(std::string());
    secrets.credentialInFile = key && credential.answer == Answer::file;
    return secrets;
}
