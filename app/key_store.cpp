#include "app/key_store.h"

#include <qt6keychain/keychain.h>

#include <QObject>

#include "app/qt_text.h"

namespace parlova {

namespace {

QString entryOf(ServiceKind service) {
    return Q(ServiceName(service));
}

// The job's own text names the backend's trouble; the key is never part of it.
Error keyringError(const QKeychain::Job& job) {
    return Error{std::string(kNoKeyring) + " (" + job.errorString().toStdString() + ")"};
}

// Jobs delete themselves once finished; `done` goes through `context`, so it is dropped when
// the dialog or window that asked is gone.
template <class Job, class Done>
void run(Job* job, QObject* context, Done done) {
    job->setAutoDelete(true);
    // Never fall back to a plain settings file: the key would lie in clear on disk.
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [job, done = std::move(done)](QKeychain::Job*) { done(*job); });
    job->start();
}

}  // namespace

void KeyStore::Read(ServiceKind service, QObject* context,
                    std::function<void(KeyringAnswer)> done) {
    auto* job = new QKeychain::ReadPasswordJob(Q(name_));
    job->setKey(entryOf(service));
    run(job, context, [done = std::move(done)](const QKeychain::ReadPasswordJob& j) {
        KeyringAnswer answer;
        if (j.error() == QKeychain::NoError) {
            answer.key = j.textData().toStdString();
        } else if (j.error() != QKeychain::EntryNotFound) {
            answer.error = keyringError(j);
        }
        done(std::move(answer));
    });
}

void KeyStore::Write(ServiceKind service, const std::string& key, QObject* context,
                     std::function<void(Error)> done) {
    auto* job = new QKeychain::WritePasswordJob(Q(name_));
    job->setKey(entryOf(service));
    job->setTextData(Q(key));
    run(job, context, [done = std::move(done)](const QKeychain::WritePasswordJob& j) {
        done(j.error() == QKeychain::NoError ? Error{} : keyringError(j));
    });
}

void KeyStore::Remove(ServiceKind service, QObject* context, std::function<void(Error)> done) {
    auto* job = new QKeychain::DeletePasswordJob(Q(name_));
    job->setKey(entryOf(service));
    run(job, context, [done = std::move(done)](const QKeychain::DeletePasswordJob& j) {
        const bool gone = j.error() == QKeychain::NoError || j.error() == QKeychain::EntryNotFound;
        done(gone ? Error{} : keyringError(j));
    });
}

}  // namespace parlova
