/*
 * Checks ExtractFilePath against the platform's rows from PathCases.h, and checks ModuleFileName
 * against the running test program, including the override that tests can set and clear.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "PathCases.h"
#include "rtl/Paths.h"
#include "rtl/PathsTesting.h"

namespace {

class ExtractFilePathTest : public testing::TestWithParam<TPathRow> {};

TEST_P(ExtractFilePathTest, CutsAfterTheLastDelimiter) {
    EXPECT_EQ(ExtractFilePath(GetParam().In), GetParam().Out);
}

INSTANTIATE_TEST_SUITE_P(Rows, ExtractFilePathTest, testing::ValuesIn(ExtractFilePathRows()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ModuleFileNameTest, NamesThisTestProgram) {
    const std::filesystem::path Exe(ModuleFileName());
    EXPECT_TRUE(Exe.is_absolute()) << Exe;
    EXPECT_EQ(Exe.stem().string(), "rtl_test");
    EXPECT_TRUE(std::filesystem::is_regular_file(Exe)) << Exe;
}

TEST(ModuleFileNameTest, TestsCanSayWhereTheProgramIs) {
    SetModuleFileNameForTests("/elsewhere/prog");
    EXPECT_EQ(ModuleFileName(), "/elsewhere/prog");
    // An empty override brings back the real program path, as the next check shows by finding
    // rtl_test again.
    SetModuleFileNameForTests("");
    EXPECT_EQ(std::filesystem::path(ModuleFileName()).stem().string(), "rtl_test");
}

} // namespace
