// The case-blind lookup stays right while its directory listings are reused: changes made behind
// the layer's back, the layer's own changes, directories with many names and more directories
// than the cache keeps; and the index of names behind each listing.
#include "platform/posix/lookup_cache.h"
#include "platform/posix/name_index.h"
#include "tests/unit/platform/scratch_drive.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class tcLookupCache : public tcScratchDrive {
protected:
    /// The host path the layer resolves a DOS path to.
    std::string Resolve(const std::string& dosPath) const {
        std::string host;
        EXPECT_EQ(drives::ResolveHostPath(dosPath.c_str(), host), 0) << dosPath;
        return host;
    }

    /// Creates an empty file through the layer.
    static bool CreateThroughLayer(const std::string& dosPath) {
        FILE* file = crt::fopen(dosPath.c_str(), "wb");
        if (!file)
            return false;
        std::fclose(file);
        return true;
    }

    /// Moves the modification time of a directory an hour back, so that a listing read now is
    /// taken long after the directory's last change and is reused unread.
    void Age(const std::string& relative) const {
        fs::last_write_time(Host(relative),
                            fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
};

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return crt::stricmp(a.c_str(), b.c_str()) == 0;
}

TEST_F(tcLookupCache, ChangesBehindTheLayersBackAreSeenByTheNextLookup) {
    const struct {
        const char* what;
        std::vector<const char*> files; ///< made before the first lookup
        const char* firstLookup;        ///< fills the cache
        std::function<void(const fs::path&)> change;
        const char* lookup;
        const char* expected; ///< below the scratch root
    } cases[] = {
        {"created",
         {"D/Other.Txt"},
         "c:\\d\\foo.txt",
         [](const fs::path& d) { std::ofstream(d / "Foo.Txt") << "x"; },
         "c:\\d\\FOO.TXT",
         "D/Foo.Txt"},
        {"removed",
         {"D/Foo.Txt"},
         "c:\\d\\foo.txt",
         [](const fs::path& d) { fs::remove(d / "Foo.Txt"); },
         "c:\\d\\FOO.TXT",
         "D/FOO.TXT"},
        {"renamed",
         {"D/Old.Txt"},
         "c:\\d\\old.txt",
         [](const fs::path& d) { fs::rename(d / "Old.Txt", d / "New.Txt"); },
         "c:\\d\\old.txt",
         "D/old.txt"},
        {"renamed, new name",
         {"D/Old.Txt"},
         "c:\\d\\old.txt",
         [](const fs::path& d) { fs::rename(d / "Old.Txt", d / "New.Txt"); },
         "c:\\d\\NEW.txt",
         "D/New.Txt"},
        {"renamed to another case",
         {"D/Foo.Txt"},
         "c:\\d\\foo.txt",
         [](const fs::path& d) { fs::rename(d / "Foo.Txt", d / "FOO.TXT"); },
         "c:\\d\\foo.txt",
         "D/FOO.TXT"},
        {"second name alike",
         {"D/Foo.Txt"},
         "c:\\d\\foo.txt",
         [](const fs::path& d) {
             fs::remove(d / "Foo.Txt");
             std::ofstream(d / "fOO.txt") << "x";
         },
         "c:\\d\\FOO.TXT",
         "D/fOO.txt"},
        {"directory replaced",
         {"D/Foo.Txt"},
         "c:\\d\\foo.txt",
         [](const fs::path& d) {
             fs::remove_all(d);
             fs::create_directory(d);
             std::ofstream(d / "FOO.txt") << "x";
         },
         "c:\\d\\foo.txt",
         "D/FOO.txt"},
        {"subdirectory created",
         {"D/Other.Txt"},
         "c:\\d\\sub\\a.txt",
         [](const fs::path& d) {
             fs::create_directory(d / "SUB");
             std::ofstream(d / "SUB" / "A.TXT") << "x";
         },
         "c:\\d\\sub\\a.txt",
         "D/SUB/A.TXT"},
    };
    for (const bool aged : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (aged ? ", listing reused" : ", fresh directory"));
            fs::remove_all(Host("D"));
            for (const char* file : c.files)
                WriteFile(file, "x");
            if (aged)
                Age("D");
            Resolve(c.firstLookup);
            Resolve(c.firstLookup); // the second answer comes from the cached listing
            c.change(Host("D"));
            EXPECT_EQ(Resolve(c.lookup), Host(c.expected).string());
        }
    }
}

