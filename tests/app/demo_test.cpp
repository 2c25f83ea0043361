// The monitor end to end on the demo machine in the GTK host: the page's first init fills the
// drive list and shows the first drive's status sheet, the attribute table of every drive in
// turn, and a refresh. It reads the page back and keeps a picture of each step in the
// artifact folder.
#include <gtest/gtest.h>

#include "app/oculon_dlg.h"
#include "app/page_cells.h"
#include "platform/text.h"
#include "sim/machine.h"
#include "sim/machine_file.h"

#include "gtk_test_support.h"
#include "open_dialog.h"
#include "testing.h"

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace testsupport;
using nlohmann::json;
using oculon::COculonDlg;
namespace gtktest = platform::gtk::testing;

json Texts(const std::vector<std::wstring>& texts) {
    json list = json::array();
    for (const std::wstring& text : texts) list.push_back(platform::WideToUtf8(text));
    return list;
}

// What the status sheet shows after each label, and the table's cells, row after row.
constexpr const char* kStatusValues =
    "return Array.from(document.querySelectorAll('#table1 p')).slice(1, 7)"
    ".map(function (p) { return p.textContent.split(':\\u00a0\\u00a0')[1]; });";
constexpr const char* kTableCells =
    "return [].concat.apply([], Array.from(document.querySelectorAll('#table1 tbody tr'))"
    ".map(function (row) { return Array.from(row.cells).map(function (cell) { return cell.textContent; }); }));";
constexpr const char* kTableNames =
    "return Array.from(document.querySelectorAll('#table1 tbody tr')).map(function (row) { return row.cells[1].textContent; });";

class DemoMachine : public ::testing::Test {
protected:
    static sim::Machine& Loaded(sim::Machine& machine) {
        const sim::MachineFileResult result = sim::LoadMachineFile(machine, OCULON_DEMO_MACHINE);
        EXPECT_TRUE(result.ok) << result.error;
        return machine;
    }

    DemoMachine() : active_(Loaded(machine_)) {}

    COculonDlg& dialog() { return open_.dialog; }

    // The page once it shows what the program sent last.
    bool Shows(const char* check) { return WaitInPage(open_.view, check) && WaitForPage(open_.view); }

    // The web process may hand its last frame to the window a little after the page reports
    // it drawn; the window is given a moment to show it before its picture is taken.
    void Picture(const std::string& name) {
        const auto shown = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        PumpUntil([&] { return std::chrono::steady_clock::now() >= shown; });
        EXPECT_TRUE(SaveWindowPicture(open_.window, ArtifactPath("demo-" + name + ".png"))) << name;
    }

    json StatusValues(int index) {
        std::vector<std::wstring> arguments = oculon::DiskStatusArguments(dialog().m_Ata.vars.at(index), 0);
        return Texts(std::vector<std::wstring>(arguments.begin() + 2, arguments.end()));
    }

    json TableCells(int index) {
        std::vector<std::wstring> arguments = oculon::SmartInfoArguments(dialog().m_Ata.vars.at(index));
        return Texts(std::vector<std::wstring>(arguments.begin() + 1, arguments.end()));
    }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
    OpenDialog<COculonDlg> open_;
};

TEST_F(DemoMachine, ShowsEveryDriveAndRefreshes) {
    ASSERT_TRUE(open_.ready);
    const std::vector<oculon::ATA_SMART_INFO>& drives = dialog().m_Ata.vars;
    // Every drive that answers, in drive-number order; the one that answers nothing is not listed.
    std::vector<std::wstring> models;
    for (const auto& drive : drives) models.push_back(drive.Model);
    ASSERT_EQ(models, (std::vector<std::wstring>{L"SAMSUNG HD501LJ", L"INTEL SSDSA2CW120G3", L"ABCDEFGHIJKL-000GG",
                                                 L"WDC WD5000AAKS-00TMA0", L"ABCDEFGHIJKL-000GG"}));
    const int count = static_cast<int>(drives.size());
    // The NVMe drive behind the Realtek bridge, the last one.
    const oculon::ATA_SMART_INFO& realtek = drives.back();
    ASSERT_EQ(realtek.CommandType, oculon::CMD_TYPE_NVME_REALTEK);
    ASSERT_EQ(realtek.InterfaceType, oculon::INTERFACE_TYPE_USB);
    ASSERT_EQ(dialog().m_DiskCombo.GetCount(), count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(dialog().m_DiskCombo.GetLBText(i), drives[static_cast<std::size_t>(i)].Model);
    EXPECT_EQ(dialog().m_DiskCombo.GetCurSel(), 0);
    EXPECT_FALSE(dialog().m_ProgressBar.IsWindowVisible());
    EXPECT_EQ(dialog().m_ProgressBar.GetPos(), 60);

    ASSERT_TRUE(Shows("return document.querySelectorAll('#table1 p').length === 8;"));
    EXPECT_EQ(open_.Page(kStatusValues), StatusValues(0));
    Picture("status-sheet");

    open_.Page("document.querySelectorAll('.menu a')[1].click();");  // SMART Information
    GtkComboBox* combo = GTK_COMBO_BOX(gtktest::ControlWidget(dialog().m_hWnd, IDC_DRIVE_LIST));
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(testing::Message() << "drive " << i);
        if (i > 0) {
            open_.Page("document.getElementById('table1').innerHTML = '';");
            gtk_combo_box_set_active(combo, i);  // as the user chooses it
        }
        ASSERT_TRUE(Shows("return document.querySelectorAll('#table1 tbody tr').length > 0;"));
        EXPECT_EQ(open_.Page(kTableCells), TableCells(i));
        if (i == count - 1) {
            // The bridge's layout, under the names of the health entries the rows hold.
            EXPECT_EQ(open_.Page(kTableNames),
                      json::parse(R"j(["Critical Warning", "Composite Temperature", "Available Spare",
                          "Available Spare Threshold", "Percentage Used", "Data Units Read", "Data Units Written",
                          "Host Read Commands", "Host Write Commands", "Controller Busy Time", "Power Cycles",
                          "Power On Hours", "Unsafe Shutdowns", "Media and Data Integrity Errors",
                          "Number of Error Information Log Entries", "", ""])j"));
        }
        Picture("attribute-table-" + std::to_string(i));
    }

    open_.Page("document.querySelectorAll('.menu a')[0].click();");  // Disk Status
    ASSERT_TRUE(Shows("return document.querySelectorAll('#table1 p').length === 8;"));
    EXPECT_EQ(open_.Page(kStatusValues), StatusValues(count - 1));

    open_.Page("document.getElementById('table1').innerHTML = ''; refresh();");
    ASSERT_TRUE(Shows("return document.querySelectorAll('#table1 p').length === 8;"));
    EXPECT_EQ(dialog().m_DiskCombo.GetCount(), count);
    EXPECT_EQ(dialog().m_DiskCombo.GetCurSel(), count - 1);
    EXPECT_EQ(open_.Page(kStatusValues), StatusValues(count - 1));
    Picture("after-refresh");
}

}  // namespace
