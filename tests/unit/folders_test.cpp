/*
 * Checks folder listing and path joining against real folders made for each test. Listings are
 * compared with what std::filesystem reports for the same folder, and failures must give a reason
 * and no entries. Path joining is checked on strings alone.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/folders.hpp"
#include "support/run_tool.hpp"

namespace fs = std::filesystem;

TEST(FolderListing, EveryEntryOnceInTheSystemsOrder) {
    bft::TempDir dir;
#if defined(_WIN32)
    const char* other_case = "B.POF";  // this file system takes A.POF for a.pof
#else
    const char* other_case = "A.POF";
#endif
    for (const char* name : {"a.pof", ".hidden.pof", "with space.txt", other_case}) bft::write_file(dir / name, {});
    // A folder with a model's extension: is_folder has to come from the entry itself, not from its
    // name.
    fs::create_directory(dir / "sub.pof");
    std::vector<bf::FolderEntry> entries;
    ASSERT_FALSE(bf::list_folder_entries(dir.path.string(), entries));
    std::vector<std::string> names;
    for (const auto& e : entries) {
        names.push_back(e.name);
        EXPECT_EQ(e.is_folder, e.name == "sub.pof") << e.name;
    }
    std::vector<std::string> system_order;
    for (const auto& e : fs::directory_iterator(dir.path)) system_order.push_back(e.path().filename().string());
    // Compared before sorting, since the order is what is tested here; the sorted comparison below
    // then pins the exact set of names.
    EXPECT_EQ(names, system_order);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden.pof", other_case, "a.pof", "sub.pof", "with space.txt"}));
}

TEST(FolderListing, WhatCannotBeListedGivesNoNames) {
    bft::TempDir dir;
    bft::write_file(dir / "plain", {});
    for (const fs::path& folder : {dir / "missing", dir / "plain", fs::path()}) {
        // Starts with an entry in the list, so a failed call that merely added nothing would be
        // caught.
        std::vector<bf::FolderEntry> entries{{"left over", false}};
        bf::SystemFailure failed = bf::list_folder_entries(folder.string(), entries);
        ASSERT_TRUE(failed) << folder;
        EXPECT_TRUE(entries.empty());
        EXPECT_NE(failed->code, 0) << folder;
        EXPECT_FALSE(failed->reason.empty()) << folder;
    }
}

TEST(FolderListing, EntryPathKeepsTheFolderNameAsGiven) {
    const std::string s(1, bf::path_separator);
    EXPECT_EQ(bf::entry_path("in", "a.pof"), "in" + s + "a.pof");
    // A separator at the end is kept and another added, so "in/" gives "in//a.pof".
    EXPECT_EQ(bf::entry_path("in" + s, "a.pof"), "in" + s + s + "a.pof");
    EXPECT_EQ(bf::entry_path(s, "a.pof"), s + s + "a.pof");
    std::string deep(600, 'd');  // no length limit
    EXPECT_EQ(bf::entry_path(deep, "a.pof"), deep + s + "a.pof");
}