TEST_F(tcLookupCache, TheLayersOwnChangesAreSeenAtOnce) {
    fs::create_directories(Host("D"));
    WriteFile("D/Keep.Txt", "x");
    Age("D");
    Resolve("c:\\d\\keep.txt");

    ASSERT_TRUE(CreateThroughLayer("c:\\d\\New.Txt"));
    EXPECT_EQ(Resolve("c:\\d\\NEW.TXT"), Host("D/New.Txt").string());
    ASSERT_EQ(crt::mkdir("c:\\d\\Sub"), 0);
    EXPECT_EQ(Resolve("c:\\d\\SUB\\x.txt"), Host("D/Sub/x.txt").string());
    ASSERT_TRUE(CreateThroughLayer("c:\\d\\SUB\\Inner.Txt"));
    EXPECT_EQ(Resolve("c:\\d\\sub\\inner.txt"), Host("D/Sub/Inner.Txt").string());

    ASSERT_EQ(crt::remove("c:\\d\\sub\\inner.txt"), 0);
    EXPECT_EQ(Resolve("c:\\d\\sub\\INNER.TXT"), Host("D/Sub/INNER.TXT").string());
    ASSERT_EQ(crt::rmdir("c:\\d\\SUB"), 0);
    EXPECT_EQ(Resolve("c:\\d\\sub\\x.txt"), Host("D/sub/x.txt").string());
    ASSERT_EQ(crt::remove("c:\\d\\new.txt"), 0);
    EXPECT_EQ(Resolve("c:\\d\\new.txt"), Host("D/new.txt").string());

    // A directory made again where the layer removed one starts with nothing in it.
    ASSERT_EQ(crt::mkdir("c:\\d\\Sub"), 0);
    EXPECT_EQ(Resolve("c:\\d\\sub\\inner.txt"), Host("D/Sub/inner.txt").string());
    EXPECT_EQ(Resolve("c:\\d\\KEEP.TXT"), Host("D/Keep.Txt").string());
}

TEST_F(tcLookupCache, AnOutsideChangeRightAfterTheLayersOwnIsSeenSoonAfter) {
    fs::create_directories(Host("D"));
    Age("D");
    Resolve("c:\\d\\first.txt");
    ASSERT_TRUE(CreateThroughLayer("c:\\d\\First.Txt"));
    std::ofstream(Host("D/Outside.Txt")) << "x";
    // Where a change in the same timestamp tick as the layer's own leaves the directory's stamp
    // as it was, the listing is read again once the tick is over and 50 ms have passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(Resolve("c:\\d\\OUTSIDE.TXT"), Host("D/Outside.Txt").string());
    EXPECT_EQ(Resolve("c:\\d\\FIRST.TXT"), Host("D/First.Txt").string());
}

TEST_F(tcLookupCache, TheFirstMatchFollowsTheDirectoryOrderAsEntriesGo) {
    fs::create_directories(Host("D"));
    for (const char* name : {"abc.txt", "ABC.TXT", "Abc.Txt", "aBC.tXT"})
        WriteFile(std::string("D/") + name, "x");
    Age("D");
    for (int removed = 0; removed < 4; ++removed) {
        std::string first;
        for (const fs::directory_entry& entry : fs::directory_iterator(Host("D"))) {
            const std::string name = entry.path().filename().string();
            if (SameIgnoringCase(name, "abc.txt")) {
                first = name;
                break;
            }
        }
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(Resolve("c:\\d\\AbC.tXt"), Host("D/" + first).string()) << removed;
        EXPECT_EQ(Resolve("c:\\d\\" + first), Host("D/" + first).string()) << "exact wins";
        // Removing the first of several alike names through the layer lets the next one win.
        ASSERT_EQ(crt::remove(("c:\\d\\" + first).c_str()), 0);
    }
    EXPECT_EQ(Resolve("c:\\d\\AbC.tXt"), Host("D/AbC.tXt").string());
}

