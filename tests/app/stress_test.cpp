// Many dictations in a row through the real window: the real recorder on the virtual microphone,
// the real speech client, and a stand-in service that answers late, wrongly or not at all, at
// random, with several recognitions out at once. Whatever the order in which they come back,
// every outcome must reach the text area exactly once, the last to finish must decide what the
// text area holds, and only finished texts may reach the clipboard.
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

constexpr char kNoSpeechCs[] = "Nerozuměl jsem.";
constexpr char kErrorCs[] = "Chyba: ";

// One planned answer of the service, for the request with the same arrival index.
struct Planned {
    enum class Kind { Text, Nothing, HttpError, Dropped };
    Kind kind = Kind::Nothing;
    StubAnswer answer;
    std::string shown;  // what the text area must show; for Dropped only its beginning
};

struct Reason {
    int status;
    const char* phrase;
};
constexpr Reason kFailures[] = {
    {400, "Bad Request"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {429, "Too Many Requests"},
    {500, "Internal Server Error"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
};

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
            if (roll < 45) {
                p.kind = Planned::Kind::Text;
                const std::string transcript = "věta číslo " + std::to_string(n) +
                                               " čárka uvozovky dole hotovo uvozovky "
                                               "nahoře tečka";
                p.answer = TranscriptAnswer(transcript);
                p.shown = processor.Process(transcript, kCzech);
            } else if (roll < 60) {
                p.kind = Planned::Kind::Nothing;
                p.answer = NothingRecognised();
                p.shown = kNoSpeechCs;
            } else if (roll < 85) {
                p.kind = Planned::Kind::HttpError;
                const Reason r = kFailures[pick(0, static_cast<int>(std::size(kFailures)) - 1)];
                const std::string body = "porucha " + std::to_string(n);
                p.answer = StubAnswer{r.status, body, "text/plain"};
                p.shown = std::string(kErrorCs) + "API Error: " + std::to_string(r.status) + " " +
                          r.phrase + " - " + body;
            } else {
                // The connection breaks in the middle of the body: the client reports its own
                // error, whose wording is the HTTP library's.
                p.kind = Planned::Kind::Dropped;
                p.answer = NothingRecognised();
                p.answer.drop = true;
                p.shown = kErrorCs;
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

bool Shows(const Planned& p, const std::string& text) {
    if (p.kind != Planned::Kind::Dropped) {
        return text == p.shown;
    }
    return text.rfind(kErrorCs, 0) == 0 && text.rfind("Chyba: API Error:", 0) != 0;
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
        QApplication::clipboard()->clear();
        // Every text the text area is given and every text put on the clipboard, in order.
        // Listen clears the text area; that empty text is not an outcome.
        QObject::connect(gui().Entry, &QPlainTextEdit::textChanged, gui().Entry, [this] {
            std::string text = Str(Text());
            if (!text.empty()) {
                shown_.push_back(std::move(text));
            }
        });
        QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, gui().Entry,
                         [this] { copied_.push_back(Clipboard()); });
    }

    // One Listen/Stop press pair, with a short random recording.
    void Cycle(std::mt19937& rng) {
        Click(gui().ListenBtn);
        ASSERT_TRUE(gui().State->IsListening) << Str(Text());
        QTest::qWait(std::uniform_int_distribution<int>(0, 60)(rng));
        Click(gui().ListenBtn);
        ASSERT_FALSE(gui().State->IsListening);
        ++issued_;
    }

    bool AllShown() {
        return WaitFor([&] { return shown_.size() >= issued_; }, kOutcomeTimeout);
    }

    std::vector<std::string> shown_;
    std::vector<std::string> copied_;
    size_t issued_ = 0;
};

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
    stub_->SetResponder([&plan](const StubRequest& r) {
        return r.index < plan.answers.size() ? plan.answers[r.index].answer : StubAnswer{};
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
                ASSERT_NO_FATAL_FAILURE(Cycle(rng));
                watchdog.cycle = static_cast<int>(issued_);
                mostInFlight = std::max(mostInFlight, issued_ - shown_.size());
                QTest::qWait(std::uniform_int_distribution<int>(0, 80)(rng));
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
        ASSERT_TRUE(stub_->WaitForRequests(issued_, kOutcomeTimeout));
        std::vector<size_t> order(stretch.cycles);
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = first + i;
        }
        std::shuffle(order.begin(), order.end(), rng);
        std::string clipboard = Clipboard();
        for (size_t index : order) {
            const Planned& p = plan.answers[index];
            const size_t before = shown_.size();
            stub_->Release(index);
            ASSERT_TRUE(WaitFor([&] { return shown_.size() > before; }, kOutcomeTimeout))
                << "no outcome after letting answer " << index << " go";
            EXPECT_EQ(shown_.size(), before + 1);
            EXPECT_TRUE(Shows(p, Str(Text())))
                << "answer " << index << " let go last, the text area shows \"" << Str(Text())
                << "\", want \"" << p.shown << "\"";
            if (p.kind == Planned::Kind::Text) {
                clipboard = p.shown;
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

    // Every request carried a recording in Czech.
    const auto requests = stub_->Requests();
    ASSERT_EQ(requests.size(), static_cast<size_t>(kCycles));
    for (const StubRequest& r : requests) {
        EXPECT_EQ(r.Param("lang"), kCzech) << "request " << r.index;
        EXPECT_EQ(r.body.size() % 2, 0u) << "request " << r.index;
    }

    // Every outcome was shown exactly once: the distinct ones by their text, the others by
    // their number.
    ASSERT_EQ(shown_.size(), static_cast<size_t>(kCycles));
    std::map<std::string, int> distinct;
    int nothing = 0, dropped = 0;
    for (const Planned& p : plan.answers) {
        if (p.kind == Planned::Kind::Text || p.kind == Planned::Kind::HttpError) {
            ++distinct[p.shown];
        } else if (p.kind == Planned::Kind::Nothing) {
            ++nothing;
        } else {
            ++dropped;
        }
    }
    for (const std::string& text : shown_) {
        if (auto it = distinct.find(text); it != distinct.end()) {
            --it->second;
        } else if (text == kNoSpeechCs) {
            --nothing;
        } else if (text.rfind(kErrorCs, 0) == 0 && text.rfind("Chyba: API Error:", 0) != 0) {
            --dropped;
        } else {
            ADD_FAILURE() << "an outcome nobody asked for: \"" << text << "\"";
        }
    }
    for (const auto& [text, left] : distinct) {
        EXPECT_EQ(left, 0) << (left > 0 ? "never shown: \"" : "shown twice: \"") << text << "\"";
    }
    EXPECT_EQ(nothing, 0) << "no-speech outcomes missing (or extra)";
    EXPECT_EQ(dropped, 0) << "broken-connection outcomes missing (or extra)";

    // The clipboard received the finished texts, and only them, in the order they were shown.
    std::vector<std::string> finished;
    for (const std::string& text : shown_) {
        if (text != kNoSpeechCs && text.rfind(kErrorCs, 0) != 0) {
            finished.push_back(text);
        }
    }
    EXPECT_EQ(copied_, finished);

    // The end state: the last outcome in the text area, the last finished text on the
    // clipboard, the window idle.
    EXPECT_EQ(Str(Text()), shown_.back());
    if (!finished.empty()) {
        EXPECT_EQ(Clipboard(), finished.back());
    }
    EXPECT_FALSE(gui().State->IsListening);
    EXPECT_FALSE(MeterShown());
    EXPECT_EQ(Str(gui().ListenBtn->text()), "Poslouchat");
    EXPECT_EQ(Str(Placeholder()), "Přemýšlím...");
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
        Click(gui().ListenBtn);
        ASSERT_TRUE(gui().State->IsListening) << Str(Text());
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
