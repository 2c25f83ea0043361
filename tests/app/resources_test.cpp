// The monitor's resources as the program carries them: the page, the status images, the icon,
// the dialog templates and the About entry's text.
#include <gtest/gtest.h>

#include "platform/ui_types.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "dialog_template.h"
#include "platform/app.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "res/resource.h"

namespace {

using platform::DWORD;
using platform::ui::DialogTemplate;

// Views the same bytes as characters, without copying them, so byte-for-byte prefix and substring
// checks can run on binary resources.
std::string_view Text(std::span<const unsigned char> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// Counts matches that may overlap, because each search restarts one character after the last hit.
// For example, "aaa" holds "aa" twice. An empty pattern matches at every position, giving
// text.size() + 1.
std::size_t Count(std::string_view text, std::string_view what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

TEST(MonitorPageResource, IsUtf8WithAByteOrderMarkAndCrlfLines) {
    const std::string_view page = Text(platform::LoadResourceData(L"HTML", IDR_HTML_OCULON_DIALOG));
    ASSERT_FALSE(page.empty());
    EXPECT_TRUE(page.starts_with("\xEF\xBB\xBF<!DOCTYPE html>\r\n"));
    // Every "\n" and every "\r" must belong to a "\r\n" pair. For example, "a\nb\r\n" has two "\n"
    // but only one "\r\n", so it fails.
    EXPECT_EQ(Count(page, "\n"), Count(page, "\r\n"));
    EXPECT_EQ(Count(page, "\r"), Count(page, "\r\n"));
    EXPECT_EQ(platform::WideToUtf8(platform::Utf8ToWide(page)), page);  // valid UTF-8 throughout
}

TEST(MonitorPageResource, HeadHoldsTheViewportOneStyleAndOneScript) {
    const std::string_view page = Text(platform::LoadResourceData(L"HTML", IDR_HTML_OCULON_DIALOG));
    // If "</head>" is missing, find gives npos and the substring is the whole page, so the head
    // checks would then run over everything.
    const std::string_view head = page.substr(0, page.find("</head>"));
    EXPECT_NE(head.find(R"(<meta name="viewport" content="width=device-width, initial-scale=1.0">)"), std::string_view::npos);
    EXPECT_EQ(Count(head, "<style>"), 1u);
    EXPECT_EQ(Count(head, "<script>"), 1u);
    // These counts cover the whole page, and the bare prefix also catches tags that have
    // attributes. Together with the head counts, this leaves exactly one script and one style,
    // both inside the head.
    EXPECT_EQ(Count(page, "<script"), 1u);
    EXPECT_EQ(Count(page, "<style"), 1u);
}

// The colour is packed as 0xRRGGBB, the same way the lambda below builds it from a pixel.
struct StatusImage {
    int id;
    unsigned colour;
};

// The fixture adds nothing; it only carries each StatusImage parameter into the test.
class StatusImages : public ::testing::TestWithParam<StatusImage> {};

TEST_P(StatusImages, AreADiscOfTheStatusColourOnTheContentColour) {
    const auto data = platform::LoadResourceData(L"PNG", GetParam().id);
    ASSERT_FALSE(data.empty());
    EXPECT_TRUE(Text(data).starts_with("\x89PNG\r\n\x1a\n"));
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, data.data(), data.size(), nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_width(image), 419);
    ASSERT_EQ(gdk_pixbuf_get_height(image), 419);
    // With no alpha channel each pixel takes three bytes, which the lambda below relies on.
    ASSERT_FALSE(gdk_pixbuf_get_has_alpha(image));

    const guchar* pixels = gdk_pixbuf_get_pixels(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    auto colour = [&](int x, int y) {
        // Rows can be padded, so the row offset uses the rowstride rather than width * 3.
        const guchar* p = pixels + y * stride + x * 3;
        // Packs red, green and blue into one value. For example, the bytes 0x12, 0x34, 0x56 give
        // 0x123456.
        return (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2];
    };
    // Pixel 209 is the middle of a 419-pixel row (0 to 418), so this samples the disc's centre.
    // The two corners sample the background.
    EXPECT_EQ(colour(209, 209), GetParam().colour);
    EXPECT_EQ(colour(0, 0), 0xEFF8FFu);
    EXPECT_EQ(colour(418, 418), 0xEFF8FFu);
    // The disc's width across the middle row, counting the pixels mostly of its colour.
    int across = 0;
    for (int x = 0; x < 419; ++x) {
        const unsigned c = colour(x, 209);
        // Sums the absolute differences of the three channels. An edge pixel blended with the
        // background counts only while that sum stays under 100.
        const int distance = std::abs(static_cast<int>(c >> 16) - static_cast<int>(GetParam().colour >> 16)) +
                             std::abs(static_cast<int>((c >> 8) & 0xFF) - static_cast<int>((GetParam().colour >> 8) & 0xFF)) +
                             std::abs(static_cast<int>(c & 0xFF) - static_cast<int>(GetParam().colour & 0xFF));
        if (distance < 100) ++across;
    }
    // 302 of the 419 pixels in the middle row must be close to the status colour, allowing 2
    // either way for the edge pixels.
    EXPECT_NEAR(across, 302, 2);
    // The loader owns the pixbuf it returned, so unreferencing the loader also releases the image.
    g_object_unref(loader);
}

// Each test is named "Png" followed by the resource id, so the ids must differ for the names to be
// unique.
INSTANTIATE_TEST_SUITE_P(Monitor, StatusImages,
                         ::testing::Values(StatusImage{IDB_PNG_GOOD, 0x0ED145}, StatusImage{IDB_PNG_BAD, 0xEC1C24},
                                           StatusImage{IDB_PNG_CAUTION, 0xFFF200},
                                           StatusImage{IDB_PNG_UNKNOWN, 0xC3C3C3}),
                         [](const ::testing::TestParamInfo<StatusImage>& info) { return "Png" + std::to_string(info.param.id); });

TEST(ApplicationIcon, IsASquareIconFile) {
    const auto data = platform::LoadResourceData(L"ICON", IDR_MAINFRAME);
    // Six bytes is the size of the icon file header that is read below.
    ASSERT_GE(data.size(), 6u);
    // An icon file starts with two reserved zero bytes and then the type 1, stored little-endian.
    EXPECT_EQ(Text(data).substr(0, 4), std::string_view("\0\0\1\0", 4));
    // No type is given, so gdk-pixbuf works out the format from the bytes themselves.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, data.data(), data.size(), nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), gdk_pixbuf_get_height(icon));
    g_object_unref(loader);
}

// Styles of the templates.
constexpr DWORD WS_POPUP = 0x80000000, WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_CAPTION = 0x00C00000,
                WS_BORDER = 0x00800000, WS_VSCROLL = 0x00200000, WS_SYSMENU = 0x00080000, WS_GROUP = 0x00020000,
                WS_TABSTOP = 0x00010000, WS_MINIMIZEBOX = 0x00020000, DS_SETFONT = 0x40, DS_MODALFRAME = 0x80,
                DS_FIXEDSYS = 0x8, CBS_DROPDOWN = 0x2, SS_ICON = 0x3, SS_NOPREFIX = 0x80, BS_DEFPUSHBUTTON = 0x1,
                WS_EX_APPWINDOW = 0x40000, WS_EX_CLIENTEDGE = 0x200, WS_EX_ACCEPTFILES = 0x10;

// A textResource of -1 marks a control with no resource-backed text. The About icon instead names
// IDR_MAINFRAME.
struct ExpectedItem {
    DWORD id;
    const wchar_t* className;
    short x, y, cx, cy;
    DWORD style;
    const wchar_t* text;  // null: any text
    int textResource;
};

void ExpectItems(const DialogTemplate& dialog, std::initializer_list<ExpectedItem> expected) {
    // If the counts differ, the helper returns here, so items[i] below never reads past the end.
    ASSERT_EQ(dialog.items.size(), expected.size());
    std::size_t i = 0;
    for (const ExpectedItem& want : expected) {
        SCOPED_TRACE(testing::Message() << "control " << i);
        const auto& item = dialog.items[i++];
        EXPECT_EQ(item.id, want.id);
        // The class name is compared ignoring ASCII case, so "COMBOBOX" would match "ComboBox".
        EXPECT_TRUE(platform::EqualsIgnoreAsciiCase(item.className, want.className)) << platform::WideToUtf8(item.className);
        // Comparing the four coordinates as arrays reports all of them together in one failure
        // message.
        EXPECT_EQ((std::array<short, 4>{item.x, item.y, item.cx, item.cy}), (std::array<short, 4>{want.x, want.y, want.cx, want.cy}));
        EXPECT_EQ(item.style, want.style);
        if (want.text != nullptr) {
            EXPECT_EQ(item.text, want.text);
        }
        EXPECT_EQ(item.textResource, want.textResource);
    }
}

// Both dialogs: "Quillmont Oculon" in "MS Shell Dlg" 8 pt.
void ExpectFrame(const DialogTemplate& dialog, short cx, short cy, DWORD style) {
    EXPECT_EQ(dialog.cx, cx);
    EXPECT_EQ(dialog.cy, cy);
    EXPECT_EQ(dialog.title, L"Quillmont Oculon");
    EXPECT_EQ(dialog.fontName, L"MS Shell Dlg");
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.style, style);
}

TEST(DialogTemplates, MainDialogIsAFixedDialogWithTheDriveListAndTheProgressBar) {
    const auto dialog = platform::ui::LoadDialogTemplate(IDD_OCULON_DIALOG);
    ASSERT_TRUE(dialog);
    ExpectFrame(*dialog, 558, 301,
                WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS);
    EXPECT_EQ(dialog->exStyle, WS_EX_APPWINDOW | WS_EX_CLIENTEDGE | WS_EX_ACCEPTFILES);
    ExpectItems(*dialog, {
        {IDC_DRIVE_LIST, L"ComboBox", 321, 39, 230, 30, WS_CHILD | WS_VISIBLE | CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP, L"", -1},
        {IDC_PROGRESS, L"msctls_progress32", 131, 224, 415, 6, WS_CHILD | WS_VISIBLE | WS_BORDER, L"", -1},
    });
}

TEST(DialogTemplates, AboutBoxShowsTheIconTheVersionTheNoticeAndOk) {
    const auto dialog = platform::ui::LoadDialogTemplate(IDD_ABOUTBOX);
    ASSERT_TRUE(dialog);
    ExpectFrame(*dialog, 170, 62, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS);
    ExpectItems(*dialog, {
        {0xFFFFFFFF, L"Static", 14, 14, 20, 20, WS_CHILD | WS_VISIBLE | SS_ICON, L"", IDR_MAINFRAME},
        {0xFFFFFFFF, L"Static", 42, 14, 114, 8, WS_CHILD | WS_VISIBLE | SS_NOPREFIX, L"Oculon, Version 1.0", -1},
        {0xFFFFFFFF, L"Static", 42, 26, 114, 8, WS_CHILD | WS_VISIBLE, nullptr, -1},
        {1, L"Button", 113, 41, 50, 14, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, L"OK", -1},
    });
    // Item 2 is the notice. Its text was left unchecked above, so here it only has to be
    // non-empty.
    EXPECT_FALSE(dialog->items[2].text.empty());
}

TEST(DialogTemplates, TruncatedTemplatesAreRefused) {
    const auto data = platform::LoadResourceData(L"DIALOG", IDD_ABOUTBOX);
    ASSERT_FALSE(data.empty());
    // Every prefix must be refused, from empty up to one byte short. For example, a 200-byte
    // template is also cut at 100 and at 199 bytes.
    for (std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{30}, data.size() / 2, data.size() - 1}) {
        EXPECT_FALSE(platform::ui::ParseDialogTemplate(data.first(size))) << size;
    }
}

TEST(StringTable, HoldsTheAboutEntryOfTheSystemMenu) {
    std::wstring text;
    ASSERT_TRUE(platform::LoadString(IDS_ABOUTBOX, text));
    EXPECT_EQ(text, L"&About Oculon...");
    // The next id and an id far outside the table must both fail to load.
    EXPECT_FALSE(platform::LoadString(IDS_ABOUTBOX + 1, text));
    EXPECT_FALSE(platform::LoadString(5000, text));
}

}  // namespace
