// Many dictations in a row through the real window: the real recorder on the virtual microphone,
// the real speech client, and a stand-in service that answers late, wrongly or not at all, at
// random, with several recognitions out at once. Whatever the order in which they come back,
// every outcome must reach the text area exactly once, the last to finish must decide what the
// text area holds, and only finished texts may reach the clipboard. A broken exchange or a busy
// service is tried three times in all; every other answer only once.
//
// The random choices come from one seed, printed with every failure; set PARLOVA_STRESS_SEED to
// run the same plan again.

#include <QClipboard>
#include <QObject>
#include <QPlainTextEdit>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/error_texts.h"
#include "tests/app/dictation_harness.h"
#include "text/text_processor.h"

namespace parlova::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kCycles = 200;
// Recognitions allowed out at once in the free-running stretches. The stand-in service serves
// eight connections at a time; staying below that keeps every answer's timing its own.
constexpr int kMaxInFlight = 6;
// Generous: the same test runs under the sanitizers, many times slower than a Release build.
constexpr auto kOutcomeTimeout = 60s;

// The language switches now and then while recognitions are out: the outcomes are worded, and
// the transcripts processed, in the language of the moment. Czech is 0, English 1.
constexpr const char* kLanguages[2] = {kCzech, kEnglish};
constexpr const char* kNoSpeech[2] = {"Nerozuměl jsem.", "No speech detected."};
constexpr const char* kErrorPrefix[2] = {"Chyba: ", "Error: "};

// One planned answer of the service, for the request with the same arrival index.
struct Planned {
    enum class Kind { Text, Nothing, HttpError, Dropped, Recovered };
    Kind kind = Kind::Nothing;
    StubAnswer answer;  // to the first attempt
    StubAnswer retry;   // to the attempts after it
    int attempts = 1;
    // What the text area must show in Czech and in English; for Dropped only its beginning.
    std::string shown[2];
};

