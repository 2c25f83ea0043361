// The monitor page (HTML resource 104) in WebKit, behind a test double of the program: the
// double records what the page asks through window.external, the tests call the page's
// functions with chosen strings and read the page back.
#include <gtest/gtest.h>

#include "platform/html_dialog.h"
#include "res/resource.h"

#include "backend.h"
#include "gtk_test_support.h"
#include "native_window.h"
#include "testing.h"

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace testsupport;
using nlohmann::json;

class PageDouble : public platform::CDHtmlDialog {
public:
    struct Request {
        std::wstring method;
        std::wstring argument;
        // Taken from the monotonic clock, the same one the load-changed handler uses, so the two
        // can be subtracted.
        gint64 atMicroseconds;
    };

    PageDouble() : CDHtmlDialog(IDD_OCULON_DIALOG, IDR_HTML_OCULON_DIALOG) {}

    static const platform::DispatchMap* GetThisDispatchMap() {
        // The names are those the page calls through window.external; a call to a name missing
        // here never reaches Record.
        static const platform::DispatchMapEntry entries[] = {
            platform::MapDispatchFunction(L"init", &PageDouble::init),
            platform::MapDispatchFunction(L"FillSmartInfo", &PageDouble::FillSmartInfo),
            platform::MapDispatchFunction(L"FillDiskStatus", &PageDouble::FillDiskStatus),
            platform::MapDispatchFunction(L"DoRefresh", &PageDouble::DoRefresh),
        };
        // The base class's map is given as the parent of these entries.
        static const platform::DispatchMap map{&CDHtmlDialog::GetThisDispatchMap, entries};
        return &map;
    }
    const platform::DispatchMap* GetDispatchMap() const override { return GetThisDispatchMap(); }

    platform::BOOL OnInitDialog() override {
        // The base setup runs first, then automation is enabled and this object's dispatch is
        // handed to the page as window.external.
        CDHtmlDialog::OnInitDialog();
        EnableAutomation();
        SetExternalDispatch(GetIDispatch());
        return TRUE;
    }
    // Answering TRUE lets the dialog expose the dispatch to the page at all.
    platform::BOOL IsExternalDispatchSafe() override { return TRUE; }

    void init(const wchar_t* argument) { Record(L"init", argument); }
    void FillSmartInfo(const wchar_t* argument) { Record(L"FillSmartInfo", argument); }
    void FillDiskStatus(const wchar_t* argument) { Record(L"FillDiskStatus", argument); }
    void DoRefresh(const wchar_t* argument) { Record(L"DoRefresh", argument); }

    std::vector<Request> requests;

private:
    void Record(const wchar_t* method, const wchar_t* argument) {
        requests.push_back({method, argument, g_get_monotonic_time()});
    }
};

class MonitorPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(page_.Create(IDD_OCULON_DIALOG));
        view_ = platform::gtk::testing::WebViewOf(page_.m_hWnd);
        ASSERT_NE(view_, nullptr);
        // The unary plus turns the captureless lambda into a plain function pointer for
        // G_CALLBACK.
        g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gint64* committed) {
                             if (event == WEBKIT_LOAD_COMMITTED) *committed = g_get_monotonic_time();
                         }),
                         &committedAt_);
        ASSERT_TRUE(WaitForPage(view_));
        // The page calls init from a timer after it has loaded, so this wait has to run on past
        // WaitForPage.
        ASSERT_TRUE(PumpUntil([&] { return !page_.requests.empty(); })) << "the page never called init";
    }

    void TearDown() override {
        // A test that destroyed the dialog itself has already disconnected and cleared view_.
        if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, &committedAt_);
        page_.DestroyWindow();
    }

    // Calls a page function and waits until it has run.
    void CallPage(const std::wstring& name, const std::vector<std::wstring>& arguments) {
        bool done = false;
        platform::HRESULT outcome = platform::E_FAIL;
        // An ASSERT here only ends this helper; the test itself goes on, and gtest records the
        // failure.
        ASSERT_EQ(page_.CallPageFunction(name, arguments,
                                         [&](platform::HRESULT result, const std::wstring&) {
                                             outcome = result;
                                             done = true;
                                         }),
                  platform::S_OK);
        ASSERT_TRUE(PumpUntil([&] { return done; }));
        ASSERT_EQ(outcome, platform::S_OK);
    }

    void ShowStatus(const std::wstring& temperature, const std::wstring& status, const std::wstring& serial = L"S3Z9NB0K") {
        // The eight strings follow the status sheet's order: temperature, status, model, serial,
        // firmware, interface, transfer mode and drive letters.
        CallPage(L"CToJSDiskStatus", {temperature, status, L"Samsung SSD 860 EVO 500GB", serial, L"RVT04B6Q",
                                      L"Serial ATA", L"SATA/600 | SATA/600", L"C: D:"});
    }

    json Page(const std::string& body) { return RunInPage(view_, body); }

    // The requests after the page's own first init.
    std::vector<std::pair<std::wstring, std::wstring>> LaterRequests() const {
        std::vector<std::pair<std::wstring, std::wstring>> later;
        // Index 0 is the init that SetUp waited for, so it is skipped.
        for (std::size_t i = 1; i < page_.requests.size(); ++i) {
            later.emplace_back(page_.requests[i].method, page_.requests[i].argument);
        }
        return later;
    }

    PageDouble page_;
    WebKitWebView* view_ = nullptr;
    gint64 committedAt_ = 0;
};

