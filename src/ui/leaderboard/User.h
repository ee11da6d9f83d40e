#pragma once

#include <QString>

#include <cstdint>

// One leaderboard entry.
struct User
{
    QString name;
    QString profileUrl;
    std::int64_t interval = 0; // intervals
    std::int64_t time = 0;     // focus minutes
    bool operator==(const User&) const = default;
};
