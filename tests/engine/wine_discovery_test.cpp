// Discovery under Wine, against Wine's service control manager, WMI and devices: it runs to its
// end, connects to WMI and walks Wine's disks, and leaves no handle open. What Wine has of drives
// (fake disks that answer no drive command) is what it finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/ata_smart.h"
#include "diagnostic_capture.h"
#include "engine/diagnostic_log.h"
#include "platform/text.h"

#include <windows.h>

namespace {

DWORD OpenHandles() {
    DWORD count = 0;
    EXPECT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &count));
    return count;
}

bool Has(const std::vector<std::wstring>& log, const wchar_t* line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

TEST(DiscoveryUnderWine, RunsToItsEndOverWmiAndClosesEveryHandle) {
    oculon::CAtaSmart smart;
    // The first run sets COM and WMI up in the process; what they keep is theirs.
    smart.Init(1, 0, 0, 0, 1, 0);
    const DWORD before = OpenHandles();

    oculon::ScopedDiagnosticCapture capture;
    smart.Init(1, 0, 0, 0, 1, 0);
    EXPECT_EQ(OpenHandles(), before);

    const std::vector<std::wstring> log = capture.Messages();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), L"CAtaSmart::Init WMI on - Start");
    EXPECT_EQ(log.back(), L"CAtaSmart::Init - Complete");
    EXPECT_TRUE(Has(log, L"OK:WMI Init"));
    EXPECT_EQ(smart.WmiAvailable, 1);
    EXPECT_TRUE(Has(log, L"OK2:SELECT * FROM Win32_DiskDrive")) << "the disk loop did not run to its end";
    EXPECT_TRUE(Has(log, L"Drive Letter Mapping - End"));

    std::printf("discovery under Wine: %zu drives, %zu log lines\n", smart.vars.size(), log.size());
    for (const std::wstring& line : log) {
        if (line.starts_with(L"deviceId:") || line.starts_with(L"model:") || line.starts_with(L"NG:") ||
            line.starts_with(L"EX:")) {
            std::printf("  %s\n", platform::WideToUtf8(line).c_str());
        }
    }
    for (const auto& record : smart.vars) {
        std::printf("  drive %d: %s [%s] %s\n", record.PhysicalDriveId, platform::WideToUtf8(record.Model).c_str(),
                    platform::WideToUtf8(record.Interface).c_str(), platform::WideToUtf8(record.DriveMap).c_str());
    }
}

}  // namespace
