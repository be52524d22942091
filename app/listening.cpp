// The listening cycle: the Listen/Stop button, the level meter, and the workers that turn a
// recording into text.

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cmath>

#include "app/delivery.h"
#include "app/dictations.h"
#include "app/gui.h"
#include "app/texts.h"
#include "app/theme.h"
#include "app/widgets.h"
#include "audio/audio_recorder.h"
#include "speech/google_stt.h"
#include "text/text_processor.h"

namespace parlova {

namespace {

QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}
QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

}  // namespace

// ---- Dictations ---------------------------------------------------------------------------

void Dictations::CountPendingStop() {
    std::lock_guard lock(stopMu_);
    ++pendingStops_;
}

void Dictations::StopReturned() {
    {
        std::lock_guard lock(stopMu_);
        --pendingStops_;
    }
    stopsDone_.notify_all();
}

void Dictations::WaitForStops() {
    std::unique_lock lock(stopMu_);
    stopsDone_.wait(lock, [this] { return pendingStops_ == 0; });
}

void Dictations::Launch(std::function<void()> body) {
    reapFinished();
    auto worker = std::make_unique<Worker>();
    Worker* w = worker.get();
    w->thread = std::thread([w, body = std::move(body)] {
        body();
        w->done.store(true, std::memory_order_release);
    });
    workers_.push_back(std::move(worker));
}