std::vector<std::wstring> SmartArguments(const std::wstring& layout, int rows, int cells) {
    std::vector<std::wstring> arguments{layout};
    for (int row = 1; row <= rows; ++row) {
        for (int cell = 1; cell <= cells; ++cell) {
            // Every cell gets its own text, for example r3c2, so a cell in the wrong position
            // shows in the page; ("2", 17, 6) gives 103 strings.
            arguments.push_back(L"r" + std::to_wstring(row) + L"c" + std::to_wstring(cell));
        }
    }
    return arguments;
}

// The rows of the table in the content area, as texts of their cells.
constexpr const char* kTableRows =
    "return Array.from(document.querySelectorAll('#table1 tbody tr'))"
    ".map(function (row) { return Array.from(row.cells).map(function (cell) { return cell.textContent; }); });";

constexpr const char* kHeaderCells =
    "return Array.from(document.querySelectorAll('#table1 thead th')).map(function (cell) { return cell.textContent; });";

TEST_F(MonitorPage, ContentAreaIsAnEmptyLightBlueBoxBeforeAnyAnswer) {
    // Before any answer, the box has no children, a light blue background and a size of 745 by
    // 467.
    EXPECT_EQ(Page("const box = document.getElementById('table1'); const style = getComputedStyle(box);"
                   "return [box.childNodes.length, style.backgroundColor, box.offsetWidth, box.offsetHeight];"),
              json::parse(R"j([0, "rgb(239, 248, 255)", 745, 467])j"));
}

// The page loaded again with its timers watched: one timer, a one-shot of 100 ms, is all that
// calls init, so init comes once, and not before the timer is due.
TEST_F(MonitorPage, CallsInitOnceWithAaFromAOneShotTimerOf100Milliseconds) {
    // Injected at document start, so each timer the page sets from its first script on is recorded
    // with its delay before being set as usual.
    WebKitUserScript* watch = webkit_user_script_new(
        "(function () {"
        "  window.timersSet = [];"
        "  const setTimeout = window.setTimeout, setInterval = window.setInterval;"
        "  window.setTimeout = function (f, delay) { timersSet.push(['timeout', delay]); return setTimeout.apply(window, arguments); };"
        "  window.setInterval = function (f, delay) { timersSet.push(['interval', delay]); return setInterval.apply(window, arguments); };"
        "})();",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), watch);
    webkit_user_script_unref(watch);
    // Clearing both before the reload leaves only the new document's init and commit time.
    page_.requests.clear();
    committedAt_ = 0;
    webkit_web_view_reload(view_);
    // The commit time is waited for, so the timing check below compares against the new document.
    ASSERT_TRUE(PumpUntil([&] { return committedAt_ != 0; }));
    ASSERT_TRUE(WaitForPage(view_));
    ASSERT_TRUE(PumpUntil([&] { return !page_.requests.empty(); })) << "the page never called init";

    // The page set exactly one timer, a timeout of 100 ms, and no interval.
    EXPECT_EQ(Page("return window.timersSet;"), json::parse(R"j([["timeout", 100]])j"));
    ASSERT_EQ(page_.requests.size(), 1u);
    EXPECT_EQ(page_.requests[0].method, L"init");
    EXPECT_EQ(page_.requests[0].argument, L"aa");
    // The program learns of the new document a little after the page's script may have started.
    EXPECT_GE(page_.requests[0].atMicroseconds - committedAt_, 90'000);
}

