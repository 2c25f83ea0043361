/*
 * Exercises the simulated registry through the platform's Reg calls. Covered are the separate view
 * a 32-bit program gets on 64-bit Windows, the single view of 32-bit Windows, faults and traces
 * keyed by the names the program passes, handles of deleted keys, and registry entries in a
 * machine description. The fixture makes machine_ active so the calls act on machine_.registry(),
 * which the tests then inspect directly, optionally in a given view.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/registry.h"
#include "sim/machine.h"
#include "sim/machine_file.h"

namespace {

using namespace platform;
using sim::RegistryView;

class SimRegistryTest : public ::testing::Test {
protected:
    SimRegistryTest() : active_(machine_) {}

    // Stores text as REG_SZ with a size of strlen, without its terminating zero, and returns the
    // first nonzero error; ScopedRegistryKey closes the key on each return.
    static LONG WriteString(HKEY root, const char* key, REGSAM access, const char* name, const char* text) {
        ScopedRegistryKey opened;
        const LONG error = RegCreateKeyExA(root, key, REG_OPTION_NON_VOLATILE, access, opened.receive(), nullptr);
        if (error != 0) return error;
        return RegSetValueExA(opened.get(), name, REG_SZ, reinterpret_cast<const BYTE*>(text),
                              static_cast<DWORD>(std::strlen(text)));
    }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
};

TEST_F(SimRegistryTest, AThirtyTwoBitProgramOnSixtyFourBitWindowsHasItsOwnView) {
    ASSERT_TRUE(machine_.version().RunsUnderWow64());
    // Written through the program's 32-bit view, the key lands under Wow6432Node in the 64-bit
    // view, while String with no view reads it as the program sees it.
    ASSERT_EQ(WriteString(HKEY_CLASSES_ROOT, "QmtGeometry", KEY_ALL_ACCESS, "Disk0", "HDD"), 0);
    EXPECT_TRUE(machine_.registry().Exists("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Wow6432Node\\QmtGeometry",
                                           RegistryView::Bits64));
    EXPECT_FALSE(machine_.registry().Exists("HKEY_CLASSES_ROOT\\QmtGeometry", RegistryView::Bits64));
    EXPECT_EQ(machine_.registry().String("HKEY_CLASSES_ROOT\\QmtGeometry", "Disk0"), "HDD");

    machine_.registry().SetString("HKEY_CLASSES_ROOT\\Erasmark", "FilePath", "C:\\Erasmark", RegistryView::Bits64);
    ScopedRegistryKey key;
    // A value put only in the 64-bit view is out of reach of a plain open until KEY_WOW64_64KEY
    // asks for that view.
    EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Erasmark", key.receive()), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Erasmark", 0, KEY_READ | KEY_WOW64_64KEY, key.receive()), 0);
    BYTE buffer[260] = {};
    DWORD size = sizeof(buffer);
    ASSERT_EQ(RegQueryValueExA(key.get(), "FilePath", nullptr, buffer, &size), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "C:\\Erasmark");
}

TEST_F(SimRegistryTest, ThirtyTwoBitWindowsHasOneView) {
    // With one view, the plain open and the KEY_WOW64_64KEY open both reach the key.
    machine_.version().is64Bit = false;
    machine_.registry().SetString("HKEY_CLASSES_ROOT\\Erasmark", "FilePath", "C:\\Erasmark");
    ScopedRegistryKey plain;
    ScopedRegistryKey wide;
    EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Erasmark", plain.receive()), 0);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Erasmark", 0, KEY_READ | KEY_WOW64_64KEY, wide.receive()), 0);
}

TEST_F(SimRegistryTest, FaultsAndTraceNameKeysAsTheProgramDoes) {
    // The fault names the key as the program passes it, under HKEY_CLASSES_ROOT; only that key's
    // create fails.
    machine_.faults().Inject({.call = "RegCreateKey", .target = L"HKEY_CLASSES_ROOT\\QmtGeometry\\Size",
                              .error = ERROR_ACCESS_DENIED});
    EXPECT_EQ(WriteString(HKEY_CLASSES_ROOT, "QmtGeometry\\Head", KEY_ALL_ACCESS, "Disk0", "16"), 0);
    EXPECT_EQ(WriteString(HKEY_CLASSES_ROOT, "QmtGeometry\\Size", KEY_ALL_ACCESS, "Disk0", "1"),
              static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(machine_.registry().Exists("HKEY_CLASSES_ROOT\\QmtGeometry\\Size"));

    // The failed create returns before any value is set, so one set is traced, its length being
    // strlen of 16 and its text the value name.
    const auto sets = machine_.trace().Calls("RegSetValue");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].target, L"HKEY_CLASSES_ROOT\\QmtGeometry\\Head");
    EXPECT_EQ(sets[0].text, L"Disk0");
    EXPECT_EQ(sets[0].code, REG_SZ);
    EXPECT_EQ(sets[0].length, 2u);
    // With the zero that follows the text and that its size left out, as Windows stores it.
    EXPECT_EQ(machine_.registry().Value("HKEY_CLASSES_ROOT\\QmtGeometry\\Head", "Disk0")->data.size(), 3u);
    // Both keys WriteString opened, the failed one included, were closed.
    EXPECT_EQ(machine_.handles().OpenCount(), 0u);
}

TEST_F(SimRegistryTest, AHandleOfADeletedKeyFails) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Gone", &key), 0);
    ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Gone"), 0);
    // The handle outlives its key: writes through it fail with ERROR_KEY_DELETED, yet it still has
    // to be closed, and closing succeeds.
    EXPECT_EQ(RegSetValueExA(key, "x", REG_SZ, reinterpret_cast<const BYTE*>("y"), 1),
              static_cast<LONG>(ERROR_KEY_DELETED));
    EXPECT_EQ(RegCloseKey(key), 0);
}

TEST_F(SimRegistryTest, MachineFilesGiveStringValues) {
    // An entry with view 64 goes to the 64-bit view as written; one with no view goes to the
    // program's view, which the 64-bit view shows under Wow6432Node.
    const auto result = sim::LoadMachineJson(machine_, R"({
        "registry": [
            {"key": "HKEY_CLASSES_ROOT\\Erasmark", "view": "64", "values": {"FilePath": "C:\\Erasmark"}},
            {"key": "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", "values": {"Name": "x"}}
        ]})",
                                             [](std::string_view, std::size_t) { return sim::DataFileRead{{}, "is missing"}; });
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(machine_.registry().String("HKEY_CLASSES_ROOT\\Erasmark", "FilePath", RegistryView::Bits64),
              "C:\\Erasmark");
    EXPECT_EQ(machine_.registry().String("HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Vendor", "Name",
                                         RegistryView::Bits64),
              "x");
}

}  // namespace
