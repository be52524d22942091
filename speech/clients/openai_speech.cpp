// The transcription request of OpenAI-compatible servers: a multipart form with the recording
// as a WAV file.

#include <string>

#include "common/wav.h"
#include "speech/clients/clients.h"
#include "speech/clients/speech_answer.h"
#include "speech/exchange/service_request.h"

namespace parlova {

namespace {

constexpr char kTranscriptionsPath[] = "/audio/transcriptions";

// "cs" for "cs-CZ": these servers take the language without its region.
std::string primaryLanguage(const std::string& language) {
    return language.substr(0, language.find_first_of("-_"));
}

std::string formPart(std::string_view boundary, std::string_view name, std::string_view value) {
    return "--" + std::string(boundary) + "\r\nContent-Disposition: form-data; name=\"" +
           std::string(name) + "\"\r\n\r\n" + std::string(value) + "\r\n";
}

std::string multipartBody(std::string_view boundary, const std::string& wav,
                          const std::string& model, const std::string& language,
                          const std::string& prompt) {
    std::string body = "--" + std::string(boundary) +
                       "\r\nContent-Disposition: form-data; name=\"file\"; "
                       "filename=\"speech.wav\"\r\nContent-Type: audio/wav\r\n\r\n";
    body.reserve(body.size() + wav.size() + 512);
    body += wav;
    body += "\r\n";
    body += formPart(boundary, "model", model);
    body += formPart(boundary, "language", language);
    body += formPart(boundary, "response_format", "json");
    if (!prompt.empty()) {
        body += formPart(boundary, "prompt", prompt);
    }
    body += "--" + std::string(boundary) + "--\r\n";
    return body;
}

// A boundary that occurs nowhere in the recording or the prompt: audio is arbitrary bytes and
// the prompt is the user's own text, so one that happens to hold the first guess gets a longer
// one (a prompt that held it would otherwise end its part early and smuggle in fields).
std::string boundaryFor(const std::string& wav, const std::string& prompt) {
    std::string boundary = "parlova-form-boundary-7f3a9c";
    while (wav.find(boundary) != std::string::npos || prompt.find(boundary) != std::string::npos) {
        boundary += "-x";
    }
    return boundary;
}

}  // namespace

Result<std::string> TranscribeOpenAI(const ServiceConfig& config,
                                     const std::vector<int16_t>& samples, int64_t sampleRate,
                                     const std::string& language, const std::atomic<bool>* cancel) {
    auto [post, err] = ServicePost(config, kTranscriptionsPath, cancel);
    if (err) {
        return {{}, err};
    }
    const std::string wav = WavBytes(samples, static_cast<uint32_t>(sampleRate));
    const std::string boundary = boundaryFor(wav, config.prompt);
    const std::string body =
        multipartBody(boundary, wav, config.model.empty() ? kDefaultModel : config.model,
                      primaryLanguage(language), config.prompt);
    post.headers = {"Content-Type: multipart/form-data; boundary=" + boundary};
    // A local server needs no key; an empty Bearer would only confuse it.
    if (!config.apiKey.empty()) {
        post.headers.push_back("Authorization: Bearer " + config.apiKey);
    }
    post.body = body;
    return ServiceAnswer(PostRequest(post), config, true, TranscriptionText);
}

}  // namespace parlova