TEST_F(MonitorPage, LinksAndRefreshButtonsAskTheProgram) {
    // The first menu link asks for FillDiskStatus with 1, the second for FillSmartInfo with test.
    Page("document.querySelectorAll('.menu a')[0].click();");
    Page("document.querySelectorAll('.menu a')[1].click();");
    ShowStatus(L"31", L"1");
    // The refresh button exists only once an answer is shown, so it is clicked on the status sheet
    // and again on the attribute table, each time asking DoRefresh with bb.
    Page("document.querySelector('#table1 button').click();");
    CallPage(L"CToJSSmartInfo", SmartArguments(L"2", 17, 6));
    Page("document.querySelector('#table1 button').click();");
    // The outcome is not asserted; a missing request shows in the comparison below.
    PumpUntil([&] { return page_.requests.size() >= 5; });

    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"FillDiskStatus", L"1"}, {L"FillSmartInfo", L"test"}, {L"DoRefresh", L"bb"}, {L"DoRefresh", L"bb"}};
    EXPECT_EQ(LaterRequests(), expected);
    EXPECT_EQ(Page("return document.querySelector('#table1 button').textContent;"), "Refresh");
}

TEST_F(MonitorPage, StatusSheetShowsTheImageAndWordOfEachStatus) {
    struct Case {
        const wchar_t* status;
        const char* image;  // null: no image
        const char* word;
        const char* centreColour;
    };
    // Status 7 is outside the four known ones and gives no image and an empty word; each image is
    // 419 pixels square, so 209 is its centre row and column.
    const Case cases[] = {
        {L"0", "res:/PNG/#156", "Unknown", "195,195,195"},
        {L"1", "res:/PNG/#153", "Good", "14,209,69"},
        {L"2", "res:/PNG/#155", "Caution", "255,242,0"},
        {L"3", "res:/PNG/#154", "Bad", "236,28,36"},
        {L"7", nullptr, "", nullptr},
    };
    for (const Case& c : cases) {
        // The status is a single digit, so its first character names the case.
        SCOPED_TRACE(testing::Message() << "status " << static_cast<char>(c.status[0]));
        ShowStatus(L"35", c.status);
        const json image = Page(
            "const image = document.querySelector('#table1 img');"
            "if (!image) return null;"
            "return image.decode().then(function () {"
            "  const canvas = document.createElement('canvas'); canvas.width = image.naturalWidth; canvas.height = image.naturalHeight;"
            "  const context = canvas.getContext('2d'); context.drawImage(image, 0, 0);"
            "  const centre = context.getImageData(209, 209, 1, 1).data;"
            "  const corner = context.getImageData(2, 2, 1, 1).data;"
            "  return [image.getAttribute('src'), image.width, image.height, image.naturalWidth, image.naturalHeight,"
            "          [centre[0], centre[1], centre[2]].join(','), [corner[0], corner[1], corner[2]].join(',')];"
            "});");
        const json word = Page(
            "const first = document.querySelector('#table1 p');"
            "return first.textContent.split('Health Status:')[1].replace(/\\u00a0/g, ' ').trim();");
        EXPECT_EQ(word, c.word);
        if (c.image == nullptr) {
            EXPECT_TRUE(image.is_null()) << image.dump();
        } else {
            EXPECT_EQ(image, json::array({c.image, 20, 20, 419, 419, c.centreColour, "239,248,255"}));
        }
    }
}

TEST_F(MonitorPage, StatusSheetLaysOutItsSevenParagraphs) {
    ShowStatus(L"-1000", L"2");
    const json paragraphs = Page(
        "return Array.from(document.querySelectorAll('#table1 p')).map(function (p) { return p.textContent; });");
    const std::string nbsp = "\u00a0";
    // Each label has four non-breaking spaces before it and two after.
    auto label = [&](const std::string& text) { return nbsp + nbsp + nbsp + nbsp + text + nbsp + nbsp; };
    const std::string eight = nbsp + nbsp + nbsp + nbsp + nbsp + nbsp + nbsp + nbsp;
    EXPECT_EQ(paragraphs, json::array({
                              label("Temperature:") + "-1000" + nbsp + "\u00baC" + nbsp + eight + " Health Status:" +
                                  nbsp + nbsp + "Caution" + nbsp + nbsp,
                              label("Model Number:") + "Samsung SSD 860 EVO 500GB",
                              label("Serial Number:") + "S3Z9NB0K",
                              label("Firmware:") + "RVT04B6Q",
                              label("Interface:") + "Serial ATA",
                              label("Transfer Mode:") + "SATA/600 | SATA/600",
                              label("Drive Letter:") + "C: D:",
                              "Refresh",
                          }));
    // The first paragraph's title and font size, the five line breaks and the button floating
    // right.
    EXPECT_EQ(Page("const p = document.querySelector('#table1 p'); const s = getComputedStyle(p);"
                   "return [p.title, s.fontSize, document.querySelectorAll('#table1 br').length,"
                   " document.querySelector('#table1 button').style.cssFloat];"),
              json::parse(R"j(["tttt", "16px", 5, "right"])j"));
}

