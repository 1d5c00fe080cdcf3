// Helpers shared by the wire model tests.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <quorvane/api/commands.hpp>
#include <quorvane/api/events.hpp>
#include <string>

namespace quorvane::api::testing {

inline constexpr const char* kSid = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// An event line around the given payload object text.
inline std::string event_line(const std::string& payload) {
    return R"({"api_version":1,"timestamp":"2026-01-01T12:00:00Z","payload":)" + payload + "}";
}

inline util::SessionId sid() {
    return *util::SessionId::parse(kSid);
}

// A table row: JSON text and either nullptr (it reads) or a piece of the expected error text.
struct Row {
    const char* name;
    std::string json;
    const char* error;
};

template <class Result> void expect_outcome(const Result& result, const Row& row) {
    if (row.error == nullptr) {
        EXPECT_TRUE(result.has_value()) << row.json << "\n  error: " << result.error().to_string();
    } else {
        ASSERT_FALSE(result.has_value()) << row.json;
        EXPECT_NE(result.error().message.find(row.error), std::string::npos)
            << row.json << "\n  wanted: " << row.error << "\n  got: " << result.error().to_string();
    }
}

} // namespace quorvane::api::testing
