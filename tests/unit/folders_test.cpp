#include <gtest/gtest.h>

#include <algorithm>

#include "platform/folders.hpp"
#include "support/run_tool.hpp"

namespace fs = std::filesystem;

TEST(FolderListing, EveryEntryOnceInTheSystemsOrder) {
    bft::TempDir dir;
    for (const char* name : {"a.pof", ".hidden.pof", "with space.txt", "A.POF"}) bft::write_file(dir / name, {});
    fs::create_directory(dir / "sub.pof");
    std::vector<std::string> names;
    ASSERT_TRUE(bf::list_folder(dir.path.string(), names));
    std::vector<std::string> system_order;
    for (const auto& e : fs::directory_iterator(dir.path)) system_order.push_back(e.path().filename().string());
    EXPECT_EQ(names, system_order);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden.pof", "A.POF", "a.pof", "sub.pof", "with space.txt"}));
}

TEST(FolderListing, WhatCannotBeListedGivesNoNames) {
    bft::TempDir dir;
    bft::write_file(dir / "plain", {});
    for (const fs::path& folder : {dir / "missing", dir / "plain", fs::path()}) {
        std::vector<std::string> names{"left over"};
        EXPECT_FALSE(bf::list_folder(folder.string(), names)) << folder;
        EXPECT_TRUE(names.empty());
    }
}

TEST(FolderListing, EntryPathKeepsTheFolderNameAsGiven) {
    EXPECT_EQ(bf::entry_path("in", "a.pof"), "in/a.pof");
    EXPECT_EQ(bf::entry_path("in/", "a.pof"), "in//a.pof");
    EXPECT_EQ(bf::entry_path("/", "a.pof"), "//a.pof");
    std::string deep(600, 'd');  // no length limit
    EXPECT_EQ(bf::entry_path(deep, "a.pof"), deep + "/a.pof");
}
