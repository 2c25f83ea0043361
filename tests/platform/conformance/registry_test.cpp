/*
 * Checks the registry calls against HKEY_CLASSES_ROOT: creating and reopening keys, storing and
 * reading string values, how the 8-bit query ends and counts a string, keys that are missing,
 * which deletes succeed, the access a handle carries, and closing a handle. Each test uses one
 * fixed key and a child key under it. The fixture deletes the child and then the parent both
 * before and after each test, so every test starts with neither key present. Handles are obtained
 * through ScopedRegistryKey: receive() gives the create or open call a slot to fill, and get()
 * passes the filled handle to later calls.
 */
#include <cstring>
#include <string>

#include "fixture.h"
#include "platform/registry.h"

namespace conformance {
namespace {

using namespace platform;

constexpr const char* kKey = "OculonConformance";
constexpr const char* kChild = "OculonConformance\\Child";

class RegistryConformance : public PlatformConformance {
protected:
    RegistryConformance() { Clean(); }
    ~RegistryConformance() override { Clean(); }
    // The child is deleted first because a key that still has a subkey is not deleted. The results
    // are ignored because either key may already be absent.
    static void Clean() {
        RegDeleteKeyA(HKEY_CLASSES_ROOT, kChild);
        RegDeleteKeyA(HKEY_CLASSES_ROOT, kKey);
    }
    // Only the pointer is reinterpreted. Each caller passes the byte count separately, and that
    // count decides whether a terminating zero is stored.
    static const BYTE* Bytes(const char* text) { return reinterpret_cast<const BYTE*>(text); }
};

TEST_F(RegistryConformance, CreatedKeysHoldStringValues) {
    ScopedRegistryKey child;
    DWORD disposition = 0;
    // The parent key does not exist yet, so creating the child path has to create both levels.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kChild, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, child.receive(),
                              &disposition),
              0);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);  // the parent came into being too
    // A size of 3 stores "HDD" without its terminating zero, which is what the size checks below
    // depend on.
    ASSERT_EQ(RegSetValueExA(child.get(), "Disk0", REG_SZ, Bytes("HDD"), 3), 0);

    ScopedRegistryKey again;
    // A second create of the same path must open the existing key rather than fail.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kChild, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, again.receive(),
                              &disposition),
              0);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    ScopedRegistryKey reader;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, kChild, 0, KEY_READ, reader.receive()), 0);
    BYTE buffer[260];
    // Filling the buffer with 'X' makes a zero written by the query distinguishable from bytes the
    // query left untouched.
    std::memset(buffer, 'X', sizeof(buffer));
    DWORD type = 0;
    DWORD size = sizeof(buffer);
    ASSERT_EQ(RegQueryValueExA(reader.get(), "disk0", &type, buffer, &size), 0);  // names ignore case
    EXPECT_EQ(type, REG_SZ);
    // Stored without its zero: the 8-bit call hands it over terminated, and counts the zero.
    EXPECT_EQ(size, 4u);
    // Four bytes are compared so that the fourth one, a zero rather than 'X', shows the query
    // wrote the terminator itself.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), std::string("HDD\0", 4));

    // With a null buffer and a size of 0, the call only reports the size: the 3 stored bytes plus
    // the zero it would add, giving 4.
    size = 0;
    EXPECT_EQ(RegQueryValueExA(reader.get(), "Disk0", nullptr, nullptr, &size), 0);
    EXPECT_EQ(size, 4u);
    // A buffer of 3 holds the stored bytes but not the added zero, so the call refuses with
    // ERROR_MORE_DATA and still reports the 4 it needs.
    size = 3;
    EXPECT_EQ(RegQueryValueExA(reader.get(), "Disk0", nullptr, buffer, &size), static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(size, 4u);
    size = sizeof(buffer);
    // A name that differs from the stored one by its digit names a different value, which does not
    // exist.
    EXPECT_EQ(RegQueryValueExA(reader.get(), "Disk1", nullptr, buffer, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

// Stored without its zero (the size leaves it out and the byte after is not zero), a string comes
// back as stored: the 8-bit call ends it only where the buffer has a byte to spare, and never
// counts that zero, so a value that fills the buffer comes back unterminated.
TEST_F(RegistryConformance, AStringStoredWithoutItsZeroIsEndedOnlyWhereTheBufferHasRoom) {
    ScopedRegistryKey key;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, kKey, key.receive()), 0);
    // The string has 261 characters but only 260 are stored, so the byte after the stored data is
    // 'p'. This proves the stored value carries no zero of its own.
    const std::string text(261, 'p');
    ASSERT_EQ(RegSetValueExA(key.get(), "Path", REG_SZ, Bytes(text.c_str()), 260), 0);
    struct Read {
        DWORD bufferSize;
        LONG result;
        bool ended;
    };
    // With 261 bytes there is room for a zero at index 260. With exactly 260 the data fills the
    // buffer and buffer[260] keeps its 'X'. With 259 the call refuses and leaves buffer[260]
    // alone.
    for (const Read read : {Read{261, 0, true}, Read{260, 0, false}, Read{259, ERROR_MORE_DATA, false}}) {
        SCOPED_TRACE(read.bufferSize);
        std::string buffer(300, 'X');
        DWORD size = read.bufferSize;
        EXPECT_EQ(RegQueryValueExA(key.get(), "Path", nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size),
                  read.result);
        // The reported size is 260 in all three cases, so the zero that is added is never counted.
        EXPECT_EQ(size, 260u);
        if (read.result == 0) {
            // The contents are compared only on success; the test makes no claim about the buffer
            // after ERROR_MORE_DATA.
            EXPECT_EQ(buffer.substr(0, 260), text.substr(0, 260));
        }
        EXPECT_EQ(buffer[260], read.ended ? '\0' : 'X');
    }
}

TEST_F(RegistryConformance, MissingKeysDoNotOpen) {
    ScopedRegistryKey key;
    // The fixture has removed both keys, so the open fails and leaves the handle slot null.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, kChild, 0, KEY_READ, key.receive()),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(key.get(), nullptr);
    EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, kKey, key.receive()), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    // Deleting a key that does not exist reports not found rather than success.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, kKey), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryConformance, AKeyWithSubkeysIsNotDeleted) {
    {
        ScopedRegistryKey child;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, kChild, child.receive()), 0);
    }
    // The parent still has the child under it, so its delete fails; only a nonzero result is
    // required.
    EXPECT_NE(RegDeleteKeyA(HKEY_CLASSES_ROOT, kKey), 0);

    ScopedRegistryKey deletable;
    // A handle opened with DELETE access alone does not stop its own key from being deleted.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, kChild, 0, DELETE, deletable.receive()), 0);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, kChild), 0);
    deletable.reset();
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, kKey), 0);

    ScopedRegistryKey gone;
    // After both deletes the parent no longer opens.
    EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, kKey, gone.receive()), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryConformance, AKeyOpenedForDeletionGoesWithItsValues) {
    {
        ScopedRegistryKey key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, key.receive(),
                                  nullptr),
                  0);
        ASSERT_EQ(RegSetValueExA(key.get(), "Disk0", REG_SZ, Bytes("HDD"), 3), 0);
        ASSERT_EQ(RegSetValueExA(key.get(), "Disk1", REG_SZ, Bytes("ZIP"), 3), 0);
    }
    // A raw HKEY is used so that RegCloseKey can be checked after its key is gone.
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, kKey, 0, DELETE, &opened), 0);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, kKey), 0);
    EXPECT_EQ(RegCloseKey(opened), 0);  // the handle outlives its key

    ScopedRegistryKey again;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, again.receive(),
                              &disposition),
              0);
    // Recreating the key reports a new key, and the query below shows the old values went with the
    // deleted key.
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    BYTE buffer[16];
    DWORD size = sizeof(buffer);
    EXPECT_EQ(RegQueryValueExA(again.get(), "Disk0", nullptr, buffer, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryConformance, ValuesNeedTheAccessTheKeyWasOpenedWith) {
    {
        ScopedRegistryKey key;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, kKey, key.receive()), 0);
        ASSERT_EQ(RegSetValueExA(key.get(), "Value", REG_SZ, Bytes("x"), 1), 0);
    }
    ScopedRegistryKey readOnly;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, kKey, 0, KEY_READ, readOnly.receive()), 0);
    // A KEY_READ handle can read but cannot set values.
    EXPECT_EQ(RegSetValueExA(readOnly.get(), "Value", REG_SZ, Bytes("y"), 1), static_cast<LONG>(ERROR_ACCESS_DENIED));

    ScopedRegistryKey deleteOnly;
    // A DELETE-only handle cannot query values either.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, kKey, 0, DELETE, deleteOnly.receive()), 0);
    BYTE buffer[16];
    DWORD size = sizeof(buffer);
    EXPECT_EQ(RegQueryValueExA(deleteOnly.get(), "Value", nullptr, buffer, &size),
              static_cast<LONG>(ERROR_ACCESS_DENIED));
}