TEST_F(tcLookupCache, ManyNamesInOneDirectoryResolveToTheirNamesOnDisk) {
    fs::create_directories(Host("MANY"));
    std::vector<std::string> onDisk;
    for (int i = 0; i < 600; ++i) {
        char name[32];
        if (i % 5 == 0) {
            std::snprintf(name, sizeof name, "OUTSIDE%03d.DAT", i);
            std::ofstream(Host("MANY") / name) << "x";
        } else {
            std::snprintf(name, sizeof name, "File%03d.Dat", i);
            ASSERT_TRUE(CreateThroughLayer(std::string("c:\\many\\") + name)) << name;
        }
        onDisk.push_back(name);
    }
    for (const std::string& name : onDisk) {
        std::string lower = name;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(Resolve("c:\\MANY\\" + lower), Host("MANY/" + name).string());
    }
    EXPECT_EQ(Resolve("c:\\many\\file600.dat"), Host("MANY/file600.dat").string());
}

TEST_F(tcLookupCache, MoreDirectoriesThanTheCacheKeepsStillResolve) {
    constexpr int DIRECTORIES = 320;
    for (int i = 0; i < DIRECTORIES; ++i)
        WriteFile("Dir" + std::to_string(i) + "/Name.Txt", "x");
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < DIRECTORIES; ++i) {
            const std::string dir = "Dir" + std::to_string(i);
            EXPECT_EQ(Resolve("c:\\" + dir + "\\NAME.TXT"), Host(dir + "/Name.Txt").string());
            EXPECT_EQ(Resolve("c:\\DIR" + std::to_string(i) + "\\new.txt"),
                      Host(dir + "/new.txt").string());
        }
        // Behind the back: every directory gains another name the next pass must see.
        for (int i = 0; i < DIRECTORIES; ++i)
            std::ofstream(Host("Dir" + std::to_string(i) + "/NEW.TXT")) << "x";
        if (pass == 1)
            break;
        for (int i = 0; i < DIRECTORIES; ++i)
            EXPECT_EQ(Resolve("c:\\dir" + std::to_string(i) + "\\new.txt"),
                      Host("Dir" + std::to_string(i) + "/NEW.TXT").string());
        for (int i = 0; i < DIRECTORIES; ++i)
            fs::remove(Host("Dir" + std::to_string(i) + "/NEW.TXT"));
    }
}

TEST_F(tcLookupCache, ADirectoryOfManyThousandNamesIsKeptAndFollowsEveryChange) {
    constexpr int NAMES = 20000;
    fs::create_directories(Host("BIG"));
    for (int i = 0; i < NAMES; ++i)
        std::ofstream(Host("BIG") / ("N" + std::to_string(i)));
    WriteFile("BIG/Target.Txt", "x");
    Age("BIG");
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(Resolve("c:\\big\\TARGET.TXT"), Host("BIG/Target.Txt").string());
        EXPECT_EQ(Resolve("c:\\BIG\\n123"), Host("BIG/N123").string());
        EXPECT_EQ(Resolve("c:\\BIG\\N124"), Host("BIG/N124").string());
    }
    WriteFile("BIG/Late.Txt", "x");
    EXPECT_EQ(Resolve("c:\\big\\late.txt"), Host("BIG/Late.Txt").string());
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(CreateThroughLayer("c:\\big\\Mine" + std::to_string(i) + ".Txt"));
    ASSERT_EQ(crt::remove("c:\\big\\n7"), 0);
    EXPECT_EQ(Resolve("c:\\big\\MINE2999.TXT"), Host("BIG/Mine2999.Txt").string());
    EXPECT_EQ(Resolve("c:\\big\\mine0.txt"), Host("BIG/Mine0.Txt").string());
    EXPECT_EQ(Resolve("c:\\big\\N7"), Host("BIG/N7").string()) << "removed: kept as given";
    EXPECT_EQ(Resolve("c:\\big\\absent.txt"), Host("BIG/absent.txt").string());

    // An outside change in the tick of the layer's last own one is seen once the listing is
    // read again, which for a directory this size comes well within a second.
    ASSERT_TRUE(CreateThroughLayer("c:\\big\\Last.Txt"));
    std::ofstream(Host("BIG/Outside.Txt")) << "x";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Resolve("c:\\big\\OUTSIDE.TXT"), Host("BIG/Outside.Txt").string());
}

