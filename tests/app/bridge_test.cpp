// The page bridge in the GTK host: the real main dialog and page over a simulated machine,
// whose drives the page's own init and each refresh discover (records are placed in the
// engine's list only for texts no drive can carry). The page's two functions are wrapped
// inside the page from its start, so that the tests see every call the program makes with its
// arguments, and what the page then shows.
#include <gtest/gtest.h>

#include "app/oculon_dlg.h"
#include "app/page_cells.h"
#include "platform/text.h"
#include "sim/machine.h"
#include "sim/machine_file.h"

#include "gtk_test_support.h"
#include "open_dialog.h"
#include "testing.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace testsupport;
using nlohmann::json;
using oculon::ATA_SMART_INFO;
using oculon::COculonDlg;
namespace gtktest = platform::gtk::testing;

constexpr const char* kRecordPageCalls =
    "window.pageCalls = [];"
    "['CToJSDiskStatus', 'CToJSSmartInfo'].forEach(function (name) {"
    "  const show = window[name];"
    "  window[name] = function () {"
    "    pageCalls.push([name].concat(Array.from(arguments)));"
    "    return show.apply(this, arguments);"
    "  };"
    "});";

// The call of a page function as the page records it.
json PageCall(const char* name, const std::vector<std::wstring>& arguments) {
    json call = json::array({name});
    for (const std::wstring& argument : arguments) call.push_back(platform::WideToUtf8(argument));
    return call;
}

// Wraps the page functions as the page's script defines them, before the page's own init.
void RecordPageCallsFromTheStart(WebKitWebView* view) {
    WebKitUserScript* script = webkit_user_script_new(kRecordPageCalls, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
}

// Drives in drive-number order, the first three with statuses that tell them apart: a hard disk
// (good), an NVMe SSD that has used up its life (caution), a hard disk whose S.M.A.R.T. blocks
// are zeros (unknown), and an early SSD.
constexpr const char* kFourDrives = R"j({"controllers": [
  {"kind": "ide", "name": "Standard SATA AHCI Controller",
   "deviceId": "PCI\\VEN_8086&DEV_A102&SUBSYS_86941043&REV_31\\3&11583659&0&B8",
   "disks": [
     {"drive": 0, "target": 0, "below": {"kind": "ata",
       "identify": "ata-libatasmart/drives/SAMSUNG_HD501LJ--CR100-12/identify.bin",
       "smart": "ata-libatasmart/drives/SAMSUNG_HD501LJ--CR100-12/smart.bin",
       "thresholds": "ata-libatasmart/drives/SAMSUNG_HD501LJ--CR100-12/thresholds.bin"}},
     {"drive": 2, "target": 1, "below": {"kind": "ata",
       "identify": "ata-libatasmart/drives/WDC_WD5000AAKS--00TMA0-12.01C01/identify.bin"}},
     {"drive": 3, "target": 2, "below": {"kind": "ata",
       "identify": "ata-libatasmart/drives/INTEL_SSDSA2CW120G3--4PC10302/identify.bin",
       "smart": "ata-libatasmart/drives/INTEL_SSDSA2CW120G3--4PC10302/smart.bin",
       "thresholds": "ata-libatasmart/drives/INTEL_SSDSA2CW120G3--4PC10302/thresholds.bin"}}]},
  {"kind": "scsi", "name": "Standard NVM Express Controller",
   "deviceId": "PCI\\VEN_144D&DEV_A824&SUBSYS_A801144D&REV_00\\4&2C5A1B2F&0&0008",
   "disks": [
     {"drive": 1, "target": 0, "below": {"kind": "nvme",
       "controller": "nvme-ecclesia/PM1733-class.id-ctrl.bin",
       "namespaces": ["nvme-ecclesia/PM1733-class.id-ns-8.bin"],
       "healthLog": "worn-out-health-log.bin"}}]}]})j";

const std::vector<std::wstring> kFourModels = {L"SAMSUNG HD501LJ", L"ABCDEFGHIJKL-000GG", L"WDC WD5000AAKS-00TMA0",
                                               L"INTEL SSDSA2CW120G3"};

