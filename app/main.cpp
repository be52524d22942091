#include "app/app.h"

int main(int argc, char** argv) {
    return parlova::RunApp(argc, argv, parlova::NewAudioRecorder);
}