// The index against a plain model: for each folded name, the names in the order added.
TEST(tcNameIndex, AgreesWithAPlainModelThroughAdditionsRemovalsAndRebuilds) {
    host::tcNameIndex index;
    std::map<std::string, std::vector<std::string>> model;
    const auto fold = [](std::string name) {
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return name;
    };
    std::mt19937 random(7);
    const auto nameOf = [&random] {
        // Few distinct folded names, in many cases, so that alike names and removed slots
        // that are taken again are common.
        std::string name = "File" + std::to_string(random() % 3000) + ".Dat";
        for (char& c : name)
            if (random() % 2)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    };
    for (int step = 0; step < 200000; ++step) {
        const std::string name = nameOf();
        std::vector<std::string>& alike = model[fold(name)];
        switch (random() % 4) {
        case 0:
            index.Add(name);
            alike.push_back(name);
            break;
        case 1: {
            const bool fresh = alike.empty();
            ASSERT_EQ(index.AddNew(name), fresh) << name;
            if (fresh)
                alike.push_back(name);
            break;
        }
        default: {
            const bool only = alike.size() == 1 && alike.front() == name;
            ASSERT_EQ(index.RemoveOnly(name), only) << name;
            if (only)
                alike.clear();
            break;
        }
        }
        const host::tcNameIndex::tcFound found = index.Find(fold(name));
        ASSERT_EQ(found.alike, alike.size()) << name;
        ASSERT_EQ(std::string(found.first), alike.empty() ? "" : alike.front()) << name;
    }
    std::size_t names = 0;
    for (const auto& [folded, alike] : model) {
        names += alike.empty() ? 0 : 1;
        const host::tcNameIndex::tcFound found = index.Find(folded);
        EXPECT_EQ(found.alike, alike.size()) << folded;
        EXPECT_EQ(std::string(found.first), alike.empty() ? "" : alike.front()) << folded;
    }
    EXPECT_EQ(index.Size(), names);
}

TEST(tcTimestampTick, AListingIsTrustedOnlyAfterTheTickAndGranularityOfTheLastChange) {
    const struct {
        host::tcClockStamp modified;
        host::tcClockStamp now;
        bool over;
    } cases[] = {
        {{100, 123456789}, {100, 123456789}, false}, // the same instant
        {{100, 123456789}, {100, 123456790}, true},  // nanosecond stamps: the next one is later
        {{100, 123456789}, {99, 999999999}, false},  // a stamp from the future
        {{100, 0}, {101, 999999999}, false},         // whole seconds: two of them, as FAT
        {{100, 0}, {102, 0}, true},
        {{100, 500000000}, {100, 599999999}, false}, // tenths of seconds
        {{100, 500000000}, {100, 600000000}, true},
        {{100, 120000000}, {100, 129999999}, false}, // hundredths
        {{100, 120000000}, {100, 130000000}, true},
        {{100, 990000000}, {101, 0}, true}, // across the second
        {{100, 999999990}, {100, 999999999}, false},
        {{100, 999999990}, {101, 0}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::IsTickOver(c.modified, c.now), c.over)
            << c.modified.seconds << "." << c.modified.nanoseconds << " at " << c.now.seconds << "."
            << c.now.nanoseconds;
}

} // namespace
