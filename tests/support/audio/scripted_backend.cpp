#include "tests/support/audio/scripted_backend.h"

#include <cstring>

namespace parlova::testing {

namespace {
constexpr ma_backend kBackends[] = {ma_backend_custom};
}

std::span<const ma_backend> ScriptedBackend::Backends() {
    return kBackends;
}

ma_context_config ScriptedBackend::ContextConfig() {
    ma_context_config config = ma_context_config_init();
    config.pUserData = this;
    config.custom.onContextInit = onContextInit;
    return config;
}

void ScriptedBackend::SetInitResult(ma_result result, int times) {
    std::lock_guard lock(mu);
    initResult = result;
    initFailuresLeft = times;
}

void ScriptedBackend::SetStartResult(ma_result result) {
    std::lock_guard lock(mu);
    startResult = result;
}

void ScriptedBackend::HoldUninit() {
    std::lock_guard lock(mu);
    holdUninit = true;
}

void ScriptedBackend::ReleaseUninit() {
    std::lock_guard lock(mu);
    holdUninit = false;
    changed.notify_all();
}

void ScriptedBackend::WaitUntilUninitBlocked() {
    std::unique_lock lock(mu);
    changed.wait(lock, [this] { return uninitBlocked; });
}

std::vector<std::string> ScriptedBackend::Events() const {
    std::lock_guard lock(mu);
    return events;
}

int ScriptedBackend::LiveDevices() const {
    std::lock_guard lock(mu);
    return liveDevices;
}

ScriptedBackend& ScriptedBackend::of(ma_context* context) {
    return *static_cast<ScriptedBackend*>(context->pUserData);
}

void ScriptedBackend::record(std::string event) {
    std::lock_guard lock(mu);
    events.push_back(std::move(event));
}

ma_result ScriptedBackend::onContextInit(ma_context* context, const ma_context_config*,
                                         ma_backend_callbacks* callbacks) {
    // Neither a read nor a data-loop callback: miniaudio treats the backend as asynchronous
    // and runs no capture thread of its own, so nothing arrives unless a test sends it.
    callbacks->onContextInit = onContextInit;
    callbacks->onContextUninit = onContextUninit;
    callbacks->onContextEnumerateDevices = onContextEnumerateDevices;
    callbacks->onContextGetDeviceInfo = onContextGetDeviceInfo;
    callbacks->onDeviceInit = onDeviceInit;
    callbacks->onDeviceUninit = onDeviceUninit;
    callbacks->onDeviceStart = onDeviceStart;
    callbacks->onDeviceStop = onDeviceStop;
    of(context).record("context-init");
    return MA_SUCCESS;
}

ma_result ScriptedBackend::onContextUninit(ma_context* context) {
    of(context).record("context-uninit");
    return MA_SUCCESS;
}

ma_result ScriptedBackend::onContextEnumerateDevices(ma_context* context,
                                                     ma_enum_devices_callback_proc callback,
                                                     void* userData) {
    ma_device_info info{};
    std::strcpy(info.name, "Scripted microphone");
    info.isDefault = MA_TRUE;
    callback(context, ma_device_type_capture, &info, userData);
    return MA_SUCCESS;
}

ma_result ScriptedBackend::onContextGetDeviceInfo(ma_context*, ma_device_type deviceType,
                                                  const ma_device_id*, ma_device_info* info) {
    if (deviceType != ma_device_type_capture) {
        return MA_NO_DEVICE;
    }
    std::strcpy(info->name, "Scripted microphone");
    info->isDefault = MA_TRUE;
    info->nativeDataFormatCount = 1;
    info->nativeDataFormats[0].format = ma_format_s16;
    info->nativeDataFormats[0].channels = 1;
    info->nativeDataFormats[0].sampleRate = 16000;
    return MA_SUCCESS;
}

ma_result ScriptedBackend::onDeviceInit(ma_device* device, const ma_device_config* config,
                                        ma_device_descriptor*, ma_device_descriptor* capture) {
    ScriptedBackend& self = of(device->pContext);
    std::lock_guard lock(self.mu);
    if (self.initResult != MA_SUCCESS || config->deviceType != ma_device_type_capture) {
        self.events.push_back("device-init-failed");
        const ma_result failed =
            self.initResult != MA_SUCCESS ? self.initResult : MA_DEVICE_TYPE_NOT_SUPPORTED;
        if (self.initFailuresLeft > 0 && --self.initFailuresLeft == 0) {
            self.initResult = MA_SUCCESS;
        }
        return failed;
    }
    // Deliver exactly what the recorder asks for, so miniaudio converts nothing.
    capture->format = ma_format_s16;
    capture->channels = 1;
    capture->sampleRate = 16000;
    capture->channelMap[0] = MA_CHANNEL_MONO;
    capture->periodSizeInFrames = 160;
    capture->periodCount = 2;
    ++self.liveDevices;
    self.events.push_back("device-init");
    return MA_SUCCESS;
}

ma_result ScriptedBackend::onDeviceUninit(ma_device* device) {
    ScriptedBackend& self = of(device->pContext);
    std::unique_lock lock(self.mu);
    self.uninitBlocked = self.holdUninit;
    self.changed.notify_all();
    self.changed.wait(lock, [&self] { return !self.holdUninit; });
    self.uninitBlocked = false;
    --self.liveDevices;
    self.events.push_back("device-uninit");
    return MA_SUCCESS;
}

ma_result ScriptedBackend::onDeviceStart(ma_device* device) {
    ScriptedBackend& self = of(device->pContext);
    std::lock_guard lock(self.mu);
    self.events.push_back(self.startResult == MA_SUCCESS ? "device-start" : "device-start-failed");
    return self.startResult;
}

ma_result ScriptedBackend::onDeviceStop(ma_device* device) {
    of(device->pContext).record("device-stop");
    return MA_SUCCESS;
}

}  // namespace parlova::testing
