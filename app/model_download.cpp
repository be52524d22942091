#include "app/model_download.h"

#include <QMetaObject>

#include "config/config_file.h"

namespace parlova {

ModelDownload::ModelDownload(QObject* parent) : QObject(parent) {}

ModelDownload::~ModelDownload() {
    cancel_ = true;
    join();
}

void ModelDownload::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool ModelDownload::Start(const LocalModel& model, Hooks hooks, std::string url) {
    if (running_) {
        return false;
    }
    join();  // the last one has reported its end; its thread is over or about to be
    auto [data, err] = DataFolder();
    if (err) {
        hooks.done({{}, err});
        return true;
    }
    cancel_ = false;
    running_ = true;
    // The destructor joins the thread, so `this` outlives it; a report queued for an object that
    // is gone by then is dropped by Qt.
    auto shared = std::make_shared<Hooks>(std::move(hooks));
    thread_ = std::thread([this, shared, &model, folder = data, url = std::move(url)] {
        DownloadOptions options;
        options.url = url;
        options.cancel = &cancel_;
        options.progress = [this, shared](const DownloadProgress& p) {
            QMetaObject::invokeMethod(
                this,
                [this, shared, p] {
                    if (running_ && shared->progress) {
                        shared->progress(p);
                    }
                },
                Qt::QueuedConnection);
        };
        Result<std::filesystem::path> result = ModelStore(folder).Download(model, options);
        QMetaObject::invokeMethod(
            this,
            [this, shared, result] {
                running_ = false;
                if (shared->done) {
                    shared->done(result);
                }
            },
            Qt::QueuedConnection);
    });
    return true;
}

}  // namespace parlova
