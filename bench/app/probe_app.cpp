// The real program, started the way main() starts it, with a probe attached.
//
//   probe_app first-paint        prints the clock at the first painted frame and quits
//   probe_app record <seconds>   presses Listen at once and quits after that many seconds

#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "bench/app/first_paint.h"

namespace {
bool recordMode = false;
void InstallProbe() {
    if (!recordMode) {
        parlova::bench::FirstPaintProbe::Install();
    }
}
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(InstallProbe)

int main(int argc, char** argv) {
    const bool record = argc >= 3 && std::strcmp(argv[1], "record") == 0;
    recordMode = record;
    const int seconds = record ? std::atoi(argv[2]) : 0;
    int qtArgc = 1;
    return parlova::RunApp(qtArgc, argv, parlova::NewAudioRecorder,
                           [record, seconds](parlova::MainWindow& window) {
                               if (!record) {
                                   return;
                               }
                               window.findChild<QPushButton*>("ListenBtn")->click();
                               std::printf("listening=%d\n", window.State().IsListening ? 1 : 0);
                               std::fflush(stdout);
                               QTimer::singleShot(seconds * 1000, [] { parlova::QuitApp(); });
                           });
}
