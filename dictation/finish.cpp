// A dictation's one outcome, once every segment is answered: the error of its first failed
// segment (the dictation is then kept for Retry), or its whole text, finished in its language.

#include <utility>

#include "dictation/listening_internal.h"

namespace parlova {

using dictation_internal::Segment;

const std::string& Listening::Impl::languageOf(Dictation& d) {
    // Senders of one dictation may reach this at the same moment; all of them wait for the
    // first one's answer.
    std::call_once(d.languageFixed,
                   [&] { d.language = config.language ? config.language() : "cs-CZ"; });
    return d.language;
}

void Listening::Impl::finish(const DictationPtr& d) {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return d->slots == 0; });
    std::vector<std::thread> senders = std::move(d->senders);
    d->senders.clear();
    lock.unlock();
    for (std::thread& t : senders) {
        t.join();
    }
    lock.lock();
    if (shuttingDown) {
        return;
    }
    std::string joined;
    for (const Segment& s : d->segments) {
        if (s.state == Segment::State::Failed) {
            failed.push_back(d);
            Error error = s.error;
            lock.unlock();
            post({DictationEvent::Kind::Error, error.message, d->id, error.kind, {}, error});
            return;
        }
        if (!s.transcript.empty()) {
            joined.append(joined.empty() ? "" : " ").append(s.transcript);
        }
    }
    lock.unlock();
    // Processed once, as a whole, so that a spoken command that a cut split in two still
    // counts and capitals follow on across the cuts; in the language the audio was recognised
    // in, whatever the window has switched to since.
    const std::string language = languageOf(*d);
    std::string finished = text.Process(joined, language, d->settings.textOptions);
    if (finished.empty()) {
        post({DictationEvent::Kind::NoSpeech, {}, d->id, ErrorKind::Failure, language});
    } else {
        post(
            {DictationEvent::Kind::Text, std::move(finished), d->id, ErrorKind::Failure, language});
    }
}

}  // namespace parlova
