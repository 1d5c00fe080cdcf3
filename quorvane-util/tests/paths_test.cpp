/*
 * Tests how the socket path follows QUORVANE_SOCKET, XDG_RUNTIME_DIR and USER. Each row gets a
 * fresh EnvGuard that sets the three variables from optional values, with std::nullopt leaving a
 * variable unset, and then compares the native path string. The rows expect QUORVANE_SOCKET used
 * verbatim first, then the runtime dir joined with quorvaned/quorvaned.sock, then /tmp/quorvaned-
 * plus the user name or unknown; a value that is not valid UTF-8 counts as unset.
 */
#include "env_guard.hpp"

#include <gtest/gtest.h>
#include <quorvane/util/paths.hpp>

namespace quorvane::util {
namespace {

using Var = std::optional<std::string>;

struct PathRow {
    const char* name;
    Var socket;
    Var runtime_dir;
    Var user;
    std::string expected;
};

// Holds bytes that is_valid_utf8 rejects, so utf8_env treats any variable set to this value as
// unset.
const std::string kBadUtf8 = "/run/\xff\xfe/sock";

TEST(DefaultSocketPath, FollowsTheEnvironment) {
    // QUORVANE_SOCKET is kept as given even when it is relative, padded with spaces or empty. An
    // empty runtime dir yields a relative path because an empty left side joins to just its right
    // side. A trailing slash does not double the separator, and an empty USER is kept, while only
    // an unset or invalid one becomes unknown.
    const PathRow rows[] = {
        {"socket wins", "/srv/q.sock", "/run/user/1000", "ann", "/srv/q.sock"},
        {"socket unchanged, relative", "rel/../x.sock", "/run/user/1000", "ann", "rel/../x.sock"},
        {"socket with spaces kept", " /a b ", std::nullopt, std::nullopt, " /a b "},
        {"empty socket gives empty path", "", "/run/user/1000", "ann", ""},
        {"runtime dir", std::nullopt, "/run/user/1000", "ann",
         "/run/user/1000/quorvaned/quorvaned.sock"},
        {"runtime dir with trailing slash", std::nullopt, "/run/user/1000/", "ann",
         "/run/user/1000/quorvaned/quorvaned.sock"},
        {"empty runtime dir is relative", std::nullopt, "", "ann", "quorvaned/quorvaned.sock"},
        {"socket not UTF-8 falls through", kBadUtf8, "/run/user/7", "ann",
         "/run/user/7/quorvaned/quorvaned.sock"},
        {"runtime dir not UTF-8 falls through", std::nullopt, kBadUtf8, "ann",
         "/tmp/quorvaned-ann/quorvaned.sock"},
        {"user", std::nullopt, std::nullopt, "ann", "/tmp/quorvaned-ann/quorvaned.sock"},
        {"no user", std::nullopt, std::nullopt, std::nullopt,
         "/tmp/quorvaned-unknown/quorvaned.sock"},
        {"empty user", std::nullopt, std::nullopt, "", "/tmp/quorvaned-/quorvaned.sock"},
        {"user not UTF-8", std::nullopt, std::nullopt, "\xc3",
         "/tmp/quorvaned-unknown/quorvaned.sock"},
        {"user with multibyte UTF-8", std::nullopt, std::nullopt, "j\xc3\xb6rg",
         "/tmp/quorvaned-j\xc3\xb6rg/quorvaned.sock"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::EnvGuard env;
        env.set("QUORVANE_SOCKET", row.socket);
        env.set("XDG_RUNTIME_DIR", row.runtime_dir);
        env.set("USER", row.user);
        EXPECT_EQ(default_socket_path().native(), row.expected);
        // Whenever QUORVANE_SOCKET is unset or invalid, default_socket_path falls through, so
        // socket_path_without_env must give the same path.
        if (!row.socket || row.socket == kBadUtf8) {
            EXPECT_EQ(socket_path_without_env().native(), row.expected);
        }
    }
}

// A valid QUORVANE_SOCKET must not leak into socket_path_without_env.
TEST(DefaultSocketPath, WithoutEnvIgnoresQuorvaneSocket) {
    testing::EnvGuard env;
    env.set("QUORVANE_SOCKET", "/srv/q.sock");
    env.set("XDG_RUNTIME_DIR", "/run/user/5");
    EXPECT_EQ(socket_path_without_env().native(), "/run/user/5/quorvaned/quorvaned.sock");
}

// The true rows span two-, three- and four-byte sequences, and each false row trips one rejection
// in is_valid_utf8; the fixed /r runtime dir makes each result easy to tell apart.
TEST(DefaultSocketPath, ValidUtf8Table) {
    // Each value stands in QUORVANE_SOCKET; an invalid one falls through to the runtime dir.
    const struct {
        std::string value;
        bool valid;
    } rows[] = {
        {"/a\xc3\xa9", true},      {"/a\xe2\x82\xac", true},      {"/a\xf0\x9f\x98\x80", true},
        {"/a\xc3", false},         {"/a\xc0\xaf", false},         {"/a\xe0\x80\xaf", false},
        {"/a\xed\xa0\x80", false}, {"/a\xf4\x90\x80\x80", false}, {"/a\x80", false},
        {"/a\xf0\x9f\x98", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        testing::EnvGuard env;
        env.set("QUORVANE_SOCKET", row.value);
        env.set("XDG_RUNTIME_DIR", "/r");
        EXPECT_EQ(default_socket_path().native(),
                  row.valid ? row.value : std::string("/r/quorvaned/quorvaned.sock"));
    }
}

} // namespace
} // namespace quorvane::util
