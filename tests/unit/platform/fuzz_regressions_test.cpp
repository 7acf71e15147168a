// Inputs the platform's fuzz targets (fuzz/) found: each stays here as the case that failed.
#include "platform/drives.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

drives::tcDriveTable Table() {
    drives::tcDriveTable table;
    table.Set('c', "/home/u", false);
    table.Set('z', "/", false);
    return table;
}

// fuzz_paths: the DOS name HostToDos gives a host path must map back to that host path. A
// backslash inside a host name cannot be part of a DOS name: it was named as a separator, so
// the name led to another directory ("/tmp/x/back\slash" came back as "/tmp/x/back/slash").
// Such a path is refused or named exactly, never elsewhere.
struct HostCase {
    const char* label;
    const char* host;
};

std::ostream& operator<<(std::ostream& out, const HostCase& param) {
    return out << param.host;
}

class DrivesFuzzRegression : public ::testing::TestWithParam<HostCase> {};

TEST_P(DrivesFuzzRegression, HostPathNamedByHostToDosMapsBackToItself) {
    const drives::tcDriveTable table = Table();
    const std::string host = GetParam().host;
    std::string dos;
    if (drives::HostToDos(table, host, dos) != 0) {
        SUCCEED() << "refused";
        return;
    }
    std::string back;
    ASSERT_EQ(drives::DosToHost(table, "c:\\", dos, back), 0) << dos;
    EXPECT_EQ(back, host) << "named " << dos;
}

INSTANTIATE_TEST_SUITE_P(
    Fuzz, DrivesFuzzRegression,
    ::testing::Values(HostCase{"BackslashInAName", "/tmp/x/back\\slash"},
                      HostCase{"TrailingBackslashUnderADrive", "/home/u/halven\\"},
                      HostCase{"FoundByTheFuzzer", "/hoga5UT2\\e\\sound\\..\x04Sound\\"}),
    [](const testing::TestParamInfo<HostCase>& param) { return std::string(param.param.label); });

} // namespace