TEST_F(RegistryConformance, TheSixtyFourBitViewOfASixtyFourBitProgramIsItsOwn) {
    {
        ScopedRegistryKey key;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, kKey, key.receive()), 0);
        // This time the size of 12 is the 11 characters plus their zero, so the zero is stored as
        // part of the value.
        ASSERT_EQ(RegSetValueExA(key.get(), "FilePath", REG_SZ, Bytes("C:\\Erasmark\0"), 12), 0);
    }
    ScopedRegistryKey key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, kKey, 0, KEY_READ | KEY_WOW64_64KEY, key.receive()), 0);
    BYTE buffer[260] = {};
    DWORD size = sizeof(buffer);
    ASSERT_EQ(RegQueryValueExA(key.get(), "FilePath", nullptr, buffer, &size), 0);
    // The size stays 12 because the stored zero already ends the string and no second zero is
    // added, unlike the 3 that became 4 in the first test.
    EXPECT_EQ(size, 12u);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "C:\\Erasmark");
}

// The short open asks for the most access the caller may have, which for the administrators
// these tests run as is reading and writing.
TEST_F(RegistryConformance, TheShortOpenReadsAndWrites) {
    {
        ScopedRegistryKey key;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, kKey, key.receive()), 0);
        ASSERT_EQ(RegSetValueExA(key.get(), "FilePath", REG_SZ, Bytes("C:\\Erasmark\0"), 12), 0);
    }
    ScopedRegistryKey key;
    // RegOpenKeyA takes no access argument; the set at the end shows that the handle it returns
    // can also write.
    ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, kKey, key.receive()), 0);
    BYTE buffer[260] = {};
    DWORD size = sizeof(buffer);
    ASSERT_EQ(RegQueryValueExA(key.get(), "FilePath", nullptr, buffer, &size), 0);
    EXPECT_EQ(size, 12u);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "C:\\Erasmark");
    EXPECT_EQ(RegSetValueExA(key.get(), "FilePath", REG_SZ, Bytes("D:\\"), 3), 0);
}

TEST_F(RegistryConformance, AClosedKeyIsNoLongerAKey) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, kKey, &key), 0);
    EXPECT_EQ(RegCloseKey(key), 0);
    // The second close of the same handle finds no key behind it.
    EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace conformance
