#pragma once

// A miniaudio custom backend for recorder tests and benchmarks. Its capture devices deliver
// nothing by themselves (tests feed the recorder's data callback directly), it can be told to
// fail when a device starts, it can hold a device's uninitialisation until released, and it
// records every call the library makes on it, in order.

#include <condition_variable>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "miniaudio.h"

namespace parlova::testing {

class ScriptedBackend {
public:
    ScriptedBackend() = default;
    ScriptedBackend(const ScriptedBackend&) = delete;
    ScriptedBackend& operator=(const ScriptedBackend&) = delete;

    // The backend list and context configuration to give internal::NewAudioRecorderOn. The
    // backend must outlive the context made from them.
    static std::span<const ma_backend> Backends();
    ma_context_config ContextConfig();

    // What initialising and starting a device return from now on; with `times`, only for that
    // many devices, then success again.
    void SetInitResult(ma_result result, int times = -1);
    void SetStartResult(ma_result result);

    // While held, uninitialising a device blocks (on the thread that uninitialises it) until
    // ReleaseUninit. WaitUntilUninitBlocked returns once a thread is blocked there.
    void HoldUninit();
    void ReleaseUninit();
    void WaitUntilUninitBlocked();

    // The calls seen so far, e.g. {"context-init", "device-init", "device-start"}.
    std::vector<std::string> Events() const;
    // Devices initialised and not yet uninitialised.
    int LiveDevices() const;

private:
    static ma_result onContextInit(ma_context*, const ma_context_config*, ma_backend_callbacks*);
    static ma_result onContextUninit(ma_context*);
    static ma_result onContextEnumerateDevices(ma_context*, ma_enum_devices_callback_proc, void*);
    static ma_result onContextGetDeviceInfo(ma_context*, ma_device_type, const ma_device_id*,
                                            ma_device_info*);
    static ma_result onDeviceInit(ma_device*, const ma_device_config*, ma_device_descriptor*,
                                  ma_device_descriptor*);
    static ma_result onDeviceUninit(ma_device*);
    static ma_result onDeviceStart(ma_device*);
    static ma_result onDeviceStop(ma_device*);

    static ScriptedBackend& of(ma_context* context);
    void record(std::string event);

    mutable std::mutex mu;
    std::condition_variable changed;
    std::vector<std::string> events;
    int liveDevices = 0;
    ma_result initResult = MA_SUCCESS;
    int initFailuresLeft = -1;  // -1: no limit
    ma_result startResult = MA_SUCCESS;
    bool holdUninit = false;
    bool uninitBlocked = false;
};

}  // namespace parlova::testing
