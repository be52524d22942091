#include "app/model_download.h"

#include <QLocale>
#include <QMetaObject>
#include <cmath>

#include "app/qt_text.h"
#include "app/texts.h"
#include "config/config_file.h"

namespace parlova {

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;

QString timeLeft(double seconds) {
    if (seconds < 0) {
        return QStringLiteral("?");
    }
    const auto s = static_cast<long long>(std::ceil(seconds));
    if (s < 60) {
        return QStringLiteral("%1 s").arg(s);
    }
    return QStringLiteral("%1 min").arg((s + 59) / 60);
}

}  // namespace

QString MegabytesText(uint64_t bytes) {
    return QString::number(
        static_cast<qulonglong>(std::ceil(static_cast<double>(bytes) / kMegabyte)));
}

QString DownloadProgressText(const DownloadProgress& p, bool czech) {
    return Q(texts::kDownloadProgress.Pick(czech))
        .arg(MegabytesText(p.received), MegabytesText(p.total),
             QLocale(czech ? QLocale::Czech : QLocale::English)
                 .toString(p.bytesPerSecond / kMegabyte, 'f', 1),
             timeLeft(p.secondsLeft));
}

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

void ModelDownload::Watch(QObject* context, Hooks hooks) {
    watchers_.push_back({context, std::move(hooks)});
}

void ModelDownload::tell(const std::function<void(const Hooks&)>& call) {
    std::erase_if(watchers_, [](const Watcher& w) { return w.context.isNull(); });
    // A watcher may open or close a screen that adds or drops watchers: go over a copy.
    const std::vector<Watcher> now = watchers_;
    for (const Watcher& w : now) {
        if (!w.context.isNull()) {
            call(w.hooks);
        }
    }
}

bool ModelDownload::Start(const LocalModel& model, std::string url) {
    if (running_ != nullptr) {
        return false;
    }
    join();  // the last one has reported its end; its thread is over or about to be
    running_ = &model;
    tell([&](const Hooks& h) {
        if (h.started) {
            h.started(model);
        }
    });
    auto [data, err] = DataFolder();
    if (err) {
        running_ = nullptr;
        tell([&](const Hooks& h) {
            if (h.done) {
                h.done(model, {{}, err});
            }
        });
        return true;
    }
    cancel_ = false;
    // The destructor joins the thread, so `this` outlives it; a report queued for an object that
    // is gone by then is dropped by Qt.
    thread_ = std::thread([this, &model, folder = data, url = std::move(url)] {
        DownloadOptions options;
        options.url = url;
        options.cancel = &cancel_;
        options.progress = [this](const DownloadProgress& p) {
            QMetaObject::invokeMethod(
                this,
                [this, p] {
                    if (running_ != nullptr) {
                        tell([&](const Hooks& h) {
                            if (h.progress) {
                                h.progress(p);
                            }
                        });
                    }
                },
                Qt::QueuedConnection);
        };
        Result<std::filesystem::path> result = ModelStore(folder).Download(model, options);
        QMetaObject::invokeMethod(
            this,
            [this, &model, result] {
                running_ = nullptr;
                tell([&](const Hooks& h) {
                    if (h.done) {
                        h.done(model, result);
                    }
                });
            },
            Qt::QueuedConnection);
    });
    return true;
}

}  // namespace parlova