std::vector<std::uint8_t> ReadDriveFile(const std::string& name) {
    std::ifstream in(std::filesystem::path(OCULON_TEST_DATA_DIR) / "drives" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

::testing::AssertionResult AddFourDrives(sim::Machine& machine) {
    // The data files are those of the fixtures, and the real health log with 100 % used.
    const sim::DataFileReader read = [](std::string_view name, std::size_t limit) -> sim::DataFileRead {
        const bool wornOut = name == "worn-out-health-log.bin";
        std::vector<std::uint8_t> bytes = ReadDriveFile(wornOut ? "nvme-ecclesia/unnamed-ssd.smart-log.bin" : std::string(name));
        if (bytes.empty()) return {{}, "is missing"};
        if (wornOut) bytes.at(5) = 100;  // percentage used
        if (bytes.size() > limit + 1) bytes.resize(limit + 1);
        return {std::move(bytes), ""};
    };
    const sim::MachineFileResult loaded = sim::LoadMachineJson(machine, kFourDrives, read);
    if (!loaded.ok) return ::testing::AssertionFailure() << loaded.error;
    return ::testing::AssertionSuccess();
}

// The positions the progress bar takes, in order, while it is watched.
class ProgressWatch {
public:
    explicit ProgressWatch(GtkWidget* bar)
        : bar_(GTK_WIDGET(g_object_ref(bar))),
          handler_(g_signal_connect(bar, "notify::fraction", G_CALLBACK(&ProgressWatch::Changed), this)) {}
    // The bar may be gone with its dialog already, and its handlers with it.
    ~ProgressWatch() {
        if (g_signal_handler_is_connected(bar_, handler_)) g_signal_handler_disconnect(bar_, handler_);
        g_object_unref(bar_);
    }
    ProgressWatch(const ProgressWatch&) = delete;
    ProgressWatch& operator=(const ProgressWatch&) = delete;

    std::vector<int> positions;

private:
    static void Changed(GtkProgressBar* bar, GParamSpec*, ProgressWatch* self) {
        self->positions.push_back(static_cast<int>(std::lround(gtk_progress_bar_get_fraction(bar) * 100)));
    }

    GtkWidget* bar_;
    gulong handler_;
};

ATA_SMART_INFO Unrated(const std::wstring& model) {
    ATA_SMART_INFO asi;
    oculon::ApplyNewRecordValues(asi);
    asi.Model = model;
    asi.SerialNumber = L"5VMD7XYZ";
    asi.FirmwareRev = L"CC38";
    asi.Interface = L"Serial ATA";
    asi.InterfaceType = oculon::INTERFACE_TYPE_SATA;
    return asi;
}

// A machine without drives when the dialog opens; its page's init has run when a test starts,
// and `firstInit_` holds the positions the bar took during it.
class PageBridge : public ::testing::Test {
protected:
    explicit PageBridge(bool withDrives = false)
        : active_(machine_), loaded_(withDrives ? AddFourDrives(machine_) : ::testing::AssertionSuccess()),
          open_([this](OpenDialog<COculonDlg>& open) {
              RecordPageCallsFromTheStart(open.view);
              firstInit_.emplace(gtktest::ControlWidget(open.dialog.m_hWnd, IDC_PROGRESS));
          }) {}

    void SetUp() override {
        ASSERT_TRUE(loaded_);
        ASSERT_TRUE(open_.ready);
        ASSERT_TRUE(firstInit_.has_value());
    }

    COculonDlg& dialog() { return open_.dialog; }
    GtkWidget* combo() { return gtktest::ControlWidget(dialog().m_hWnd, IDC_DRIVE_LIST); }
    GtkWidget* bar() { return gtktest::ControlWidget(dialog().m_hWnd, IDC_PROGRESS); }

    std::vector<std::wstring> ListTexts() {
        std::vector<std::wstring> texts;
        for (int i = 0; i < dialog().m_DiskCombo.GetCount(); ++i) texts.push_back(dialog().m_DiskCombo.GetLBText(i));
        return texts;
    }

    // The page's calls once it has received `count` of them; the missing ones are nulls, so
    // that a test reading them fails instead of crashing the program with every test after it.
    json PageCalls(std::size_t count) {
        EXPECT_TRUE(WaitInPage(open_.view, "return pageCalls.length >= " + std::to_string(count) + ";"))
            << "the page received fewer than " << count << " calls";
        json calls = open_.Page("return pageCalls;");
        if (!calls.is_array()) calls = json::array();
        while (calls.size() < count) calls.push_back(nullptr);
        return calls;
    }

    // The first discovery's steps after discovery itself, with these records found: for texts
    // that no drive carries.
    void FirstDiscoveryFinds(const std::vector<ATA_SMART_INFO>& drives) {
        dialog().m_Ata.vars = drives;
        dialog().ShowDiscoveredDrives();
    }

    json StatusCall(int index) {
        return PageCall("CToJSDiskStatus", oculon::DiskStatusArguments(dialog().m_Ata.vars.at(index),
                                                                       dialog().m_Ata.GetDiskStatus(index)));
    }
    json SmartCall(int index) { return PageCall("CToJSSmartInfo", oculon::SmartInfoArguments(dialog().m_Ata.vars.at(index))); }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
    ::testing::AssertionResult loaded_;
    std::optional<ProgressWatch> firstInit_;
    OpenDialog<COculonDlg> open_;
};

// The four drives are on the machine when the dialog opens.
class PageBridgeOnDrives : public PageBridge {
protected:
    PageBridgeOnDrives() : PageBridge(true) {}
};

TEST_F(PageBridge, WithoutADriveTheListAndPageStayEmptyAndTheBarStaysAt20) {
    // The page's own init has run a discovery of the machine.
    EXPECT_EQ(firstInit_->positions, (std::vector<int>{15, 20}));
    EXPECT_EQ(dialog().m_ProgressBar.GetPos(), 20);
    EXPECT_TRUE(dialog().m_ProgressBar.IsWindowVisible());
    EXPECT_EQ(dialog().m_DiskCombo.GetCount(), 0);

    dialog().FillSmartInfo(L"test");
    dialog().FillDiskStatus(L"1");
    EXPECT_EQ(dialog().m_CurrentView, 1);
    dialog().m_CurrentView = 2;
    dialog().FillDiskStatus(L"1");
    EXPECT_EQ(dialog().m_CurrentView, 2);

    ProgressWatch watch(bar());
    dialog().DoRefresh(L"bb");
    EXPECT_EQ(watch.positions, (std::vector<int>{15, 20}));
    EXPECT_TRUE(dialog().m_ProgressBar.IsWindowVisible());
    EXPECT_EQ(dialog().m_Refreshing, 0);
    EXPECT_EQ(open_.Page("return [pageCalls.length, document.getElementById('table1').childNodes.length];"),
              json::parse("[0, 0]"));
}

// Discovery ends by throwing when a call it makes outside its own handlers fails so: the
// service check that comes before the WMI phases.
TEST_F(PageBridge, ADiscoveryThatThrowsEndsTheRequestAt15) {
    machine_.faults().Inject({.call = "OpenSCManager", .count = sim::Fault::kForever, .throws = true});
    dialog().m_DiskCombo.AddString(L"Earlier drive");

    ProgressWatch watch(bar());
    dialog().init(L"aa");
    EXPECT_EQ(watch.positions, (std::vector<int>{15}));
    watch.positions.clear();
    dialog().DoRefresh(L"bb");
    EXPECT_EQ(watch.positions, (std::vector<int>{15}));
    EXPECT_EQ(dialog().m_Refreshing, 0);
    EXPECT_EQ(ListTexts(), (std::vector<std::wstring>{L"Earlier drive"}));
    EXPECT_EQ(open_.Page("return pageCalls.length;"), 0);
}

TEST_F(PageBridgeOnDrives, TheFirstDiscoveryFillsTheListAndShowsTheFirstDrivesStatusSheet) {
    EXPECT_EQ(firstInit_->positions, (std::vector<int>{15, 20, 30, 40, 60}));
    EXPECT_FALSE(dialog().m_ProgressBar.IsWindowVisible());

    // In the order of the records (drive numbers), not of the names.
    EXPECT_EQ(ListTexts(), kFourModels);
    EXPECT_EQ(dialog().m_DiskCombo.GetCurSel(), 0);
    EXPECT_EQ(dialog().m_SelectedDisk, 0);
    EXPECT_EQ(dialog().m_CurrentView, 1);

    const json calls = PageCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], StatusCall(0));
    EXPECT_EQ(calls[0][1], "47");
    EXPECT_EQ(calls[0][2], "1");
    EXPECT_EQ(calls[0][3], "SAMSUNG HD501LJ");
    EXPECT_EQ(open_.Page("return document.querySelectorAll('#table1 p')[1].textContent.replace(/\\u00a0/g, ' ').trim();"),
              "Model Number:  SAMSUNG HD501LJ");
}

