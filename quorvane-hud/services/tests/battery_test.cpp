/*
 * Tests BatteryStatus::read against power-supply trees built in temporary directories, and tests
 * icon_name. Each read case builds a fresh tree from battery entries (capacity and status files),
 * adapter entries (an online file) or plain files, then compares the whole result. Because the
 * reader follows the directory listing, the ordering test reads that listing first and derives its
 * expectation from it.
 */
#include "quorvane/hud/services/battery.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quorvane::hud::BatteryStatus;

namespace {

// A power-supply class tree in a fresh temporary directory, removed again afterwards.
class PowerSupplyTree {
public:
    PowerSupplyTree() {
        // mkdtemp rewrites the trailing XXXXXX in place, hence the writable string buffer. On
        // failure the constructor throws before root_ is set, so the test stops before touching
        // any path.
        std::string tmpl = (fs::temp_directory_path() / "quorvane-battery-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = tmpl;
    }
    ~PowerSupplyTree() {
        // Uses the error_code overload so a failed removal cannot throw out of the destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    PowerSupplyTree(const PowerSupplyTree&) = delete;
    PowerSupplyTree& operator=(const PowerSupplyTree&) = delete;

    // Only the fact that this is a regular file matters, not its content.
    void add_file(const std::string& name) { std::ofstream(root_ / name) << "not a directory"; }

    void add(const std::string& entry, const std::map<std::string, std::string>& files) {
        fs::create_directories(root_ / entry);
        for (const auto& [name, content] : files) {
            // Contents are written exactly as given with nothing appended, so each case controls
            // its trailing newlines and blanks.
            std::ofstream(root_ / entry / name, std::ios::binary) << content;
        }
    }
    const fs::path& path() const { return root_; }

    // The entry names in the order the directory listing returns them.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        // directory_iterator order is unspecified, which is why ListingOrderDecides asks for it
        // instead of assuming creation order.
        for (const auto& e : fs::directory_iterator(root_)) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }

private:
    fs::path root_;
};

using Files = std::map<std::string, std::string>;
struct Entry {
    std::string name;
    Files files;
    bool plain_file = false; // a regular file in place of the entry's directory
};

struct ReadCase {
    const char* what;
    std::vector<Entry> entries;
    // Left as nullopt when the reader is expected to report no battery at all.
    std::optional<BatteryStatus> expected;
};

// Values are written byte for byte, so callers add "\n" themselves where a case needs it.
Files battery(const std::string& capacity, const std::string& status) {
    return {{"capacity", capacity}, {"status", status}};
}
Files adapter(const std::string& online) {
    return {{"online", online}};
}

} // namespace

TEST(BatteryRead, ReadsTheTreeAsExpected) {
    // Capacity 255 is expected to come back limited to 100, while 256, negative, empty or
    // sign-only text drops the entry. "Charging", "charging" and "FULL" count as charging, but
    // "Not charging" does not.
    const std::vector<ReadCase> cases = {
        {"only an adapter gives none", {{"AC", adapter("1\n")}}, std::nullopt},
        {"empty directory gives none", {}, std::nullopt},
        {"discharging battery and online adapter",
         {{"BAT0", battery("87\n", "Discharging\n")}, {"AC", adapter("1\n")}},
         BatteryStatus{87, false, true}},
        {"capacity 255 is limited to 100",
         {{"BAT0", battery("255", "Unknown")}},
         BatteryStatus{100, false, false}},
        {"capacity 256 drops the entry", {{"BAT0", battery("256", "Full")}}, std::nullopt},
        {"negative capacity drops the entry", {{"BAT0", battery("-5", "Full")}}, std::nullopt},
        {"non-numeric capacity drops the entry", {{"BAT0", battery("abc", "Full")}}, std::nullopt},
        {"empty capacity drops the entry", {{"BAT0", battery("", "Full")}}, std::nullopt},
        {"a sign alone drops the entry", {{"BAT0", battery("+", "Full")}}, std::nullopt},
        {"plus sign and blanks, status FULL",
         {{"BAT0", battery("  +42 \n", "FULL")}},
         BatteryStatus{42, true, false}},
        {"unicode blanks are trimmed too",
         {{"BAT0", battery("\u00a042\u3000", "\u2003charging\u00a0")}},
         BatteryStatus{42, true, false}},
        {"Not charging does not count as charging",
         {{"BAT0", battery("50", "Not charging")}},
         BatteryStatus{50, false, false}},
        {"missing status drops the battery", {{"BAT0", {{"capacity", "50"}}}}, std::nullopt},
        {"status that is not UTF-8 drops the battery",
         {{"BAT0", battery("50", "Full\xff")}},
         std::nullopt},
        {"lower-case bat is not a battery", {{"bat0", battery("50", "Full")}}, std::nullopt},
        {"adapter offline",
         {{"BAT0", battery("5", "Discharging")}, {"AC0", adapter("0")}},
         BatteryStatus{5, false, false}},
        {"adapter with empty online file is offline",
         {{"BAT0", battery("5", "Discharging")}, {"ACAD", adapter("")}},
         BatteryStatus{5, false, false}},
        {"name containing ADP is an adapter",
         {{"BAT0", battery("5", "Discharging")}, {"xADPy", adapter(" 1 ")}},
         BatteryStatus{5, false, true}},
        {"adapter without an online file changes nothing",
         {{"BAT0", battery("5", "Discharging")}, {"ADP", {}}},
         BatteryStatus{5, false, false}},
        {"a file in place of an entry directory is skipped",
         {{"BAT1", battery("70", "Charging")}, {"BAT9", {}, true}},
         BatteryStatus{70, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh tree per case keeps entries from one case out of the next.
        PowerSupplyTree tree;
        for (const auto& e : c.entries) {
            if (e.plain_file) {
                tree.add_file(e.name);
            } else {
                tree.add(e.name, e.files);
            }
        }
        // BatteryStatus fields are percent, charging and ac_online, in that order, and are
        // compared as a whole.
        EXPECT_EQ(BatteryStatus::read(tree.path()), c.expected);
    }
}

TEST(BatteryRead, MissingDirectoryOrFileGivesNone) {
    PowerSupplyTree tree;
    // Both a missing root and a root that is a regular file give none.
    EXPECT_EQ(BatteryStatus::read(tree.path() / "does-not-exist"), std::nullopt);
    tree.add_file("plain-file");
    EXPECT_EQ(BatteryStatus::read(tree.path() / "plain-file"), std::nullopt);
}

// The entry listed last wins, for batteries and for adapters alike: the reader follows the
// directory's own order and does not sort.
TEST(BatteryRead, ListingOrderDecides) {
    PowerSupplyTree tree;
    tree.add("BAT0", battery("40", "Discharging"));
    tree.add("BAT1", battery("90", "Charging"));
    tree.add("AC", adapter("1"));
    tree.add("ADP1", adapter("0"));

    const auto order = tree.listing();
    auto position = [&](const std::string& n) {
        return std::find(order.begin(), order.end(), n) - order.begin();
    };
    // For a listing of BAT1, AC, BAT0, ADP1, bat1_last is false, so 40 and not charging are
    // expected.
    const bool bat1_last = position("BAT1") > position("BAT0");
    const bool adp1_last = position("ADP1") > position("AC");

    const auto status = BatteryStatus::read(tree.path());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->percent, bat1_last ? 90 : 40);
    EXPECT_EQ(status->charging, bat1_last);
    // The adapter listed last decides. AC says 1 and ADP1 says 0, so the adapter is online only
    // when AC comes after ADP1.
    EXPECT_EQ(status->ac_online, !adp1_last);
}

TEST(BatteryIcon, FollowsChargingThenAdapterThenLevel) {
    struct Row {
        BatteryStatus status;
        const char* icon;
    };
    // Charging wins over the adapter and turns into "charged" at 100. An online adapter without
    // charging gives plugged-in. Levels round down to tens (9 gives 0, 55 gives 50, 87 gives 80),
    // and 255 shows as 100.
    const std::vector<Row> rows = {
        {{87, false, true}, "battery-level-80-plugged-in-symbolic"},
        {{100, true, false}, "battery-level-100-charged-symbolic"},
        {{100, true, true}, "battery-level-100-charged-symbolic"},
        {{99, true, false}, "battery-level-90-charging-symbolic"},
        {{0, false, false}, "battery-level-0-symbolic"},
        {{9, false, false}, "battery-level-0-symbolic"},
        {{10, false, false}, "battery-level-10-symbolic"},
        {{100, false, false}, "battery-level-100-symbolic"},
        {{100, false, true}, "battery-level-100-plugged-in-symbolic"},
        {{55, true, true}, "battery-level-50-charging-symbolic"},
        {{255, false, false}, "battery-level-100-symbolic"},
    };
    for (const auto& r : rows) {
        // Traced by percent, since several rows share the same flags.
        SCOPED_TRACE(r.status.percent);
        EXPECT_STREQ(r.status.icon_name(), r.icon);
    }
}
