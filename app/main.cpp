#include <cstdio>

#include "app/app.h"
#include "app/instance_link.h"
#include "app/main_window.h"
#ifdef PARLOVA_OFFLINE_ENGINE
#include "app/offline_engine.h"
#endif

int main(int argc, char** argv) {
    using namespace parlova;
    const bool toggle = AsksForToggle(argc, argv);
    const QString socketName = InstanceSocketName();
    // Parlova already runs for this user: it takes the wish, and this start ends here.
    if (HandToRunningInstance(toggle ? InstanceRequest::Toggle : InstanceRequest::Show,
                              socketName)) {
        return 0;
    }
    std::unique_ptr<OfflineEngine> offline;
#ifdef PARLOVA_OFFLINE_ENGINE
    offline = NewOfflineEngine();
#endif
    const auto whenRunning = [toggle, socketName](MainWindow& window) {
        auto* link = new InstanceLink(
            socketName,
            [&window](InstanceRequest request) {
                if (request == InstanceRequest::Toggle) {
                    window.ToggleFromShortcut();
                    return;
                }
                window.showNormal();
                window.raise();
                window.activateWindow();
            },
            &window);
        if (!link->Listening()) {
            std::fprintf(stderr, "parlova: later starts cannot reach this one: %s\n",
                         link->Problem().toLocal8Bit().constData());
        }
        if (toggle) {
            window.ToggleFromShortcut();
        }
    };
    return RunApp(argc, argv, NewAudioRecorder, whenRunning, std::move(offline));
}