TEST_F(MonitorPage, TextsFromTheProgramAreShownAsText) {
    ShowStatus(L"30", L"1", L"<b>bold</b> & \"quoted\" 'single' &lt;i&gt; &amp;");
    // The serial paragraph's text equal to the raw string shows that the entities were not decoded
    // and the tags stayed characters.
    EXPECT_EQ(Page("const serial = document.querySelectorAll('#table1 p')[2];"
                   "return [serial.textContent.split('Serial Number:')[1].replace(/\\u00a0/g, ''),"
                   " serial.querySelectorAll('b').length];"),
              json::array({"<b>bold</b> & \"quoted\" 'single' &lt;i&gt; &amp;", 1}));

    std::vector<std::wstring> arguments = SmartArguments(L"1", 15, 3);
    // Index 2 is row 1, cell 2, the name cell of the first NVMe row.
    arguments[2] = L"<img src=x onerror=\"window.external.DoRefresh('injected')\">";
    CallPage(L"CToJSSmartInfo", arguments);
    // With no image made, nothing can run the handler.
    EXPECT_EQ(Page("return [document.querySelectorAll('#table1 img').length,"
                   " document.querySelector('#table1 tbody td:nth-child(2)').textContent];"),
              json::array({0, "<img src=x onerror=\"window.external.DoRefresh('injected')\">"}));
    // No request arrived, so the handler's DoRefresh call did not run.
    EXPECT_TRUE(LaterRequests().empty());
}

// Each head cell stands over its column, and the body shows every row without scrolling.
constexpr const char* kTableLaidOut =
    "const table = document.querySelector('#table1 table');"
    "const heads = [...table.querySelectorAll('thead th')];"
    "const cells = [...table.querySelectorAll('tbody tr')[0].children];"
    "const body = table.querySelector('tbody');"
    "return heads.length === cells.length && heads.every((head, i) => {"
    "  const a = head.getBoundingClientRect(), b = cells[i].getBoundingClientRect();"
    "  return Math.abs(a.left - b.left) < 1 && Math.abs(a.width - b.width) < 1; })"
    " && body.scrollHeight <= body.clientHeight + 1;";

