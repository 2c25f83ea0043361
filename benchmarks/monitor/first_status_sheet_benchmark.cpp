// The time from the monitor's start on the demo machine to its first status sheet on the
// screen (the machine loaded, the dialog and page made, the page's init with its discovery, the
// sheet drawn), beside the time to draw the same sheet with no discovery behind it: a dialog of
// the same page whose init sends the demo machine's first drive at once.
//
// It needs a display and the optimised build:
//   cmake --preset release && cmake --build --preset bench --target monitor_benchmark &&
//   tests/app/run-in-xvfb build/release/benchmarks/monitor_benchmark
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../../tests/engine/drive_pipeline.h"
#include "app/oculon_dlg.h"
#include "app/page_cells.h"
#include "engine/interpretation/disk_status.h"
#include "platform/html_dialog.h"
#include "res/resource.h"
#include "sim/machine.h"
#include "sim/machine_file.h"
#include "testing.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 60s;

template <class Done>
bool PumpUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
    }
    return true;
}

// Runs the body in the page until it gives true; false when the page is gone, it never does,
// or there is nothing more to wait for.
template <class GiveUp>
bool PageHolds(WebKitWebView* view, const char* body, GiveUp giveUp) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline && !giveUp()) {
        struct Answer {
            bool finished = false;
            bool holds = false;
        };
        auto answer = std::make_shared<Answer>();
        webkit_web_view_call_async_javascript_function(
            view, body, -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Answer>> answer(static_cast<std::shared_ptr<Answer>*>(data));
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                (*answer)->holds = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
                if (value != nullptr) g_object_unref(value);
                (*answer)->finished = true;
            },
            new std::shared_ptr<Answer>(answer));
        if (!PumpUntil([&] { return answer->finished; })) return false;
        if (answer->holds) return true;
    }
    return false;
}

// The status sheet is in the content area and two frames have been drawn since.
constexpr const char* kSheetDrawn =
    "if (document.querySelectorAll('#table1 p').length !== 8) return false;"
    "return new Promise(function (done) { requestAnimationFrame(function () {"
    " requestAnimationFrame(function () { done(true); }); }); });";

std::string ReadDemoFile(const std::string& name) {
    std::ifstream in(std::string(OCULON_DEMO_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The eight strings of the demo machine's first drive, read through the interpretation.
std::vector<std::wstring> FirstDemoDriveSheet() {
    const std::string folder = "drives/SAMSUNG_HD501LJ--CR100-12/";
    const std::string identify = ReadDemoFile(folder + "identify.bin");
    const std::string data = ReadDemoFile(folder + "smart.bin");
    const std::string thresholds = ReadDemoFile(folder + "thresholds.bin");
    if (identify.size() != 512 || data.size() != 512 || thresholds.size() != 512) return {};
    const auto bytes = [](const std::string& block) { return reinterpret_cast<const std::uint8_t*>(block.data()); };
    const auto drive = test::ReadDrive({bytes(identify), bytes(data), bytes(thresholds)});
    return oculon::DiskStatusArguments(*drive, oculon::RateDisk(*drive));
}

// The monitor's page behind a dialog whose init answers with a ready sheet.
class SheetWithoutDiscovery : public platform::CDHtmlDialog {
public:
    explicit SheetWithoutDiscovery(std::vector<std::wstring> sheet)
        : CDHtmlDialog(IDD_OCULON_DIALOG, IDR_HTML_OCULON_DIALOG), sheet_(std::move(sheet)) {}

    static const platform::DispatchMap* GetThisDispatchMap() {
        static const platform::DispatchMapEntry entries[] = {
            platform::MapDispatchFunction(L"init", &SheetWithoutDiscovery::init),
        };
        static const platform::DispatchMap map{&CDHtmlDialog::GetThisDispatchMap, entries};
        return &map;
    }
    const platform::DispatchMap* GetDispatchMap() const override { return GetThisDispatchMap(); }
    platform::BOOL OnInitDialog() override {
        CDHtmlDialog::OnInitDialog();
        EnableAutomation();
        SetExternalDispatch(GetIDispatch());
        return TRUE;
    }
    platform::BOOL IsExternalDispatchSafe() override { return TRUE; }

    void init(const wchar_t*) { CallPageFunction(L"CToJSDiskStatus", sheet_); }

private:
    std::vector<std::wstring> sheet_;
};

// Opens the dialog and waits until its page shows the first status sheet; false when it never does.
template <class Dialog, class GiveUp>
bool OpenUntilSheetDrawn(Dialog& dialog, GiveUp giveUp) {
    if (!dialog.Create(IDD_OCULON_DIALOG)) return false;
    WebKitWebView* view = platform::gtk::testing::WebViewOf(dialog.m_hWnd);
    return view != nullptr && PageHolds(view, kSheetDrawn, giveUp);
}

void BM_StartToFirstStatusSheet(benchmark::State& state) {
    for (auto _ : state) {
        sim::Machine machine;
        if (!sim::LoadMachineFile(machine, std::string(OCULON_DEMO_DIR) + "/machine.json").ok) {
            state.SkipWithError("the demo machine does not load");
            return;
        }
        sim::ScopedActiveMachine active(machine);
        oculon::COculonDlg dialog;
        // A discovery that found nothing leaves the bar at 20 and sends no sheet.
        const bool drawn = OpenUntilSheetDrawn(
            dialog, [&] { return dialog.m_ProgressBar.GetPos() == 20 && dialog.m_Ata.vars.empty(); });
        const std::size_t drives = dialog.m_Ata.vars.size();
        state.PauseTiming();
        dialog.DestroyWindow();
        PumpUntil([] { return !g_main_context_pending(nullptr); });
        state.ResumeTiming();
        if (!drawn) {
            state.SkipWithError(drives == 0 ? "discovery found no drive on the demo machine: no status sheet"
                                            : "the status sheet was not drawn");
            return;
        }
    }
}

void BM_SameSheetWithoutDiscovery(benchmark::State& state) {
    const std::vector<std::wstring> sheet = FirstDemoDriveSheet();
    if (sheet.empty()) {
        state.SkipWithError("the demo machine's first drive cannot be read");
        return;
    }
    sim::Machine machine;
    sim::ScopedActiveMachine active(machine);
    for (auto _ : state) {
        SheetWithoutDiscovery dialog(sheet);
        const bool drawn = OpenUntilSheetDrawn(dialog, [] { return false; });
        state.PauseTiming();
        dialog.DestroyWindow();
        PumpUntil([] { return !g_main_context_pending(nullptr); });
        state.ResumeTiming();
        if (!drawn) {
            state.SkipWithError("the status sheet was not drawn");
            return;
        }
    }
}

BENCHMARK(BM_StartToFirstStatusSheet)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_SameSheetWithoutDiscovery)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("the benchmark needs a display: run it under tests/app/run-in-xvfb\n", stderr);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