struct Reason {
    int status;
    const char* phrase;
};
// The first three are final; a try again may mend the others.
constexpr Reason kFailures[] = {
    {400, "Bad Request"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {429, "Too Many Requests"},
    {500, "Internal Server Error"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
};
constexpr int kFinalFailures = 3;

// A stretch of the run: `cycles` dictations, either free-running with random delays or held
// back and then let go one by one in an order of the test's choosing.
struct Stretch {
    int cycles;
    bool held;
};

// Everything a seed decides: the stretches and one answer per request.
struct Plan {
    std::vector<Stretch> stretches;
    std::vector<Planned> answers;
};

Plan MakePlan(uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const TextProcessor processor;

    Plan plan;
    int left = kCycles;
    while (left > 0) {
        // Free-running stretches alternate with held batches; the run ends with a held batch,
        // so the last outcome of all is one the test chose.
        const int batch = std::min(left, pick(3, kMaxInFlight));
        const int free = std::min(left - batch, pick(15, 35));
        if (free > 0) {
            plan.stretches.push_back({free, false});
        }
        plan.stretches.push_back({batch, true});
        left -= free + batch;
    }

    for (const Stretch& s : plan.stretches) {
        for (int i = 0; i < s.cycles; ++i) {
            const int n = static_cast<int>(plan.answers.size());
            Planned p;
            const int roll = pick(0, 99);
            // Which request is a retry of which dictation is known only in the held batches,
            // where one answer is let go at a time: only there may an answer ask for one.
            const int retriable =
                s.held ? static_cast<int>(std::size(kFailures)) - 1 : kFinalFailures - 1;
            if (roll < 40 || (roll >= 85 && roll < 93 && s.held)) {
                p.kind = roll < 40 ? Planned::Kind::Text : Planned::Kind::Recovered;
                const std::string transcript = "věta číslo " + std::to_string(n) +
                                               " čárka uvozovky dole hotovo uvozovky "
                                               "nahoře tečka";
                p.answer = TranscriptAnswer(transcript);
                for (int l : {0, 1}) {
                    p.shown[l] = processor.Process(transcript, kLanguages[l]);
                }
                if (p.kind == Planned::Kind::Recovered) {
                    // Busy or broken the first time, fine the second.
                    p.retry = p.answer;
                    p.answer =
                        pick(0, 1) ? StubAnswer{503, "busy", "text/plain"} : NothingRecognised();
                    p.answer.drop = p.answer.status == 200;
                    p.attempts = 2;
                }
            } else if (roll < 60) {
                p.kind = Planned::Kind::Nothing;
                p.answer = NothingRecognised();
                for (int l : {0, 1}) {
                    p.shown[l] = kNoSpeech[l];
                }
            } else if (roll < 85 || !s.held) {
                p.kind = Planned::Kind::HttpError;
                const Reason r = kFailures[pick(0, retriable)];
                p.attempts = r.status == 429 || r.status >= 500 ? 3 : 1;
                const std::string body = "porucha " + std::to_string(n);
                p.answer = StubAnswer{r.status, body, "text/plain"};
                for (int l : {0, 1}) {
                    // The window words the status; the body is behind Details.
                    const Error err{body, ErrorKind::HttpStatus, r.status};
                    p.shown[l] = std::string(kErrorPrefix[l]) +
                                 Str(WordSpeechError(err, l == 0).sentence) +
                                 "\n\nAPI Error: " + std::to_string(r.status) + " " + r.phrase +
                                 " - " + body;
                }
            } else {
                // The connection breaks in the middle of the body: the client reports its own
                // error, whose wording is the HTTP library's.
                p.kind = Planned::Kind::Dropped;
                p.answer = NothingRecognised();
                p.answer.drop = true;
                p.attempts = 3;
                for (int l : {0, 1}) {
                    p.shown[l] = kErrorPrefix[l];
                }
            }
            if (p.kind != Planned::Kind::Recovered) {
                p.retry = p.answer;
            }
            p.answer.hold = s.held;
            if (!s.held) {
                p.answer.delay = std::chrono::milliseconds(pick(0, 400));
            }
            plan.answers.push_back(std::move(p));
        }
    }
    return plan;
}

// A broken connection: one of the sentences of a transport failure, in the window's wording.
bool ShowsTransportError(const std::string& text, int l) {
    for (const ErrorCause cause :
         {ErrorCause::CannotConnect, ErrorCause::Tls, ErrorCause::ConnectionLost,
          ErrorCause::TimedOut, ErrorCause::ProxyRefused}) {
        const Error err{"x", ErrorKind::Transport, 0, cause};
        const std::string head = kErrorPrefix[l] + Str(WordSpeechError(err, l == 0).sentence);
        if (text == head || text.rfind(head + "\n\n", 0) == 0) {
            return true;
        }
    }
    return false;
}

bool Finished(const Planned& p) {
    return p.kind == Planned::Kind::Text || p.kind == Planned::Kind::Recovered;
}

bool Shows(const Planned& p, const std::string& text, int l) {
    return p.kind == Planned::Kind::Dropped ? ShowsTransportError(text, l) : text == p.shown[l];
}

// Aborts the program with the seed when the run stops making progress: a deadlock on the UI
// thread (a press that waits forever) cannot be caught by a bounded wait of the test itself.
class Watchdog {
public:
    Watchdog(uint32_t seed, std::chrono::seconds limit)
        : thread_([this, seed, limit] {
              std::unique_lock lock(mu_);
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr,
                               "stress run stuck for %llds at cycle %d (seed %u); aborting\n",
                               static_cast<long long>(limit.count()), cycle.load(), seed);
                  std::fflush(stderr);
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

    std::atomic<int> cycle{0};

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

class DictationStress : public DictationTest {
protected:
    void SetUp() override {
        DictationTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The rules of retrying are the same with shorter waits; the run stays short.
        window()->SetRetryDelays({5ms, 15ms});
        QApplication::clipboard()->clear();
        // Every text the text area is given and every text put on the clipboard, in order.
        // Listen clears the text area; that empty text is not an outcome.
        QObject::connect(ui().Entry(), &QPlainTextEdit::textChanged, ui().Entry(), [this] {
            std::string text = Seen();
            if (!text.empty()) {
                shown_.push_back(std::move(text));
            }
        });
        QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, ui().Entry(),
                         [this] { copied_.push_back(Clipboard()); });
    }

    // One Listen/Stop press pair, with a short random recording.
    void Cycle(std::mt19937& rng, bool switching = false) {
        Click(ui().ListenBtn());
        ASSERT_TRUE(window()->State().IsListening) << Str(Text());
        QTest::qWait(std::uniform_int_distribution<int>(0, 60)(rng));
        if (switching) {
            MaybeSwitchLanguage(rng);
        }
        Click(ui().ListenBtn());
        ASSERT_FALSE(window()->State().IsListening);
        ++issued_;
    }

    int Language() { return window()->State().IsCzech() ? 0 : 1; }
    // Now and then, the user switches the language.
    void MaybeSwitchLanguage(std::mt19937& rng) {
        if (std::uniform_int_distribution<int>(0, 15)(rng) == 0) {
            Click(ui().LangToggle());
        }
    }

    bool AllShown() {
        return WaitFor([&] { return shown_.size() >= issued_; }, kOutcomeTimeout);
    }

    // The text area, and with an error the details its Details button carries as tooltip: the
    // service's own words, which tell the answers apart.
    std::string Seen() {
        std::string text = Str(Text());
        if (!text.empty() && ui().DetailsBtn()->isVisible()) {
            text += "\n\n" + Str(ui().DetailsBtn()->toolTip());
        }
        return text;
    }
    std::vector<std::string> shown_;
    std::vector<std::string> copied_;
    size_t issued_ = 0;
};

template <class Chains>
size_t RequestsSoFar(Chains& chains) {
    std::lock_guard lock(chains.mu);
    size_t n = 0;
    for (int a : chains.attempts) {
        n += static_cast<size_t>(a);
    }
    return std::max(n, chains.next);
}

uint32_t StressSeed() {
    if (const char* s = std::getenv("PARLOVA_STRESS_SEED"); s != nullptr && *s != '\0') {
        return static_cast<uint32_t>(std::strtoul(s, nullptr, 10));
    }
    return std::random_device{}();
}

TEST_F(DictationStress, ManyDictationsWithRandomAnswers) {
    const uint32_t seed = StressSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (PARLOVA_STRESS_SEED reruns it)");
    std::printf("stress seed %u\n", seed);
    const Plan plan = MakePlan(seed);
    ASSERT_EQ(plan.answers.size(), static_cast<size_t>(kCycles));
    // Requests belong to dictations in the order the first attempts arrive. A further attempt
    // can come only while the test lets one held answer go: it belongs to that dictation.
    struct Chains {
        std::mutex mu;
        size_t next = 0;
        long retrying = -1;
        std::vector<int> attempts = std::vector<int>(kCycles, 0);
        std::vector<size_t> firstRequest = std::vector<size_t>(kCycles, 0);
    } chains;
    stub_->SetResponder([&plan, &chains](const StubRequest& r) {
        std::lock_guard lock(chains.mu);
        size_t chain;
        if (chains.retrying >= 0) {
            chain = static_cast<size_t>(chains.retrying);
        } else {
            chain = chains.next++;
            if (chain >= plan.answers.size()) {
                return StubAnswer{};
            }
            chains.firstRequest[chain] = r.index;
        }
        const Planned& p = plan.answers[chain];
        return ++chains.attempts[chain] == 1 ? p.answer : p.retry;
    });
    std::mt19937 rng(seed ^ 0x9E3779B9u);
    Watchdog watchdog(seed, 480s);
    const auto started = Clock::now();
    size_t mostInFlight = 0;

    for (const Stretch& stretch : plan.stretches) {
        if (!stretch.held) {
            for (int i = 0; i < stretch.cycles; ++i) {
                ASSERT_TRUE(WaitFor([&] { return issued_ - shown_.size() < kMaxInFlight; },
                                    kOutcomeTimeout))
                    << "outcomes stopped arriving at cycle " << issued_;
                ASSERT_NO_FATAL_FAILURE(Cycle(rng, true));
                watchdog.cycle = static_cast<int>(issued_);
                mostInFlight = std::max(mostInFlight, issued_ - shown_.size());
                QTest::qWait(std::uniform_int_distribution<int>(0, 80)(rng));
                MaybeSwitchLanguage(rng);
            }
            continue;
        }

        // A held batch: let everything before it land, start the batch, then let its answers go
        // in a random order, one at a time. Each one, as it finishes last, decides the text
        // area; the clipboard keeps the last finished text that was not empty.
        ASSERT_TRUE(AllShown()) << "outcomes stopped arriving before cycle " << issued_;
        const size_t first = issued_;
        for (int i = 0; i < stretch.cycles; ++i) {
            ASSERT_NO_FATAL_FAILURE(Cycle(rng));
            watchdog.cycle = static_cast<int>(issued_);
        }
        // Every request of the batch has been told apart (the stub counts a request before it
        // asks the responder).
        ASSERT_TRUE(WaitFor(
            [&] {
                std::lock_guard lock(chains.mu);
                return chains.next >= issued_;
            },
            kOutcomeTimeout));
        std::vector<size_t> order(stretch.cycles);
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = first + i;
        }
        std::shuffle(order.begin(), order.end(), rng);
        std::string clipboard = Clipboard();
        for (size_t index : order) {
            const Planned& p = plan.answers[index];
            const size_t before = shown_.size();
            size_t request;
            {
                std::lock_guard lock(chains.mu);
                chains.retrying = static_cast<long>(index);
                request = chains.firstRequest[index];
            }
            stub_->Release(request);
            ASSERT_TRUE(WaitFor([&] { return shown_.size() > before; }, kOutcomeTimeout))
                << "no outcome after letting answer " << index << " go (kind "
                << static_cast<int>(p.kind) << ", request " << request << ", attempts "
                << RequestsSoFar(chains) << " of " << stub_->RequestCount() << ")";
            EXPECT_EQ(shown_.size(), before + 1);
            const int l = Language();
            EXPECT_TRUE(Shows(p, Seen(), l))
                << "answer " << index << " let go last, the text area shows \"" << Seen()
                << "\", want \"" << p.shown[l] << "\"";
            {
                std::lock_guard lock(chains.mu);
                chains.retrying = -1;
                EXPECT_EQ(chains.attempts[index], p.attempts) << "attempts of answer " << index;
            }
            if (Finished(p)) {
                clipboard = p.shown[l];
            }
            EXPECT_EQ(Clipboard(), clipboard) << "after answer " << index;
        }
    }
    ASSERT_TRUE(AllShown());
    // Nothing arrives after the last outcome.
    QTest::qWait(200);
    const auto elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf(
        "stress: %d dictations in %.1f s, up to %zu recognitions out at once between the held "
        "batches\n",
        kCycles, elapsed, mostInFlight);
    RecordProperty("seconds", std::to_string(elapsed));

    // Every request carried a recording and one of the two languages.
    const auto requests = stub_->Requests();
    ASSERT_EQ(requests.size(), RequestsSoFar(chains));
    for (size_t i = 0; i < plan.answers.size(); ++i) {
        EXPECT_EQ(chains.attempts[i], plan.answers[i].attempts) << "attempts of answer " << i;
    }
    const auto english = std::count_if(requests.begin(), requests.end(), [](const StubRequest& r) {
        return r.Param("lang") == kEnglish;
    });
    std::printf("stress: %td requests in English, %td in Czech\n", english,
                static_cast<ptrdiff_t>(requests.size()) - english);
    for (const StubRequest& r : requests) {
        EXPECT_TRUE(r.Param("lang") == kCzech || r.Param("lang") == kEnglish)
            << "request " << r.index << ": " << r.Param("lang");
        EXPECT_EQ(r.body.size() % 2, 0u) << "request " << r.index;
    }

    // Every outcome was shown exactly once, in either language: the distinct ones by their
    // text, the others by their number.
    ASSERT_EQ(shown_.size(), static_cast<size_t>(kCycles));
    std::map<std::string, size_t> distinct;  // either wording -> the answer's index
    std::vector<int> timesShown(plan.answers.size(), 0);
    int nothing = 0, dropped = 0;
    for (size_t i = 0; i < plan.answers.size(); ++i) {
        const Planned& p = plan.answers[i];
        if (Finished(p) || p.kind == Planned::Kind::HttpError) {
            distinct[p.shown[0]] = distinct[p.shown[1]] = i;
        } else if (p.kind == Planned::Kind::Nothing) {
            ++nothing;
        } else {
            ++dropped;
        }
    }
    std::vector<std::string> finished;  // what the clipboard must have received, in order
    for (const std::string& text : shown_) {
        if (auto it = distinct.find(text); it != distinct.end()) {
            ++timesShown[it->second];
            if (Finished(plan.answers[it->second])) {
                finished.push_back(text);
            }
        } else if (text == kNoSpeech[0] || text == kNoSpeech[1]) {
            --nothing;
        } else if (ShowsTransportError(text, 0) || ShowsTransportError(text, 1)) {
            --dropped;
        } else {
            ADD_FAILURE() << "an outcome nobody asked for: \"" << text << "\"";
        }
    }
    for (size_t i = 0; i < plan.answers.size(); ++i) {
        const Planned& p = plan.answers[i];
        if (Finished(p) || p.kind == Planned::Kind::HttpError) {
            EXPECT_EQ(timesShown[i], 1) << "answer " << i << ", \"" << p.shown[0] << "\"";
        }
    }
    EXPECT_EQ(nothing, 0) << "no-speech outcomes missing (or extra)";
    EXPECT_EQ(dropped, 0) << "broken-connection outcomes missing (or extra)";

    // The clipboard received the finished texts, and only them, in the order they were shown.
    EXPECT_EQ(copied_, finished);

    // The end state: the last outcome in the text area, the last finished text on the
    // clipboard, the window idle.
    EXPECT_EQ(Seen(), shown_.back());
    if (!finished.empty()) {
        EXPECT_EQ(Clipboard(), finished.back());
    }
    EXPECT_FALSE(window()->State().IsListening);
    EXPECT_FALSE(MeterShown());
    const bool czech = Language() == 0;
    EXPECT_EQ(Str(Plain(ui().ListenBtn()->text())), czech ? "Poslouchat" : "Listen");
    EXPECT_EQ(Str(Placeholder()), czech ? "Přemýšlím..." : "Thinking...");
}

// Closing the window with many workers out and a new recording running, in two moments: while
// the answers are still held back (every request must be abandoned, every worker joined, the
// recorder closed) and just after they arrived (the outcomes wait for the UI thread and must die
// with the window). Either way no late answer reaches the window or the clipboard. A watchdog
// lets held answers go after a long while, so a close that hangs fails here instead of stalling
// the run.
TEST_F(DictationStress, ClosingWithManyWorkersOut) {
    StubAnswer held = TranscriptAnswer("pozdě");
    held.hold = true;
    stub_->SetDefaultAnswer(held);
    std::mt19937 rng(7);
    constexpr int kWaiting = 6;
    struct Case {
        const char* name;
        bool answered;
    };
    for (const Case& c : {Case{"answers held", false}, Case{"answers just arrived", true}}) {
        SCOPED_TRACE(c.name);
        if (!shell_) {
            ASSERT_NO_FATAL_FAILURE(Open(MakeRecorder(NewAudioRecorder)));
        }
        const size_t before = stub_->RequestCount();
        for (int i = 0; i < kWaiting; ++i) {
            ASSERT_NO_FATAL_FAILURE(Cycle(rng));
        }
        ASSERT_TRUE(stub_->WaitForRequests(before + kWaiting, kOutcomeTimeout));
        Click(ui().ListenBtn());
        ASSERT_TRUE(window()->State().IsListening) << Str(Text());
        if (c.answered) {
            // The workers read their answers and hand the outcomes over; the UI thread is kept
            // from applying them.
            stub_->Release();
            std::this_thread::sleep_for(500ms);
        }

        constexpr auto kGiveUp = 60s;
        std::atomic<bool> closed{false}, gaveUp{false};
        std::thread watchdog([&] {
            const auto until = Clock::now() + kGiveUp;
            while (!closed && Clock::now() < until) {
                std::this_thread::sleep_for(20ms);
            }
            if (!closed) {
                gaveUp = true;
                stub_->Release();
            }
        });
        shell_.reset();  // what start-up does once the event loop has returned
        closed = true;
        watchdog.join();
        EXPECT_FALSE(gaveUp) << "closing waited for the service instead of abandoning requests";

        stub_->Release();
        QApplication::processEvents();
        EXPECT_EQ(Clipboard(), "");
        EXPECT_EQ(stub_->RequestCount(), before + kWaiting);
    }
}

}  // namespace
}  // namespace parlova::testing