TEST_F(MonitorPage, AttributeTableOfAnNvmeDrive) {
    CallPage(L"CToJSSmartInfo", SmartArguments(L"1", 15, 3));
    const json rows = Page(kTableRows);
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows[0], json::parse(R"j(["r1c1", "r1c2", "r1c3"])j"));
    EXPECT_EQ(rows[14], json::parse(R"j(["r15c1", "r15c2", "r15c3"])j"));
    EXPECT_EQ(Page(kHeaderCells), json::parse(R"j(["Id", "Attribute Name", "Raw Value"])j"));
    // The NVMe table's class, its 65 px margin, 15 px rows, table attributes, unselectable text
    // and two line breaks.
    EXPECT_EQ(Page("const table = document.querySelector('#table1 table');"
                   "return [table.className, table.style.marginLeft, table.querySelector('tbody tr').style.height,"
                   " table.getAttribute('cellspacing'), table.getAttribute('cellpadding'), table.getAttribute('bordercolor'),"
                   " getComputedStyle(table).webkitUserSelect, document.querySelectorAll('#table1 br').length];"),
              json::parse(R"j(["scrolldown prevent-select", "65px", "15px", "0", "0", "#666", "none", 2])j"));
    EXPECT_EQ(Page(kTableLaidOut), true);
}

TEST_F(MonitorPage, AttributeTableOfAnAtaDrive) {
    CallPage(L"CToJSSmartInfo", SmartArguments(L"2", 17, 6));
    const json rows = Page(kTableRows);
    ASSERT_EQ(rows.size(), 17u);
    EXPECT_EQ(rows[0], json::parse(R"j(["r1c1", "r1c2", "r1c3", "r1c4", "r1c5", "r1c6"])j"));
    EXPECT_EQ(rows[16], json::parse(R"j(["r17c1", "r17c2", "r17c3", "r17c4", "r17c5", "r17c6"])j"));
    EXPECT_EQ(Page(kHeaderCells), json::parse(R"j(["Id", "Attribute Name", "Current", "Worst", "ThreshHold", "Raw Value"])j"));
    // The ATA table differs from the NVMe one in its class and its 20 px margin.
    EXPECT_EQ(Page("const table = document.querySelector('#table1 table');"
                   "return [table.className, table.style.marginLeft, getComputedStyle(table).webkitUserSelect];"),
              json::parse(R"j(["scrolldown1 prevent-select", "20px", "none"])j"));
    EXPECT_EQ(Page(kTableLaidOut), true);
}

TEST_F(MonitorPage, EachAnswerReplacesTheWholeContentArea) {
    CallPage(L"CToJSSmartInfo", SmartArguments(L"2", 17, 6));
    const json first = Page("return document.getElementById('table1').innerHTML;");
    CallPage(L"CToJSSmartInfo", SmartArguments(L"2", 17, 6));
    // An identical second answer gives identical markup, so the answer replaced the area instead
    // of adding to it.
    EXPECT_EQ(Page("return document.getElementById('table1').innerHTML;"), first);
    ShowStatus(L"40", L"1");
    // The status sheet leaves no table from the answer before.
    EXPECT_EQ(Page("return document.querySelectorAll('#table1 table').length;"), 0);
}

TEST_F(MonitorPage, TextInTheContentAreaCannotBeSelected) {
    ShowStatus(L"41", L"1");
    EXPECT_EQ(Page("return getComputedStyle(document.getElementById('table1')).webkitUserSelect;"), "none");
    // A capture-phase mouseup listener marks that the release reached the page, so the selection
    // is read only after the whole drag.
    Page("window.released = false; document.addEventListener('mouseup', function () { window.released = true; }, true);");
    // The drag runs from the second paragraph to the fourth with real pointer input, as a user
    // would select text.
    Drag(ElementCentre(view_, "#table1 p:nth-of-type(2)"), ElementCentre(view_, "#table1 p:nth-of-type(4)"));
    ASSERT_TRUE(WaitInPage(view_, "return window.released;"));
    EXPECT_EQ(Page("return window.getSelection().toString();"), "");
}

TEST_F(MonitorPage, OnlyANewWindowTheUserAsksForWithAWebAddressOpensOutside) {
    std::vector<std::string> opened;
    // The launcher records each address instead of opening it.
    platform::gtk::testing::SetUriLauncher(page_.m_hWnd, [&](const std::string& uri) { opened.push_back(uri); });
    // The starting address, which the page must still show after every case.
    const std::string page = webkit_web_view_get_uri(view_);
    EXPECT_EQ(Page("const help = document.querySelector('ul a'); return [help.textContent, help.target];"),
              json::parse(R"j(["Help", "_blank"])j"));
    // A marker in the window: it survives only while the same document stays loaded.
    Page("window.stillHere = true;");

    struct Case {
        const char* what;
        const char* href;    // of a link the user clicks; null: the Help link
        const char* target;
        const char* script;  // run by the page on its own instead of a click
        std::vector<std::string> opened;
    };
    const char* help = "https://www.quillmont.example/oculon/";
    const Case cases[] = {
        {"the Help link", nullptr, nullptr, nullptr, {help}},
        {"a link to a web address in the dialog", help, "", nullptr, {}},
        {"a new window of a resource", "res:/PNG/#153", "_blank", nullptr, {}},
        {"a new window of the page itself", "res:/HTML/#104", "_blank", nullptr, {}},
        {"the page leaving itself", nullptr, nullptr, "location.href = 'res:/PNG/#153';", {}},
    };
    // The questions the browser asks before it navigates or opens a window.
    const SignalCount questions(WEBKIT_TYPE_WEB_VIEW, "decide-policy", [](const GValue* values) {
        // values[2] is the decision type; answers to a response are left out, so only navigations
        // and new windows count.
        return g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_RESPONSE;
    });
    // A navigation the host lets go on shows only later, once another page begins to load.
    const SignalCount loads(WEBKIT_TYPE_WEB_VIEW, "load-changed", [](const GValue* values) {
        // values[1] is the load event, and only the start of a load counts.
        return g_value_get_enum(&values[1]) == WEBKIT_LOAD_STARTED;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        opened.clear();
        // The count is taken before the action, so each case waits only for its own question.
        const int asked = questions.count();
        if (c.script != nullptr) {
            Page(c.script);
        } else if (c.href == nullptr) {
            // The Help link gets a real click, a user's gesture, which the host sends to the
            // launcher.
            Click(ElementCentre(view_, "ul a"));
        } else {
            // The probe link is fixed in a clickable spot, made once and given a new address and
            // target for each case.
            Page("let link = document.getElementById('probe');"
                 "if (!link) {"
                 "  link = document.createElement('a'); link.id = 'probe'; link.textContent = 'probe';"
                 "  link.style.cssText = 'position: fixed; left: 400px; top: 300px; padding: 10px; background: white;';"
                 "  document.body.appendChild(link);"
                 "}"
                 "link.href = " + json(c.href).dump() + "; link.target = " + json(c.target).dump() + ";");
            Click(ElementCentre(view_, "#probe"));
        }
        EXPECT_TRUE(PumpUntil([&] { return questions.count() > asked; })) << "the browser asked nothing";
        const int started = loads.count();
        // An absence cannot be waited for, so this wait ends on a load start or after one second.
        const auto settled = std::chrono::steady_clock::now() + 1s;
        PumpUntil([&] { return loads.count() > started || std::chrono::steady_clock::now() >= settled; });
        EXPECT_EQ(loads.count(), started) << "another page began to load";
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(webkit_web_view_get_uri(view_), page);
        // The marker and the page's own function are still there, so the document was not
        // replaced.
        EXPECT_EQ(Page("return window.stillHere === true && typeof CToJSDiskStatus;"), "function");
    }
}

// The view, what it was made with and every handle of the dialog go with the window.
TEST_F(MonitorPage, DestroyingTheDialogReleasesTheViewAndItsHandles) {
    // The view and the two objects it was made with; each must be finalised once the dialog is
    // destroyed.
    std::vector<GObject*> objects = {G_OBJECT(view_), G_OBJECT(webkit_web_view_get_user_content_manager(view_)),
                                     G_OBJECT(webkit_web_view_get_settings(view_))};
    // Data of an object is let go when the object is finalized; a weak reference would already
    // be told when the view is destroyed, while a reference to it may remain.
    int released = 0;
    for (GObject* object : objects) {
        // The destroy function runs when the object is finalised and adds one to the shared count.
        g_object_set_data_full(object, "oculon-test-release", &released,
                               +[](gpointer count) { ++*static_cast<int*>(count); });
    }
    platform::CMenu* menu = page_.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    const std::vector<const void*> handles = {page_.m_hWnd, menu->m_hMenu,
                                              platform::backend::GetDlgItem(page_.m_hWnd, IDC_DRIVE_LIST),
                                              platform::backend::GetDlgItem(page_.m_hWnd, IDC_PROGRESS)};
    // Every handle is live first, so their death after destruction says something.
    for (const void* handle : handles) ASSERT_TRUE(platform::gtk::IsLiveHandle(handle));

    // Disconnected and cleared here so that TearDown does not touch a view already gone.
    g_signal_handlers_disconnect_by_data(view_, &committedAt_);
    view_ = nullptr;
    page_.DestroyWindow();
    // Finalisation may happen only in later main loop rounds, so the count is pumped for.
    EXPECT_TRUE(PumpUntil([&] { return released == static_cast<int>(objects.size()); }))
        << released << " of the view, its content manager and its settings released";
    for (const void* handle : handles) EXPECT_FALSE(platform::gtk::IsLiveHandle(handle));
}

TEST_F(MonitorPage, PictureOfTheStatusSheet) {
    ShowStatus(L"31", L"1");
    // The sheet is on the screen before the picture is taken.
    ASSERT_TRUE(WaitForPage(view_));
    const std::string path = ArtifactPath("status-sheet.png");
    ASSERT_TRUE(SaveWindowPicture(GTK_WIDGET(platform::gtk::testing::WindowOf(page_.m_hWnd)), path));
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    ASSERT_NE(picture, nullptr);
    // At least 837 pixels wide, so the picture covers the whole window, not only its page.
    EXPECT_GE(gdk_pixbuf_get_width(picture), 837);
    g_object_unref(picture);

    // The attribute table replaces the sheet, and a second picture shows it once it is drawn.
    CallPage(L"CToJSSmartInfo", SmartArguments(L"2", 17, 6));
    ASSERT_TRUE(WaitForPage(view_));
    EXPECT_TRUE(SaveWindowPicture(GTK_WIDGET(platform::gtk::testing::WindowOf(page_.m_hWnd)), ArtifactPath("attribute-table.png")));
}

}  // namespace