// Choosing a drive repeats the current view for it; the links switch the view.
TEST_F(PageBridgeOnDrives, EachDriveChosenShowsTheCurrentViewOfItsOwnRecord) {
    PageCalls(1);

    gtk_combo_box_set_active(GTK_COMBO_BOX(combo()), 1);  // as the user chooses it
    EXPECT_EQ(dialog().m_SelectedDisk, 1);
    json calls = PageCalls(2);
    EXPECT_EQ(calls[1], StatusCall(1));
    EXPECT_EQ(calls[1][2], "2");  // the NVMe drive's own status: caution

    open_.Page("document.querySelectorAll('.menu a')[1].click();");  // SMART Information
    calls = PageCalls(3);
    EXPECT_EQ(calls[2], SmartCall(1));
    EXPECT_EQ(calls[2].size(), 47u);  // the name and 46 arguments
    EXPECT_EQ(dialog().m_CurrentView, 2);
    EXPECT_TRUE(SaveWindowPicture(open_.window, ArtifactPath("bridge-nvme-table.png")));

    // Straight to the next drive's table, no status sheet between.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo()), 0);
    calls = PageCalls(4);
    EXPECT_EQ(calls[3], SmartCall(0));
    EXPECT_EQ(calls[3].size(), 104u);
    EXPECT_EQ(open_.Page("return Array.from(document.querySelectorAll('#table1 tbody tr:nth-child(7) td'))"
                         ".map(function (cell) { return cell.textContent; });"),
              json::parse(R"j(["9", "Power On Hours", "100", "100", "0", "7326"])j"));
    ASSERT_TRUE(WaitForPage(open_.view));
    EXPECT_TRUE(SaveWindowPicture(open_.window, ArtifactPath("bridge-ata-table.png")));

    open_.Page("document.querySelectorAll('.menu a')[0].click();");  // Disk Status
    calls = PageCalls(5);
    EXPECT_EQ(calls[4], StatusCall(0));
    EXPECT_EQ(dialog().m_CurrentView, 1);

    gtk_combo_box_set_active(GTK_COMBO_BOX(combo()), 2);
    calls = PageCalls(6);
    EXPECT_EQ(calls[5], StatusCall(2));
    EXPECT_EQ(calls[5][2], "0");
    EXPECT_EQ(calls.size(), 6u);
}

