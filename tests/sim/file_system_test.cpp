// The machine's files follow Windows' path rules and stay inside the machine's folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text.h"
#include "sim/machine.h"

namespace {

TEST(FileSystem, PathsResolveAsOnWindows) {
    sim::Machine machine;
    sim::FileSystem& files = machine.files();
    files.Write(L"C:\\Program Files\\Erasmark\\Agent.exe", "program");
    // Each spelling differs from the written one by case, doubled separators or . segments, and
    // each one reads the same file.
    for (const wchar_t* spelling : {L"C:\\Program Files\\Erasmark\\Agent.exe", L"c:\\PROGRAM FILES\\erasmark\\agent.EXE",
                                    L"C:\\Program Files\\\\Erasmark\\\\Agent.exe", L"C:\\.\\Program Files\\Erasmark\\.\\Agent.exe"}) {
        EXPECT_EQ(files.Read(spelling), "program") << platform::WideToUtf8(spelling);
    }
    // Folders match too, in any case and with a trailing separator.
    EXPECT_TRUE(files.Exists(L"C:\\program files\\ERASMARK\\"));
    // A name met again in another case is the same file, not a second one.
    files.Write(L"C:\\PROGRAM FILES\\ERASMARK\\AGENT.EXE", "changed");
    EXPECT_EQ(files.Read(L"C:\\Program Files\\Erasmark\\Agent.exe"), "changed");
    // The canonical form is upper case with doubled and trailing separators removed.
    EXPECT_EQ(sim::CanonicalWindowsPath(L"c:\\Program Files\\\\Erasmark\\"), L"C:\\PROGRAM FILES\\ERASMARK");
}

TEST(FileSystem, AnInstallFolderWithATrailingSeparatorFindsItsPrograms) {
    sim::Machine machine;
    machine.processes().InstallScript(L"C:\\Erasmark\\ErsmAgent.exe", [](const sim::ProcessStart&) {
        return sim::ScriptedRun{.exitCode = 0};
    });
    sim::ProcessStart start;
    // The name joins to c:\erasmark\\ErsmAgent.exe, lower case with a doubled separator, and must
    // still find the script installed under the other spelling.
    start.applicationName = std::wstring(L"c:\\erasmark\\") + L"\\ErsmAgent.exe";
    // Start is expected to return 0 here, and the run is recorded under the installed path.
    EXPECT_EQ(machine.processes().Start(start, {}, nullptr, {}), 0u);
    EXPECT_EQ(machine.processes().ProcessesOf(L"C:\\Erasmark\\ErsmAgent.exe").size(), 1u);
}

TEST(FileSystem, NothingIsKeptOutsideTheMachinesFolder) {
    sim::Machine machine;
    sim::FileSystem& files = machine.files();
    // A sibling of the machine's folder, named after it with -outside appended, which no path may
    // reach.
    const std::filesystem::path outside = files.Root().parent_path() / (files.Root().filename().string() + "-outside");
    std::filesystem::create_directory(outside);
    std::filesystem::create_directories(files.Root() / "C");
    // C:\link leads out of the machine's folder through a directory link.
    std::filesystem::create_directory_symlink(outside, files.Root() / "C" / "link");
    struct Case {
        const wchar_t* path;
        const char* refusal;
    };
    const Case cases[] = {
        {L"C:\\a/b.txt", "\"/\""},
        {L"C:\\..\\x.txt", "\"..\""},
        {L"C:\\a\\..\\..\\x.txt", "\"..\""},
        {L"C:\\a\\D:\\x.txt", "\":\""},
        {L"Q:\\x.txt", "drive Q:"},
        {L"x.txt", "full path"},
        {L"\\\\server\\share\\x.txt", "full path"},
        {L"C:\\link\\x.txt", "outside"},
    };
    for (const Case& c : cases) {
        // Each refusal names its reason, such as the ".." segment or the unknown drive Q:.
        const auto refusal = files.Refusal(c.path);
        ASSERT_TRUE(refusal.has_value()) << platform::WideToUtf8(c.path);
        EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
        // Writing or creating at a refused path must leave nothing behind. Exists checks this, and
        // for the link so does the outside folder staying empty.
        files.Write(c.path, "x");
        files.CreateFolder(c.path);
        EXPECT_FALSE(files.Exists(c.path));
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    std::filesystem::remove_all(outside);
    // An ordinary path under C: is accepted.
    EXPECT_FALSE(files.Refusal(L"C:\\Temp\\x.txt").has_value());

    // A drive that a volume gives the machine is one of its drives.
    machine.storage().AddVolume(L'Q', {});
    // Once a volume gives the machine drive Q, paths on it are no longer refused.
    EXPECT_FALSE(files.Refusal(L"Q:\\x.txt").has_value());
}

}  // namespace
