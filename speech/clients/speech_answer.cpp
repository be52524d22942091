#include "speech/clients/speech_answer.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/trim.h"
#include "common/utf8.h"

namespace parlova {

namespace {

using nlohmann::json;

// A whole answer as one JSON value. The reader refuses bytes that are not UTF-8 outright; read
// as U+FFFD, a stray one costs a character instead of the whole answer. Discarded when the
// answer is not JSON.
json parseAnswer(std::string_view body) {
    const std::string text = utf8::SanitizeUtf8(body);
    return json::parse(text.begin(), text.end(), nullptr, false);
}

Error unreadable(std::string_view why) {
    return Error{"The speech service's answer could not be read: " + std::string(why),
                 KindOf(ErrorCause::MalformedAnswer), 0, ErrorCause::MalformedAnswer};
}

}  // namespace

std::string FirstTranscript(std::string_view body) {
    size_t start = 0;
    while (start <= body.size()) {
        const size_t end = std::min(body.find('\n', start), body.size());
        const std::string_view raw = body.substr(start, end - start);
        start = end + 1;
        if (Trim(raw).empty()) {
            continue;
        }
        // The JSON reader refuses bytes that are not UTF-8 outright; read as U+FFFD, a stray
        // one costs a character instead of the whole transcript.
        const std::string piece = utf8::SanitizeUtf8(raw);
        const json value = json::parse(piece.begin(), piece.end(), nullptr, false);
        if (value.is_discarded() || !value.is_object()) {
            continue;
        }
        const auto result = value.find("result");
        if (result == value.end() || !result->is_array() || result->empty() ||
            !result->front().is_object()) {
            continue;
        }
        const auto alternative = result->front().find("alternative");
        if (alternative == result->front().end() || !alternative->is_array() ||
            alternative->empty() || !alternative->front().is_object()) {
            continue;
        }
        const auto transcript = alternative->front().find("transcript");
        if (transcript == alternative->front().end() || !transcript->is_string()) {
            continue;
        }
        return transcript->get<std::string>();
    }
    return {};
}

Result<std::string> JoinedTranscripts(std::string_view body) {
    const json value = parseAnswer(body);
    if (value.is_discarded() || !value.is_object()) {
        return {{}, unreadable("it is not a JSON object")};
    }
    // No "results" at all is how the service says it heard nothing.
    const auto results = value.find("results");
    if (results == value.end()) {
        return {};
    }
    if (!results->is_array()) {
        return {{}, unreadable("\"results\" is not a list")};
    }
    std::string joined;
    for (const json& result : *results) {
        if (!result.is_object()) {
            continue;
        }
        const auto alternatives = result.find("alternatives");
        if (alternatives == result.end() || !alternatives->is_array() || alternatives->empty() ||
            !alternatives->front().is_object()) {
            continue;
        }
        const auto transcript = alternatives->front().find("transcript");
        if (transcript == alternatives->front().end() || !transcript->is_string()) {
            continue;
        }
        // Results after the first often begin with a space of their own; one space between
        // them, never two.
        const std::string_view piece = Trim(transcript->get_ref<const std::string&>());
        if (piece.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += piece;
    }
    return {std::move(joined), {}};
}

Result<std::string> TranscriptionText(std::string_view body) {
    const json value = parseAnswer(body);
    if (value.is_discarded() || !value.is_object()) {
        return {{}, unreadable("it is not a JSON object")};
    }
    const auto text = value.find("text");
    if (text == value.end() || !text->is_string()) {
        return {{}, unreadable("it holds no \"text\"")};
    }
    // Transcription servers like to start the text with a space.
    return {std::string(Trim(text->get_ref<const std::string&>())), {}};
}

std::optional<std::string> ErrorObjectMessage(std::string_view body) {
    // Most failure bodies are pages or plain text; only an object is worth a copy and a parse.
    if (Trim(body).substr(0, 1) != "{") {
        return std::nullopt;
    }
    const json value = parseAnswer(body);
    if (value.is_discarded() || !value.is_object()) {
        return std::nullopt;
    }
    const auto error = value.find("error");
    if (error == value.end()) {
        return std::nullopt;
    }
    // {"error": {"message": "..."}} from the hosted APIs; {"error": "..."} from some local
    // servers.
    if (error->is_string()) {
        return error->get<std::string>();
    }
    if (error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && message->is_string()) {
            return message->get<std::string>();
        }
    }
    return std::nullopt;
}

}  // namespace parlova