// Each refresh discovers the machine again. A drive that is gone takes the selection back to
// the first drive when the list no longer reaches the selected position: as soon as the list is
// as long as that position, and when it is shorter.
TEST_F(PageBridgeOnDrives, ARefreshKeepsTheSelectionWhileTheListIsLongEnoughAndElseShowsTheFirstDrive) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo()), 3);
    dialog().FillSmartInfo(L"test");
    PageCalls(3);

    ProgressWatch watch(bar());
    dialog().DoRefresh(L"bb");
    EXPECT_EQ(watch.positions, (std::vector<int>{15, 20, 30}));
    EXPECT_FALSE(dialog().m_ProgressBar.IsWindowVisible());
    EXPECT_EQ(dialog().m_Refreshing, 0);
    EXPECT_EQ(ListTexts(), kFourModels);
    EXPECT_EQ(dialog().m_DiskCombo.GetCurSel(), 3);
    json calls = PageCalls(4);
    EXPECT_EQ(calls[3], SmartCall(3));  // the current view, and no status sheet before it

    // Three drives: as many as the selected position.
    machine_.storage().RemoveDisk(3);
    dialog().DoRefresh(L"bb");
    EXPECT_EQ(ListTexts(), std::vector<std::wstring>(kFourModels.begin(), kFourModels.begin() + 3));
    EXPECT_EQ(dialog().m_DiskCombo.GetCurSel(), 0);
    EXPECT_EQ(dialog().m_SelectedDisk, 0);
    calls = PageCalls(5);
    EXPECT_EQ(calls[4], SmartCall(0));

    // One drive: fewer.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo()), 2);
    calls = PageCalls(6);
    EXPECT_EQ(calls[5], SmartCall(2));
    machine_.storage().RemoveDisk(1);
    machine_.storage().RemoveDisk(2);
    dialog().DoRefresh(L"bb");
    EXPECT_EQ(ListTexts(), (std::vector<std::wstring>{L"SAMSUNG HD501LJ"}));
    EXPECT_EQ(dialog().m_DiskCombo.GetCurSel(), 0);
    EXPECT_EQ(dialog().m_SelectedDisk, 0);
    calls = PageCalls(7);
    EXPECT_EQ(calls[6], SmartCall(0));

    // No drive: the list and the page stay, and the bar stays hidden.
    machine_.storage().RemoveDisk(0);
    watch.positions.clear();
    dialog().DoRefresh(L"bb");
    EXPECT_EQ(watch.positions, (std::vector<int>{15, 20}));
    EXPECT_FALSE(dialog().m_ProgressBar.IsWindowVisible());
    EXPECT_EQ(ListTexts(), (std::vector<std::wstring>{L"SAMSUNG HD501LJ"}));
    EXPECT_EQ(dialog().m_Refreshing, 0);
    EXPECT_EQ(open_.Page("return document.querySelectorAll('#table1 tbody tr').length;"), 17);
    const std::vector<std::wstring> next = {L"-1000", L"0", L"next", L"", L"", L"", L" | ", L""};
    dialog().InvokePageFunction(L"CToJSDiskStatus", next);  // the next call the page gets
    calls = PageCalls(8);
    EXPECT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[7], PageCall("CToJSDiskStatus", next));
}