void Dictations::reapFinished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->done.load(std::memory_order_acquire)) {
            (*it)->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void Dictations::Shutdown() {
    {
        std::lock_guard lock(outcomesMu_);
        closed_ = true;
        outcomes_.clear();
    }
    cancel_.store(true);
    for (auto& w : workers_) {
        if (w->thread.joinable()) {
            w->thread.join();
        }
    }
    workers_.clear();
}

void Dictations::Post(Outcome outcome) {
    {
        std::lock_guard lock(outcomesMu_);
        if (closed_) {
            return;  // the window is going away; nobody will read this
        }
        outcomes_.push_back(std::move(outcome));
    }
    QMetaObject::invokeMethod(bridge_, "applyOutcomes", Qt::QueuedConnection);
}

std::deque<Outcome> Dictations::TakeOutcomes() {
    std::lock_guard lock(outcomesMu_);
    return std::exchange(outcomes_, {});
}

void Dictations::PostLevel(double level) {
    bool wake = false;
    {
        std::lock_guard lock(levelsMu_);
        levels_.push_back(level);
        wake = !std::exchange(levelPosted_, true);
    }
    if (wake) {
        QMetaObject::invokeMethod(bridge_, "applyLevel", Qt::QueuedConnection);
    }
}

std::vector<double> Dictations::TakeLevels() {
    std::lock_guard lock(levelsMu_);
    // A level queued after this swap finds the flag clear and posts a fresh wake-up.
    levelPosted_ = false;
    return std::exchange(levels_, {});
}

// ---- UI side of the hand-over ---------------------------------------------------------------

void UiBridge::applyOutcomes() {
    // Outcomes arrive in the order their workers finished, so the last one to finish decides
    // what the text area holds.
    for (Outcome& outcome : gui_->dictations_->TakeOutcomes()) {
        gui_->showOutcome(outcome);
        gui_->deliver(outcome);
    }
}

void UiBridge::applyLevel() {
    // Every block's level is applied in order; the frame shows the last of them.
    for (double level : gui_->dictations_->TakeLevels()) {
        gui_->showLevel(level);
    }
}

// ---- GUI: the listening cycle -------------------------------------------------------------

void GUI::ToggleListening() {
    const bool czech = State->IsCzech();
    if (!State->IsListening) {
        // Start step.
        State->IsListening = true;
        ListenBtn->setText(Q(texts::kStop));
        ListenBtn->setIcon(ThemeIcon(IconName::MediaStop));
        SetImportance(ListenBtn, Importance::Danger);
        Entry->clear();
        Entry->setPlaceholderText(Q(texts::kListeningPrompt.Pick(czech)));
        VisualizerBar->resize(0, LevelMeter::kHeight);
        VisualizerContainer->show();
        if (Recorder == nullptr) {
            return;  // no audio: the look changes, nothing is recorded
        }
        // The recorder takes one recording at a time: an earlier worker may still owe it a Stop.
        dictations_->WaitForStops();
        Recorder->LevelCallback = makeLevelHandler();
        if (Error err = Recorder->Start()) {
            State->IsListening = false;
            ListenBtn->setText(Q(texts::kListen.Pick(czech)));
            Entry->setPlainText(Q(texts::kMicError.Pick(czech)) + Q(err.message) +
                                Q(texts::kMicAdvice.Pick(czech)));
            ListenBtn->setIcon(ThemeIcon(IconName::MediaRecord));
            SetImportance(ListenBtn, Importance::High);
            VisualizerContainer->hide();
        }
        return;
    }

    // Stop step.
    State->IsListening = false;
    const uint64_t dictation = delivery_->Stopped();
    SetImportance(ListenBtn, Importance::High);
    ListenBtn->setText(Q(texts::kListen.Pick(czech)));
    Entry->setPlaceholderText(Q(texts::kThinkingPrompt.Pick(czech)));
    ListenBtn->setIcon(ThemeIcon(IconName::MediaRecord));
    VisualizerContainer->hide();
    if (Recorder == nullptr) {
        return;  // a worker without a recorder would have nothing to do
    }
    dictations_->CountPendingStop();
    dictations_->Launch([this, dictation] { ProcessAudio(dictation); });
}

std::function<void(double)> GUI::makeLevelHandler() {
    // Runs on the capture thread: hand the value over and return at once.
    Dictations* dictations = dictations_.get();
    return [dictations](double level) { dictations->PostLevel(level); };
}

void GUI::showLevel(double level) {
    VisualizerBar->update();
    VisualizerBar->resize(static_cast<int>(std::lround(level * VisualizerContainer->width())),
                          LevelMeter::kHeight);
}

void GUI::ProcessAudio(uint64_t dictation) {
    if (Recorder == nullptr) {
        return;
    }
    std::vector<int16_t> samples = Recorder->Stop();
    dictations_->StopReturned();

    // The request keeps the language it started with; post-processing and the wording of the
    // outcome follow a switch made while it ran.
    const GoogleSTT stt = NewGoogleSTT(State->Language.Load());
    // At exit the window asks a request still waiting for the service to give up.
    auto [transcript, err] =
        stt.Transcribe(samples, Recorder->sampleRate, dictations_->CancelFlag());
    samples = {};  // the recording is not needed any more; a late answer should not pin it

    Outcome outcome;
    outcome.dictation = dictation;
    outcome.language = State->Language.Load();
    if (err) {
        outcome.kind = Outcome::Kind::Error;
        outcome.text = err.message;
    } else {
        std::string finished = TextProcessor->Process(transcript, outcome.language);
        outcome.kind = finished.empty() ? Outcome::Kind::NoSpeech : Outcome::Kind::Text;
        outcome.text = std::move(finished);
    }
    dictations_->Post(std::move(outcome));
}

void GUI::showOutcome(const Outcome& outcome) {
    VisualizerContainer->hide();
    const bool czech = State->IsCzech();
    switch (outcome.kind) {
        case Outcome::Kind::Error:
            Entry->setPlainText(Q(texts::kRecognitionError.Pick(czech)) + Q(outcome.text));
            break;
        case Outcome::Kind::Text:
            Entry->setPlainText(Q(outcome.text));
            QGuiApplication::clipboard()->setText(Q(outcome.text));
            break;
        case Outcome::Kind::NoSpeech:
            Entry->setPlainText(Q(texts::kNoSpeech.Pick(czech)));
            break;
    }
}

void GUI::StopWorkers() {
    dictations_->Shutdown();
}

}  // namespace parlova
