#pragma once

// A keyring of the test's own, kept in memory: it counts what it is asked and answers a while
// later through the event loop, as the system keyring answers over D-Bus. What it holds and
// counts stays readable after the Shell has taken it over.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/key_store.h"

namespace parlova::testing {

class MemoryKeyring final : public KeyStore {
public:
    struct State {
        std::map<ServiceKind, std::string> keys;
        int reads = 0;
        int writes = 0;
        int removes = 0;
    };

    // Answers each call `delay` after it, unless its context is gone by then.
    explicit MemoryKeyring(std::map<ServiceKind, std::string> keys = {},
                           std::chrono::milliseconds delay = std::chrono::milliseconds(1))
        : KeyStore("org.parlova.memory"), state_(std::make_shared<State>()), delay_(delay) {
        state_->keys = std::move(keys);
    }

    // Shared with the test, which keeps it after handing the keyring to the Shell.
    std::shared_ptr<State> Seen() const { return state_; }

    // Keeps every answer back until ReleaseAnswers, as a locked keyring that waits for its
    // password does.
    void HoldAnswers() { holding_ = true; }
    void ReleaseAnswers() {
        holding_ = false;
        for (auto& [context, answer] : std::exchange(held_, {})) {
            if (context) {
                QTimer::singleShot(0, context, std::move(answer));
            }
        }
    }

    void Read(ServiceKind service, QObject* context,
              std::function<void(KeyringAnswer)> done) override {
        ++state_->reads;
        later(context, [state = state_, service, done = std::move(done)] {
            KeyringAnswer answer;
            if (const auto it = state->keys.find(service); it != state->keys.end()) {
                answer.key = it->second;
            }
            done(std::move(answer));
        });
    }
    void Write(ServiceKind service, const std::string& key, QObject* context,
               std::function<void(Error)> done) override {
        ++state_->writes;
        later(context, [state = state_, service, key, done = std::move(done)] {
            state->keys[service] = key;
            done({});
        });
    }
    void Remove(ServiceKind service, QObject* context, std::function<void(Error)> done) override {
        ++state_->removes;
        later(context, [state = state_, service, done = std::move(done)] {
            state->keys.erase(service);
            done({});
        });
    }

private:
    void later(QObject* context, std::function<void()> answer) {
        if (holding_) {
            held_.emplace_back(context, std::move(answer));
            return;
        }
        QTimer::singleShot(delay_, context, std::move(answer));
    }

    std::shared_ptr<State> state_;
    std::chrono::milliseconds delay_;
    bool holding_ = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> held_;
};

}  // namespace parlova::testing
