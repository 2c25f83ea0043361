/*
 * Checks DiagnosticLog on a simulated machine that is made active for each test. Each test builds
 * a log from a mode and a TickSource, writes lines while moving the simulated clock, then reads
 * back the machine's files, call trace and message boxes. Mode 0 deletes the old log and writes
 * nothing, mode 1 appends each line to the log beside the program, and mode 2 also shows each line
 * in a box. A line is the signed 32-bit tick difference, zero-padded to at least eight characters,
 * then a space and the text with carriage returns dropped and a newline added. The file holds it
 * in UTF-8 with CRLF.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "diagnostic_capture.h"
#include "engine/diagnostic_log.h"
#include "platform/message_box.h"
#include "sim/machine.h"

namespace {

using oculon::DiagnosticLog;
using oculon::TickSource;

constexpr const wchar_t* kProgram = L"C:\\Program Files\\Oculon\\Oculon.exe";
// The log path expected from kProgram is the same path with ".exe" replaced by ".log".
constexpr const wchar_t* kLogFile = L"C:\\Program Files\\Oculon\\Oculon.log";

class DiagnosticLogTest : public ::testing::Test {
protected:
    // machine_ is declared before active_, so it is built first and active_ can make it the active
    // machine for the whole test; the module path and clock are set before any test builds a log.
    DiagnosticLogTest() : active_(machine_) {
        machine_.SetModulePath(kProgram);
        // A clock far from zero shows that lines print differences: the first line still reads
        // 00000000, not 5000000.
        machine_.clock().Set(5'000'000);
    }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
    TickSource ticks_;
};

TEST_F(DiagnosticLogTest, ModeZeroDeletesTheOldLogAndWritesNothing) {
    machine_.files().Write(kLogFile, "old run\r\n");
    DiagnosticLog log(0, ticks_);
    // Deletion is counted once below and no append follows, however many lines are written.
    log.Write(L"OK:WMI Init");
    machine_.clock().Advance(12);
    // The line is built all the same: the capture of the tests sees it.
    EXPECT_EQ(log.Write(L"CAtaSmart::Init - Complete\r"), L"00000012 CAtaSmart::Init - Complete\n");

    EXPECT_FALSE(machine_.files().Exists(kLogFile));
    EXPECT_EQ(machine_.trace().Count("DeleteFile"), 1u);
    EXPECT_EQ(machine_.trace().Count("AppendToFile"), 0u);
    EXPECT_TRUE(machine_.MessageBoxes().empty());
}

TEST_F(DiagnosticLogTest, ModeOneAppendsOneLinePerCall) {
    machine_.files().Write(kLogFile, "old run\r\n");
    DiagnosticLog log(1, ticks_);
    log.Write(L"DO:SELECT * FROM Win32_DiskDrive");
    machine_.clock().Advance(1234);
    log.Write(L"GetSmartAttributePd(%d) - 1 %s");  // written as it stands, not formatted
    // An elapsed 100,001,234 has nine digits: eight is a minimum width, so the field grows rather
    // than being cut.
    machine_.clock().Advance(100'000'000);
    // Carriage returns are dropped and each newline is written as CRLF, so "two\r\nlines\r"
    // becomes "two\r\nlines\r\n" in the file.
    log.Write(L"two\r\nlines\r");

    EXPECT_EQ(machine_.files().Read(kLogFile),
              "00000000 DO:SELECT * FROM Win32_DiskDrive\r\n"
              "00001234 GetSmartAttributePd(%d) - 1 %s\r\n"
              "100001234 two\r\nlines\r\n");
    EXPECT_EQ(machine_.trace().Count("DeleteFile"), 1u);  // only at the first call
    EXPECT_TRUE(machine_.MessageBoxes().empty());
}

TEST_F(DiagnosticLogTest, TheFileHoldsEachLineInUtf8) {
    DiagnosticLog log(1, ticks_);
    // U+00BA encodes as C2 BA and U+20AC as E2 82 AC; the expected literal is split after \xBA so
    // that the C is not read as another hex digit.
    log.Write(L"Temperature 47 \u00BAC, \u20AC");
    EXPECT_EQ(machine_.files().Read(kLogFile), "00000000 Temperature 47 \xC2\xBA" "C, \xE2\x82\xAC\r\n");
}

// Eight threads released together by a latch make their first Write at once, twenty times over;
// one DeleteFile per round and all eight lines kept show the deletion happens once and before any
// append.
TEST_F(DiagnosticLogTest, FirstCallsOfSeveralThreadsDeleteTheOldLogOnce) {
    constexpr int kThreads = 8;
    for (int round = 0; round < 20; ++round) {
        machine_.files().Write(kLogFile, "old run\r\n");
        machine_.trace().Clear();
        // A fresh TickSource each round and no clock movement keep every line at 00000000, so the
        // expected file does not depend on which thread wrote first.
        TickSource ticks;
        DiagnosticLog log(1, ticks);
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            // The lambda captures start and log by reference; both outlive the threads because
            // every thread is joined before the round ends.
            threads.emplace_back([&] {
                start.arrive_and_wait();
                log.Write(L"line");
            });
        }
        for (std::thread& thread : threads) thread.join();

        ASSERT_EQ(machine_.trace().Count("DeleteFile"), 1u) << "round " << round;
        // No deletion came after a line was written: every line is there.
        std::string expected;
        for (int i = 0; i < kThreads; ++i) expected += "00000000 line\r\n";
        ASSERT_EQ(machine_.files().Read(kLogFile), expected) << "round " << round;
    }
}

TEST_F(DiagnosticLogTest, ElapsedTimeIsASigned32BitDifference) {
    DiagnosticLog log(1, ticks_);
    log.Write(L"start");
    // 2^31 + 5 = 2,147,483,653 ticks overflow a signed 32-bit value and print as 2,147,483,653 −
    // 4,294,967,296 = −2,147,483,643.
    machine_.clock().Advance((std::uint64_t{1} << 31) + 5);
    log.Write(L"after 24.8 days");
    // The total is now 2^32 − 5, which as a signed 32-bit value is −5, printed with its sign
    // inside the eight characters as -0000005.
    machine_.clock().Advance((std::uint64_t{1} << 31) - 10);
    log.Write(L"after 49.7 days");

    EXPECT_EQ(machine_.files().Read(kLogFile),
              "00000000 start\r\n"
              "-2147483643 after 24.8 days\r\n"
              "-0000005 after 49.7 days\r\n");
}

TEST_F(DiagnosticLogTest, WithoutTickCount64TheThirtyTwoBitTickServes) {
    // With version 5.1 the log is expected to read a 32-bit tick: from 0xFFFFFFF0, 0x20 ticks
    // later the counter reads 0x10, and 0x10 − 0xFFFFFFF0 modulo 2^32 is 32.
    machine_.version().major = 5;
    machine_.version().minor = 1;
    machine_.clock().Set(0xFFFFFFF0u);
    DiagnosticLog log(1, ticks_);
    log.Write(L"before the wrap");
    machine_.clock().Advance(0x20);
    log.Write(L"after the wrap");
    EXPECT_EQ(machine_.files().Read(kLogFile), "00000000 before the wrap\r\n00000032 after the wrap\r\n");
}

TEST_F(DiagnosticLogTest, ModeTwoAlsoShowsEachLineInAMessageBox) {
    // Only the first append fails: its line never reaches the file but is still shown in a box,
    // and the second append succeeds.
    machine_.faults().Inject({.call = "AppendToFile", .count = 1});
    DiagnosticLog log(2, ticks_);
    log.Write(L"NG:WMI Init 2");  // the file cannot be written: the box still shows
    machine_.clock().Advance(7);
    log.Write(L"StartService - 1");

    const auto boxes = machine_.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, L"00000000 NG:WMI Init 2\n");
    EXPECT_EQ(boxes[1].text, L"00000007 StartService - 1\n");
    EXPECT_EQ(boxes[1].type, platform::MB_OK);
    EXPECT_EQ(machine_.files().Read(kLogFile), "00000007 StartService - 1\r\n");
}

TEST_F(DiagnosticLogTest, TheLogIsTheProgramPathWithItsExtensionReplaced) {
    struct Case {
        std::wstring program;
        std::wstring log;  // empty: no log at all
    };
    // deep is 3 + 240 + 1 = 244 characters. Case five has 11 p plus ".exe", making 259 characters;
    // case six has 12 p, making 260; case seven has 13 p and no extension, 257, which with ".log"
    // would need 261.
    const std::wstring deep = L"C:\\" + std::wstring(240, L'd') + L"\\";
    const Case cases[] = {
        {L"C:\\Tools\\Oculon.exe", L"C:\\Tools\\Oculon.log"},
        {L"C:\\Tools.v2\\Oculon", L"C:\\Tools.v2\\Oculon.log"},  // a dot in a folder is no extension
        {L"C:\\Tools\\Oculon.test.exe", L"C:\\Tools\\Oculon.test.log"},
        {L"C:\\Tools\\Oculon", L"C:\\Tools\\Oculon.log"},
        {deep + std::wstring(259 - deep.size() - 4, L'p') + L".exe",
         deep + std::wstring(259 - deep.size() - 4, L'p') + L".log"},  // 259 characters fit
        {deep + std::wstring(260 - deep.size() - 4, L'p') + L".exe", L""},  // 260 fill the buffer
        {deep + std::wstring(257 - deep.size(), L'p'), L""},                // no room for ".log"
        // Cut to the buffer, the path would end in "Oculon.xxxxxxxx": the log of another program.
        {deep + L"Oculon." + std::wstring(30, L'x') + L".exe", L""},
    };
    for (const Case& c : cases) {
        // Each case gets its own machine, made active for the iteration in place of the fixture's,
        // with its own module path.
        sim::Machine machine;
        sim::ScopedActiveMachine active(machine);
        machine.SetModulePath(c.program);
        // The program file exists so that a log path equal to the program's own would show up as a
        // changed or deleted program.
        machine.files().Write(c.program, "program");
        TickSource ticks;
        DiagnosticLog log(1, ticks);
        log.Write(L"line");

        EXPECT_EQ(machine.files().Read(c.program), "program") << "the program itself is never touched";
        const auto deletes = machine.trace().Calls("DeleteFile");
        const auto appends = machine.trace().Calls("AppendToFile");
        // An empty expected log means no deletion and no append of any path.
        if (c.log.empty()) {
            EXPECT_TRUE(deletes.empty());
            EXPECT_TRUE(appends.empty());
        } else {
            ASSERT_EQ(deletes.size(), 1u);
            EXPECT_EQ(deletes[0].target, c.log);
            ASSERT_EQ(appends.size(), 1u);
            EXPECT_EQ(appends[0].target, c.log);
        }
    }
}

TEST_F(DiagnosticLogTest, TheProcessLogCanBeWatchedWhateverTheMode) {
    std::vector<std::wstring> messages;
    {
        // Only lines written while the capture lives are recorded; the line after its scope is
        // missing from the messages.
        oculon::ScopedDiagnosticCapture capture;
        oculon::WriteDiagnosticLine(L"DO:WMI Init");
        oculon::WriteDiagnosticLine(L"OK:WMI Init");
        messages = capture.Messages();
        ASSERT_EQ(capture.Lines().size(), 2u);
        // The count is 9 for eight digits and a space, 11 for "DO:WMI Init", and 1 for the closing
        // newline; Messages holds the texts alone.
        EXPECT_EQ(capture.Lines()[0].size(), 9u + 11u + 1u);
    }
    oculon::WriteDiagnosticLine(L"not watched");
    EXPECT_EQ(messages, (std::vector<std::wstring>{L"DO:WMI Init", L"OK:WMI Init"}));
    EXPECT_EQ(machine_.trace().Count("AppendToFile"), 0u);  // the program's log is off
}

}  // namespace
