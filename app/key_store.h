#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/error.h"
#include "speech/speech_service.h"

class QObject;

namespace parlova {

// What the keyring said about one service's key: the key, none stored, or that no keyring
// answered (then `error` says so and the caller keeps the key for this run only).
struct KeyringAnswer {
    std::optional<std::string> key;
    Error error;
};

// The API keys in the system keyring (Secret Service or KWallet on Linux, Credential Manager on
// Windows), one entry per speech service. Every call starts a job and returns at once; `done`
// runs later on the UI thread, and not at all once `context` is gone. The keys never pass
// through any other store: there is no fallback to a file.
//
// The calls are virtual so that tests can stand in a keyring of their own: one that counts its
// reads, or answers late (tests/app/memory_keyring.h).
class KeyStore {
public:
    // `name` names the entries in the keyring; tests use one of their own.
    explicit KeyStore(std::string name = "org.parlova.app") : name_(std::move(name)) {}
    virtual ~KeyStore() = default;
    KeyStore(const KeyStore&) = delete;
    KeyStore& operator=(const KeyStore&) = delete;

    virtual void Read(ServiceKind service, QObject* context,
                      std::function<void(KeyringAnswer)> done);
    virtual void Write(ServiceKind service, const std::string& key, QObject* context,
                       std::function<void(Error)> done);
    // Removing an entry that does not exist is no error.
    virtual void Remove(ServiceKind service, QObject* context, std::function<void(Error)> done);

private:
    std::string name_;
};

// The start of every "no keyring" error text, for callers that explain the consequence.
inline constexpr char kNoKeyring[] = "No system keyring answered";

}  // namespace parlova
