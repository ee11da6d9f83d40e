#pragma once

#include "Database.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace devcloud {

// One support request as the web server received it.
struct ReceivedFeedback
{
    std::string contentType;
    std::string body;
    std::optional<std::string> feedback;
    std::optional<std::string> suggestions;
    std::optional<std::string> email;
    nlohmann::json answer;
};

// The support requests received, kept so tests can read them back.
class FeedbackStore
{
public:
    explicit FeedbackStore(Database& database);

    void add(const ReceivedFeedback& feedback);
    // Oldest first: [{"id","receivedAt","contentType","body","feedback","suggestions","email","answer"}].
    nlohmann::json list() const;

private:
    Database& m_database;
};

} // namespace devcloud
