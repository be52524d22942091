// The built-in recogniser behind the app's OfflineEngine: one LocalService for the whole run,
// so that the model stays loaded from one dictation to the next.

#include "app/offline_engine.h"

#include "local/local.h"

namespace parlova {

namespace {

class Engine final : public OfflineEngine {
public:
    Recognizer Bind(const std::filesystem::path& model, bool modelPunctuation) override {
        LocalOptions options;
        options.modelPunctuation = modelPunctuation;
        return service_.Bind(model, options);
    }
    void Close() override { service_.Close(); }

private:
    LocalService service_;
};

}  // namespace

std::unique_ptr<OfflineEngine> NewOfflineEngine() {
    return std::make_unique<Engine>();
}

}  // namespace parlova