// When the first discovery found nothing, the bar stays up; a refresh that finds drives
// moves it to 30 and leaves it there, and shows the current view of the first drive.
TEST_F(PageBridge, ARefreshAfterAnEmptyFirstDiscoveryLeavesTheBarAt30) {
    ASSERT_TRUE(AddFourDrives(machine_));
    ProgressWatch watch(bar());
    dialog().DoRefresh(L"bb");
    EXPECT_EQ(watch.positions, (std::vector<int>{15, 20, 30}));
    EXPECT_TRUE(dialog().m_ProgressBar.IsWindowVisible());
    EXPECT_EQ(ListTexts(), kFourModels);
    EXPECT_EQ(dialog().m_DiskCombo.GetCurSel(), 0);
    const json calls = PageCalls(1);
    EXPECT_EQ(calls, json::array({StatusCall(0)}));
}

TEST_F(PageBridgeOnDrives, ASelectionOutsideTheRecordsSendsNothing) {
    PageCalls(1);
    dialog().m_SelectedDisk = 4;
    dialog().FillSmartInfo(L"test");
    EXPECT_EQ(dialog().m_CurrentView, 2);
    dialog().FillDiskStatus(L"1");
    EXPECT_EQ(dialog().m_CurrentView, 1);
    dialog().m_DiskCombo.SetCurSel(-1);
    dialog().OnDriveSelChange();
    EXPECT_EQ(dialog().m_SelectedDisk, -1);

    dialog().m_SelectedDisk = 2;
    dialog().FillDiskStatus(nullptr);  // the argument is never read
    const json calls = PageCalls(2);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], StatusCall(2));
}

TEST_F(PageBridge, DriveTextsWithMarkupAndQuotesAreShownAsText) {
    const std::wstring model = L"<img src=x onerror=\"window.external.DoRefresh('injected')\"> \"quoted\" & 'single'";
    ATA_SMART_INFO drive = Unrated(model);
    drive.SerialNumber = L"<b>S</b>";
    drive.DriveMap = L"</p><script>window.external.DoRefresh('x')</script>";
    FirstDiscoveryFinds({drive});

    EXPECT_EQ(ListTexts(), std::vector<std::wstring>{model});
    EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo())))), platform::WideToUtf8(model));
    const json calls = PageCalls(1);
    EXPECT_EQ(calls[0][3], platform::WideToUtf8(model));
    EXPECT_EQ(open_.Page("const p = document.querySelectorAll('#table1 p');"
                         "const value = function (i) { return p[i].textContent.split(':\\u00a0\\u00a0')[1]; };"
                         "return [value(1), value(2), value(6), document.querySelectorAll('#table1 img, #table1 script').length,"
                         " document.querySelectorAll('#table1 b').length];"),
              json::array({platform::WideToUtf8(model), "<b>S</b>", platform::WideToUtf8(drive.DriveMap), 1, 8}));
    // Nothing of the texts ran: the page asked nothing after its first init.
    open_.Page("return new Promise(function (done) { setTimeout(done, 200); });");
    EXPECT_EQ(open_.dialog.calls.size(), 1u);
}

}  // namespace
