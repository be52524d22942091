// Sending a dictation's segments: at most maxInFlight requests out at once, each taking the
// next queued segment in recording order; a broken exchange or a busy service is tried again
// after each of the retry delays. A Retry may bring a service that takes less audio per
// request: its failed segments are then cut anew before they go.

#include <algorithm>

#include "dictation/listening_internal.h"
#include "dictation/segmenter.h"
#include "dictation/voice_detector.h"

namespace parlova {

using dictation_internal::Segment;

std::chrono::milliseconds dictation_internal::speechIn(const std::vector<int16_t>& samples,
                                                       int64_t sampleRate) {
    // A detector of its own: the segment begins after a pause, where it learns the floor.
    VoiceDetector detector(sampleRate);
    const size_t frame = detector.FrameSamples();
    size_t frames = 0;
    for (size_t at = 0; frame > 0 && at + frame <= samples.size(); at += frame) {
        frames += detector.IsSpeech({samples.data() + at, frame}) ? 1 : 0;
    }
    return std::chrono::milliseconds(frames * 10);
}

bool dictation_internal::isRetryable(const Error& err) {
    if (err.kind == ErrorKind::Transport) {
        return true;
    }
    return err.kind == ErrorKind::HttpStatus &&
           (err.httpStatus == 429 || (err.httpStatus >= 500 && err.httpStatus <= 599));
}

void Listening::Impl::queueLocked(const DictationPtr& d, Samples samples) {
    d->segments.push_back({Segment::State::Queued, std::move(samples), {}, {}});
    fillSlotsLocked(d);
}

void Listening::Impl::fillSlotsLocked(const DictationPtr& d) {
    const auto queued = std::count_if(d->segments.begin(), d->segments.end(),
                                      [](auto& s) { return s.state == Segment::State::Queued; });
    for (auto n = queued; n > 0 && d->slots < config.maxInFlight && !shuttingDown; --n) {
        ++d->slots;
        d->senders.emplace_back([this, d] { sendQueued(d); });
    }
}

void Listening::Impl::sendQueued(const DictationPtr& d) {
    std::unique_lock lock(mu);
    for (;;) {
        auto it = std::find_if(d->segments.begin(), d->segments.end(),
                               [](auto& s) { return s.state == Segment::State::Queued; });
        if (shuttingDown || it == d->segments.end()) {
            break;
        }
        const size_t index = static_cast<size_t>(it - d->segments.begin());
        it->state = Segment::State::Sending;
        const Samples samples = it->samples;
        lock.unlock();
        Result<std::string> result = recognise(*d, *samples);
        lock.lock();
        Segment& s = d->segments[index];
        if (result.error) {
            s.state = Segment::State::Failed;
            s.error = std::move(result.error);
        } else {
            s.state = Segment::State::Done;
            s.transcript = std::move(result.value);
            s.samples.reset();
        }
    }
    --d->slots;
    changed.notify_all();
}

Result<std::string> Listening::Impl::recognise(Dictation& d, const std::vector<int16_t>& samples) {
    const DictationSettings& settings = d.settings;
    if (!settings.recognize) {
        return {{}, Error{"No speech service is set up", ErrorKind::Settings}};
    }
    if (settings.minSpeech.count() > 0 &&
        dictation_internal::speechIn(samples, source->SampleRate()) < settings.minSpeech) {
        return {};  // nobody spoke: nothing to send, and nothing made up
    }
    // The first request of a dictation fixes its language; it holds for the rest.
    const std::string& language = languageOf(d);
    for (size_t attempt = 0;; ++attempt) {
        Result<std::string> result = settings.recognize(samples, source->SampleRate(), language,
                                                        settings.spellingHint, &cancel);
        if (!result.error || !dictation_internal::isRetryable(result.error) ||
            attempt >= config.retryDelays.size()) {
            return result;
        }
        // The window says so while the user waits.
        const int total = static_cast<int>(config.retryDelays.size()) + 1;
        post({DictationEvent::Kind::Retrying,
              {},
              d.id,
              result.error.kind,
              {},
              result.error,
              static_cast<int>(attempt) + 2,
              total});
        std::unique_lock lock(mu);
        if (changed.wait_for(lock, config.retryDelays[attempt], [this] { return shuttingDown; })) {
            return result;  // closing: the result is dropped anyway
        }
    }
}

void Listening::Impl::cutAnew(const DictationPtr& d) {
    const int64_t rate = source->SampleRate();
    const std::chrono::milliseconds limit = d->settings.segmentLimit;
    const auto most = static_cast<size_t>(rate * limit.count() / 1000);
    if (most == 0) {
        return;  // a limit of nothing never cuts, as in the segmenter
    }
    // Until fillSlotsLocked starts senders, this thread alone changes the segments; the lock
    // is taken only to read and to replace them, not while the segmenter runs.
    std::vector<std::pair<size_t, Samples>> tooLong;
    {
        std::lock_guard lock(mu);
        for (size_t i = 0; i < d->segments.size(); ++i) {
            const Segment& s = d->segments[i];
            if (s.state == Segment::State::Queued && s.samples && s.samples->size() > most) {
                tooLong.emplace_back(i, s.samples);
            }
        }
    }
    if (tooLong.empty()) {
        return;
    }
    std::vector<std::vector<Segment>> pieces;
    for (const auto& [index, samples] : tooLong) {
        Segmenter segmenter({rate, limit, std::min(dictation_internal::kPauseSearch, limit)});
        std::vector<Segment>& parts = pieces.emplace_back();
        size_t from = 0;
        auto take = [&](size_t to) {
            parts.push_back({Segment::State::Queued,
                             std::make_shared<const std::vector<int16_t>>(
                                 samples->begin() + static_cast<std::ptrdiff_t>(from),
                                 samples->begin() + static_cast<std::ptrdiff_t>(to)),
                             {},
                             {}});
            from = to;
        };
        for (const size_t cut : segmenter.Push(*samples)) {
            take(cut);
        }
        take(samples->size());
    }
    std::lock_guard lock(mu);
    // From the back, so that the indexes in front stay right.
    for (size_t k = tooLong.size(); k-- > 0;) {
        const auto at = d->segments.begin() + static_cast<std::ptrdiff_t>(tooLong[k].first);
        d->segments.insert(d->segments.erase(at), std::make_move_iterator(pieces[k].begin()),
                           std::make_move_iterator(pieces[k].end()));
    }
}

}  // namespace parlova
