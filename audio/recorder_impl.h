#pragma once

// The recorder's state, shared by audio_recorder.cpp (the operations callers use and the data
// callback) and recorder_device.cpp (the thread that opens and releases the devices).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "audio/audio_recorder.h"
#include "miniaudio.h"

namespace parlova {

struct AudioRecorder::Impl {
    // ---- The recording, shared with the capture thread.

    // True from Start until Stop; written under `mu`, read by the capture thread.
    std::atomic<bool> recording{false};
    // The samples of the current recording, guarded by `mu`.
    std::vector<int16_t> frames;
    // Guards `frames` and the writes of `recording`; the capture thread takes it only to append.
    std::mutex mu;
    // The level receiver of the current recording, copied from LevelCallback by Start while no
    // device exists, so that the capture thread never reads what the caller writes.
    std::function<void(double)> levelReceiver;
    // The capture thread's decoded copy of the current block, kept to avoid an allocation per
    // block. Only one device (so one capture thread) exists at a time.
    std::vector<int16_t> block;

    // ---- The audio library's state, touched only by the device thread once it runs.

    ma_context* ctx = nullptr;
    // The backends and configuration the context is made from, again when it is made anew.
    std::vector<ma_backend> backends;
    ma_context_config contextConfig{};
    // The context's own log, alive as long as Impl; every context made is attached to it.
    ma_log log{};
    ma_log_callback logCallback{};
    bool logReady = false;
    // The capture configuration that every Start copies (written only while the thread idles).
    ma_device_config config{};
    // The device of the current recording, or none.
    ma_device* device = nullptr;
    // The backend of the context, for the tests; readable from any thread.
    std::atomic<ma_backend> backend{ma_backend_null};

    // ---- The device thread and its queue of work.

    enum class Job { Open, Release, Shutdown };
    std::thread thread;
    std::mutex jobsMu;
    std::condition_variable jobsChanged;
    std::deque<std::pair<Job, uint64_t>> jobs;
    // Jobs handed in and jobs done; the thread idles when they are equal.
    uint64_t submitted = 0;
    uint64_t finished = 0;
    // When the thread last went from idle to busy: how long the sound server has kept it.
    std::chrono::steady_clock::time_point busySince{};
    // The result of the last Open, and an Open whose Start stopped waiting for it.
    ma_result openResult = MA_SUCCESS;
    uint64_t abandonedOpen = 0;
    // Set by a Close that stopped waiting: the thread frees Impl when its work is done.
    bool orphaned = false;

    ~Impl();

    // Hands a job to the device thread and returns its number.
    uint64_t submit(Job job);
    // Waits until job `seq` (or, with 0, all work handed in so far) is done; false at `deadline`.
    bool waitFor(uint64_t seq, std::chrono::steady_clock::time_point deadline);
    // The device thread: runs the jobs in order until Shutdown.
    void runJobs();
    // Called by a Close that stopped waiting, with `jobsMu` held: the device thread frees this
    // Impl once its work is done.
    void abandon();
    // Makes the context from `backends` and `contextConfig`, attached to `log`.
    ma_result makeContext();

    // One captured block, on the capture thread (or fed by a test).
    void onBlock(const void* input, ma_uint32 frameCount);

private:
    void releaseContext();
    ma_result tryOpen();
    ma_result openDevice();
    void releaseDevice();
    static void deviceCallback(ma_device* dev, void* output, const void* input,
                               ma_uint32 frameCount);
};

}  // namespace parlova
