// The main dialog under Wine in the test's process, with the page's requests made as its
// script would make them (Wine's browser runs no script): a discovery against Wine's WMI and
// devices, the two views and a refresh. Wine's fake disks answer no drive command, so the
// discovery may find nothing; whatever it finds is in the drive list.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "app/oculon_dlg.h"
#include "platform/app.h"
#include "res/resource.h"

namespace {

TEST(MainDialogUnderWine, RunsADiscoveryOfTheMachineAndAnswersThePageRequests) {
    platform::AfxEnableControlContainer();
    const platform::INITCOMMONCONTROLSEX controls{sizeof(platform::INITCOMMONCONTROLSEX), platform::ICC_WIN95_CLASSES};
    platform::InitCommonControlsEx(&controls);

    oculon::COculonDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_OCULON_DIALOG));
    dialog.init(L"aa");
    const std::vector<oculon::ATA_SMART_INFO>& drives = dialog.m_Ata.vars;
    ASSERT_EQ(dialog.m_DiskCombo.GetCount(), static_cast<int>(drives.size()));
    for (std::size_t i = 0; i < drives.size(); ++i) EXPECT_EQ(dialog.m_DiskCombo.GetLBText(static_cast<int>(i)), drives[i].Model);
    if (drives.empty()) {
        EXPECT_EQ(dialog.m_ProgressBar.GetPos(), 20);
        EXPECT_TRUE(dialog.m_ProgressBar.IsWindowVisible());
    } else {
        EXPECT_EQ(dialog.m_ProgressBar.GetPos(), 60);
        EXPECT_FALSE(dialog.m_ProgressBar.IsWindowVisible());
        EXPECT_EQ(dialog.m_DiskCombo.GetCurSel(), 0);
    }
    std::printf("discovery under Wine found %zu drives\n", drives.size());

    dialog.FillSmartInfo(L"test");
    EXPECT_EQ(dialog.m_CurrentView, drives.empty() ? 1 : 2);
    dialog.FillDiskStatus(L"1");
    dialog.DoRefresh(L"bb");
    EXPECT_EQ(dialog.m_Refreshing, 0);
    EXPECT_EQ(dialog.m_DiskCombo.GetCount(), static_cast<int>(drives.size()));
    EXPECT_TRUE(dialog.DestroyWindow());
}

}  // namespace
