// The registry key wrapper: opening and creating with views, every value type both ways,
// type and size mismatches, names, deletion, ownership, and the raw handle for change
// notification. Runs against the stand-in here and against a real registry on Windows.
#include <windows.h>

#include <QTest>

#include "platform/regkey.h"
#include "standin.h"
#include "testenv.h"

using kelvoranth::platform::RegKey;
namespace standin = krtest::standin;

namespace {
// Every test works below this per-user path, so a run needs no machine-wide rights except in
// viewsSelectTheRegistryOfEachBitness. The middle component is spelled out again in
// cleanupTestCase and the bitness test, so a rename has to be made in all of those places or keys
// stay behind.
const QString kBase = QStringLiteral("Software\\KelvoRanthTests\\RegKey");

// Packs UTF-16 units into the byte form writeBinary takes. The length comes from size(), so
// embedded NULs survive and no terminator is added: 8 units give 16 bytes. The cast relies on
// wchar_t having the size of WCHAR.
QByteArray wideBytes(const std::wstring &units)
{
    return QByteArray(reinterpret_cast<const char *>(units.data()),
                      static_cast<qsizetype>(units.size() * sizeof(WCHAR)));
}

} // namespace

// Each test starts from an empty key held open in m_key, writes through it or through further
// RegKey objects, and compares the returned Win32 code as well as the output. Codes are wrapped in
// LONG because QCOMPARE needs both sides to have one type. Reads often go through a second handle,
// or into variables preset to a marker, so that a value left over from before cannot pass for a
// result.
class TestRegKey : public QObject
{
    Q_OBJECT

private:
    RegKey m_key; // HKCU\<kBase>, fresh for every test

private slots:
    // Qt Test calls this before every test function and before every data row, so the rows of
    // valuesRoundTrip cannot see each other's value. Emptying here, and not only at the end, also
    // clears what an aborted run left behind.
    void init()
    {
        RegKey base;
        // A failed open is normal on the first run, when the key does not exist yet. Any lasting
        // problem then shows up in the create below.
        if (base.open(HKEY_CURRENT_USER, kBase, KEY_ALL_ACCESS) == ERROR_SUCCESS)
            QCOMPARE(base.deleteTree(QString()), LONG(ERROR_SUCCESS));
        QCOMPARE(m_key.create(HKEY_CURRENT_USER, kBase, KEY_ALL_ACCESS), LONG(ERROR_SUCCESS));
    }

    // Runs after failed tests too. A failing QCOMPARE returns from the test at once, so
    // errorsComeBackAsWin32Codes may leave elevation switched off or a fault still armed;
    // resetting both here keeps that from spilling into the next test.
    void cleanup()
    {
        m_key.close();
        standin::setElevated(true);
        standin::clearFaults();
    }

    // Runs once after the last test and removes the parent of kBase with everything below it. The
    // result is ignored because this is only tidying up.
    void cleanupTestCase()
    {
        RegKey parent;
        if (parent.open(HKEY_CURRENT_USER, QStringLiteral("Software"), KEY_ALL_ACCESS) == ERROR_SUCCESS)
            parent.deleteTree(QStringLiteral("KelvoRanthTests"));
    }

    void openReportsMissingKeysAndKeepsNothingOpen()
    {
        RegKey key;
        QCOMPARE(key.open(HKEY_CURRENT_USER, kBase + QStringLiteral("\\Missing")), LONG(ERROR_FILE_NOT_FOUND));
        QVERIFY(!key.isOpen());
        // After a failed open the handle must be null and not a leftover value, since callers pass
        // handle() straight to the Win32 API.
        QCOMPARE(key.handle(), HKEY(nullptr));

        // A failed re-open drops the key held before.
        QCOMPARE(key.open(HKEY_CURRENT_USER, kBase), LONG(ERROR_SUCCESS));
        QVERIFY(key.isOpen());
        // Reuses an object that is already open. The failure must leave it closed; otherwise later
        // writes would silently go to the previous key.
        QCOMPARE(key.open(HKEY_CURRENT_USER, kBase + QStringLiteral("\\Missing")), LONG(ERROR_FILE_NOT_FOUND));
        QVERIFY(!key.isOpen());

        // Every operation on a closed key is refused, and no output is written.
        QString text = QStringLiteral("untouched");
        // The marker text shows that the output parameter is left alone on failure, so a caller
        // can preset a default and read over it.
        QCOMPARE(key.readString(QStringLiteral("x"), &text), LONG(ERROR_INVALID_HANDLE));
        QCOMPARE(text, QStringLiteral("untouched"));
        QCOMPARE(key.writeDword(QStringLiteral("x"), 1), LONG(ERROR_INVALID_HANDLE));
        QStringList names{QStringLiteral("untouched")};
        QCOMPARE(key.subKeyNames(&names), LONG(ERROR_INVALID_HANDLE));
        QCOMPARE(names, QStringList{QStringLiteral("untouched")});
    }

    void createMakesParentsAndTellsWhetherItWasNew()
    {
        RegKey key;
        bool created = false;
        // None of A, B and C exists yet, so a single call has to make all three levels.
        QCOMPARE(key.create(HKEY_CURRENT_USER, kBase + QStringLiteral("\\A\\B\\C"), KEY_ALL_ACCESS,
                            RegKey::View::Default, &created),
                 LONG(ERROR_SUCCESS));
        QVERIFY(created);
        // The flag is still true from the first call, so reading false afterwards proves that
        // create wrote to it and did not just leave it alone.
        QCOMPARE(key.create(HKEY_CURRENT_USER, kBase + QStringLiteral("\\a\\b\\c"), KEY_ALL_ACCESS,
                            RegKey::View::Default, &created),
                 LONG(ERROR_SUCCESS));
        QVERIFY(!created); // key names ignore case

        // Opening relative to an open key, including the key itself.
        RegKey child;
        QCOMPARE(child.open(m_key, QStringLiteral("A\\B")), LONG(ERROR_SUCCESS));
        // Parent and target are the same object here. The old handle has to stay open until the
        // new one has been obtained; closing it first would leave the relative path "C" with
        // nothing to resolve against.
        QCOMPARE(child.open(child, QStringLiteral("C")), LONG(ERROR_SUCCESS));
        QVERIFY(child.isOpen());
    }

    void valuesRoundTrip_data()
    {
        // The kind picks the write and read methods in valuesRoundTrip, while the type column is
        // the registry type that must end up stored. Numbers travel as quint64 so that one
        // conversion, toULongLong, serves both widths.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<DWORD>("type");

        QTest::newRow("string") << "sz" << QVariant(QStringLiteral("中文 text with \"quotes\"")) << DWORD(REG_SZ);
        QTest::newRow("empty string") << "sz" << QVariant(QString()) << DWORD(REG_SZ);
        // The percent text must come back letter for letter: reading reports the REG_EXPAND_SZ
        // type and leaves expansion to the caller.
        QTest::newRow("expandable, not expanded")
            << "expand" << QVariant(QStringLiteral("%SystemRoot%\\system32")) << DWORD(REG_EXPAND_SZ);
        QTest::newRow("multi") << "multi"
                               << QVariant(QStringList{QStringLiteral("Tcpip"), QStringLiteral("+NetBIOSGroup")})
                               << DWORD(REG_MULTI_SZ);
        QTest::newRow("empty multi") << "multi" << QVariant(QStringList()) << DWORD(REG_MULTI_SZ);
        // The top bit is set, so a widening that extends the sign would show up: readQword must
        // give 4294967295, not a 64-bit value with all bits set.
        QTest::newRow("dword max") << "dword" << QVariant(quint64(0xFFFFFFFFu)) << DWORD(REG_DWORD);
        QTest::newRow("qword") << "qword" << QVariant(quint64(0x0123456789ABCDEFull)) << DWORD(REG_QWORD);
        // The explicit length 4 is needed because the first byte is zero; without it QByteArray
        // would stop there and the row would test an empty value.
        QTest::newRow("binary with zeros")
            << "binary" << QVariant(QByteArray("\x00\x01\xff\x00", 4)) << DWORD(REG_BINARY);
    }

    void valuesRoundTrip()
    {
        QFETCH(QString, kind);
        QFETCH(QVariant, value);
        QFETCH(DWORD, type);
        const QString name = QStringLiteral("Value");
        // Starts as an error code, so success can only come from one of the write calls below. A
        // kind not named in the chain is written as binary.
        LONG written = ERROR_INVALID_FUNCTION;
        if (kind == QLatin1String("sz"))
            written = m_key.writeString(name, value.toString());
        else if (kind == QLatin1String("expand"))
            written = m_key.writeExpandString(name, value.toString());
        else if (kind == QLatin1String("multi"))
            written = m_key.writeMultiString(name, value.toStringList());
        else if (kind == QLatin1String("dword"))
            written = m_key.writeDword(name, static_cast<DWORD>(value.toULongLong()));
        else if (kind == QLatin1String("qword"))
            written = m_key.writeQword(name, value.toULongLong());
        else
            written = m_key.writeBinary(name, value.toByteArray());
        QCOMPARE(written, LONG(ERROR_SUCCESS));

        // A second handle sees what the first wrote.
        RegKey reader;
        QCOMPARE(reader.open(HKEY_CURRENT_USER, kBase), LONG(ERROR_SUCCESS));
        DWORD storedType = 0;
        QCOMPARE(reader.valueType(name, &storedType), LONG(ERROR_SUCCESS));
        QCOMPARE(storedType, type);

        if (kind == QLatin1String("sz") || kind == QLatin1String("expand")) {
            // The preset text matters most for the empty string row: without it, a read that wrote
            // nothing would look the same as one that returned an empty string.
            QString text = QStringLiteral("stale");
            DWORD textType = 0;
            QCOMPARE(reader.readString(name, &text, &textType), LONG(ERROR_SUCCESS));
            QCOMPARE(text, value.toString());
            QCOMPARE(textType, type);
            // The raw form is the API's WCHAR array with its terminator.
            QByteArray raw;
            // For the empty string this means the stored data is the terminator alone, not zero
            // bytes.
            QCOMPARE(reader.readRaw(name, &storedType, &raw), LONG(ERROR_SUCCESS));
            QCOMPARE(raw, RegKey::toWideBytes(value.toString()));
        } else if (kind == QLatin1String("multi")) {
            QStringList list{QStringLiteral("stale")};
            QCOMPARE(reader.readMultiString(name, &list), LONG(ERROR_SUCCESS));
            QCOMPARE(list, value.toStringList());
        } else if (kind == QLatin1String("dword")) {
            DWORD number = 0;
            QCOMPARE(reader.readDword(name, &number), LONG(ERROR_SUCCESS));
            QCOMPARE(quint64(number), value.toULongLong());
            quint64 wide = 0;
            QCOMPARE(reader.readQword(name, &wide), LONG(ERROR_SUCCESS)); // widened
            QCOMPARE(wide, value.toULongLong());
        } else if (kind == QLatin1String("qword")) {
            quint64 number = 0;
            QCOMPARE(reader.readQword(name, &number), LONG(ERROR_SUCCESS));
            QCOMPARE(number, value.toULongLong());
            QByteArray raw;
            // readBinary does not insist on REG_BINARY; it hands out the stored bytes of a number
            // as well.
            QCOMPARE(reader.readBinary(name, &raw), LONG(ERROR_SUCCESS));
            QCOMPARE(raw, QByteArray("\xEF\xCD\xAB\x89\x67\x45\x23\x01", 8)); // little-endian
        } else {
            QByteArray bytes;
            DWORD binaryType = 0;
            QCOMPARE(reader.readBinary(name, &bytes, &binaryType), LONG(ERROR_SUCCESS));
            QCOMPARE(bytes, value.toByteArray());
            QCOMPARE(binaryType, DWORD(REG_BINARY));
        }
    }

    void mismatchedTypesAndSizesAreRefused()
    {
        QCOMPARE(m_key.writeDword(QStringLiteral("Number"), 7), LONG(ERROR_SUCCESS));
        QCOMPARE(m_key.writeString(QStringLiteral("Text"), QStringLiteral("7")), LONG(ERROR_SUCCESS));
        // The type argument labels the bytes without checking them, which makes it possible to
        // store a REG_DWORD of only 2 bytes. The readDword below has to notice the wrong length
        // itself.
        QCOMPARE(m_key.writeBinary(QStringLiteral("Short"), QByteArray("\x01\x02", 2), REG_DWORD), LONG(ERROR_SUCCESS));
        // The bytes 00 00 01 02 in big-endian order are 0x0102, or 258. Taken as little-endian
        // they would give 0x02010000, so the later comparison shows that readDword swaps them.
        QCOMPARE(m_key.writeBinary(QStringLiteral("Big"), QByteArray("\x00\x00\x01\x02", 4), REG_DWORD_BIG_ENDIAN),
                 LONG(ERROR_SUCCESS));

        QString text = QStringLiteral("untouched");
        QCOMPARE(m_key.readString(QStringLiteral("Number"), &text), LONG(ERROR_UNSUPPORTED_TYPE));
        QCOMPARE(text, QStringLiteral("untouched"));
        DWORD number = 42;
        QCOMPARE(m_key.readDword(QStringLiteral("Text"), &number), LONG(ERROR_UNSUPPORTED_TYPE));
        // A wrong type and a wrong size give different codes: text is an unsupported type, while a
        // DWORD of 2 bytes is invalid data. The value 42 has to survive both failures.
        QCOMPARE(m_key.readDword(QStringLiteral("Short"), &number), LONG(ERROR_INVALID_DATA));
        QCOMPARE(number, DWORD(42));
        QCOMPARE(m_key.readDword(QStringLiteral("Big"), &number), LONG(ERROR_SUCCESS));
        QCOMPARE(number, DWORD(0x0102));
        quint64 wide = 0;
        QCOMPARE(m_key.readQword(QStringLiteral("Text"), &wide), LONG(ERROR_UNSUPPORTED_TYPE));
        QStringList list;
        QCOMPARE(m_key.readMultiString(QStringLiteral("Number"), &list), LONG(ERROR_UNSUPPORTED_TYPE));
        // A plain string is accepted as a list with one entry, whereas a number is refused.
        QCOMPARE(m_key.readMultiString(QStringLiteral("Text"), &list), LONG(ERROR_SUCCESS));
        QCOMPARE(list, QStringList{QStringLiteral("7")});
        QCOMPARE(m_key.readString(QStringLiteral("Absent"), &text), LONG(ERROR_FILE_NOT_FOUND));
        QVERIFY(!m_key.hasValue(QStringLiteral("Absent")));
    }

    void textWrittenCarelesslyByOtherProgramsStillReads()
    {
        // Programs store strings without their terminator, with text after an embedded
        // NUL, and lists without the final empty string.
        QCOMPARE(m_key.writeBinary(QStringLiteral("NoTerminator"), RegKey::toWideBytes(QStringLiteral("abc"), false),
                                   REG_SZ),
                 LONG(ERROR_SUCCESS));
        // The count of 8 covers "abc", the NUL and "junk"; without it the wstring would end at the
        // NUL. The stored data has no terminator at its end either, and the read must still stop
        // after "abc".
        QCOMPARE(m_key.writeBinary(QStringLiteral("EmbeddedNul"), wideBytes(std::wstring(L"abc\0junk", 8)), REG_SZ),
                 LONG(ERROR_SUCCESS));
        // These 7 units lack both the terminator of "two" and the empty string that closes a list,
        // so the reader has to take the end of the data as the end of the last entry.
        QCOMPARE(m_key.writeBinary(QStringLiteral("OpenList"), wideBytes(std::wstring(L"one\0two", 7)), REG_MULTI_SZ),
                 LONG(ERROR_SUCCESS));
        // Stores zero bytes, without even a terminator. It must read as an empty string and
        // succeed.
        QCOMPARE(m_key.writeBinary(QStringLiteral("Empty"), QByteArray(), REG_SZ), LONG(ERROR_SUCCESS));

        QString text;
        QCOMPARE(m_key.readString(QStringLiteral("NoTerminator"), &text), LONG(ERROR_SUCCESS));
        QCOMPARE(text, QStringLiteral("abc"));
        QCOMPARE(m_key.readString(QStringLiteral("EmbeddedNul"), &text), LONG(ERROR_SUCCESS));
        QCOMPARE(text, QStringLiteral("abc"));
        QCOMPARE(m_key.readString(QStringLiteral("Empty"), &text), LONG(ERROR_SUCCESS));
        // The variable still held "abc" from the read before, so this also shows that an empty
        // value clears the output.
        QCOMPARE(text, QString());
        QStringList list;
        QCOMPARE(m_key.readMultiString(QStringLiteral("OpenList"), &list), LONG(ERROR_SUCCESS));
        QCOMPARE(list, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));

        // Empty members would end the list for every reader, so they are not written.
        QCOMPARE(m_key.writeMultiString(QStringLiteral("Gaps"), {QStringLiteral("a"), QString(), QStringLiteral("b")}),
                 LONG(ERROR_SUCCESS));
        QCOMPARE(m_key.readMultiString(QStringLiteral("Gaps"), &list), LONG(ERROR_SUCCESS));
        QCOMPARE(list, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    void namesAreListedAndMatchedWithoutCase()
    {
        QCOMPARE(m_key.writeString(QStringLiteral("DisplayName"), QStringLiteral("x")), LONG(ERROR_SUCCESS));
        QCOMPARE(m_key.writeDword(QStringLiteral("Start"), 2), LONG(ERROR_SUCCESS));
        // An empty name addresses the key's default value, which valueNames then lists as an empty
        // string.
        QCOMPARE(m_key.writeString(QString(), QStringLiteral("default")), LONG(ERROR_SUCCESS));
        // Created out of alphabetical order on purpose of the check below: the sub-key list is
        // compared unsorted and must come back in case-insensitive order, while the value names
        // are sorted first.
        for (const char *sub : {"Zeta", "alpha", "Beta"}) {
            RegKey child;
            QCOMPARE(child.create(m_key.handle(), QString::fromLatin1(sub)), LONG(ERROR_SUCCESS));
        }

        QStringList values;
        QCOMPARE(m_key.valueNames(&values), LONG(ERROR_SUCCESS));
        values.sort(Qt::CaseInsensitive);
        QCOMPARE(values, (QStringList{QString(), QStringLiteral("DisplayName"), QStringLiteral("Start")}));
        QStringList keys;
        QCOMPARE(m_key.subKeyNames(&keys), LONG(ERROR_SUCCESS));
        QCOMPARE(keys, (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("Zeta")}));

        QString text;
        QCOMPARE(m_key.readString(QStringLiteral("DISPLAYNAME"), &text), LONG(ERROR_SUCCESS));
        QCOMPARE(text, QStringLiteral("x"));
        QCOMPARE(m_key.readString(QString(), &text), LONG(ERROR_SUCCESS));
        QCOMPARE(text, QStringLiteral("default"));
        // Writes to the existing DisplayName under another spelling. A case-sensitive match would
        // add a fourth value beside the default, DisplayName and Start.
        QCOMPARE(m_key.writeString(QStringLiteral("displayname"), QStringLiteral("y")), LONG(ERROR_SUCCESS));
        QCOMPARE(m_key.valueNames(&values), LONG(ERROR_SUCCESS));
        QCOMPARE(values.size(), 3); // replaced, not added
    }

    void deletingValuesAndTrees()
    {
        QCOMPARE(m_key.writeString(QStringLiteral("Keep"), QStringLiteral("k")), LONG(ERROR_SUCCESS));
        QCOMPARE(m_key.writeString(QStringLiteral("Drop"), QStringLiteral("d")), LONG(ERROR_SUCCESS));
        // The lower-case name removes "Drop", which is why the next call, with the exact spelling,
        // finds nothing.
        QCOMPARE(m_key.deleteValue(QStringLiteral("drop")), LONG(ERROR_SUCCESS));
        QCOMPARE(m_key.deleteValue(QStringLiteral("Drop")), LONG(ERROR_FILE_NOT_FOUND));
        QVERIFY(m_key.hasValue(QStringLiteral("Keep")));

        {
            // The inner scope ends this object's life before the tree it points into is deleted.
            RegKey deep;
            QCOMPARE(deep.create(m_key.handle(), QStringLiteral("Tree\\Deep\\Deeper")), LONG(ERROR_SUCCESS));
            QCOMPARE(deep.writeDword(QStringLiteral("x"), 1), LONG(ERROR_SUCCESS));
        }
        QCOMPARE(m_key.deleteTree(QStringLiteral("Tree")), LONG(ERROR_SUCCESS));
        RegKey gone;
        QCOMPARE(gone.open(m_key, QStringLiteral("Tree")), LONG(ERROR_FILE_NOT_FOUND));
        // Deleting a missing tree is reported as an error, so a caller who only wants it gone has
        // to accept ERROR_FILE_NOT_FOUND too.
        QCOMPARE(m_key.deleteTree(QStringLiteral("Tree")), LONG(ERROR_FILE_NOT_FOUND));

        // Without a sub-key the key is emptied and stays.
        RegKey child;
        QCOMPARE(child.create(m_key.handle(), QStringLiteral("Child")), LONG(ERROR_SUCCESS));
        child.close();
        QCOMPARE(m_key.deleteTree(QString()), LONG(ERROR_SUCCESS));
        QStringList names{QStringLiteral("stale")};
        QCOMPARE(m_key.valueNames(&names), LONG(ERROR_SUCCESS));
        QVERIFY(names.isEmpty());
        QCOMPARE(m_key.subKeyNames(&names), LONG(ERROR_SUCCESS));
        QVERIFY(names.isEmpty());
        RegKey again;
        // Opening by the full path proves that the key itself still exists; m_key alone would not
        // show that, as a handle can outlive its key's deletion.
        QCOMPARE(again.open(HKEY_CURRENT_USER, kBase), LONG(ERROR_SUCCESS));
    }

    // Follows one HKEY through move construction, move assignment and release. The handle value
    // has to stay the same and the source has to end up closed, as two owners would close it
    // twice.
    void ownershipMovesAndReleases()
    {
        RegKey first;
        QCOMPARE(first.open(HKEY_CURRENT_USER, kBase, KEY_ALL_ACCESS), LONG(ERROR_SUCCESS));
        const HKEY raw = first.handle();
        RegKey second(std::move(first));
        QVERIFY(!first.isOpen()); // NOLINT(bugprone-use-after-move): the moved-from state is the point
        QCOMPARE(second.handle(), raw);
        RegKey third;
        third = std::move(second);
        QCOMPARE(third.handle(), raw);
        QCOMPARE(third.writeDword(QStringLiteral("Moved"), 1), LONG(ERROR_SUCCESS));

        // From here the test owns the handle and must close it. RegCloseKey succeeding shows that
        // release gave the handle up without closing it.
        const HKEY released = third.release();
        QVERIFY(!third.isOpen());
        QCOMPARE(RegCloseKey(released), LONG(ERROR_SUCCESS));
    }

    void rawHandleServesChangeNotification()
    {
        RegKey watched;
        // KEY_NOTIFY is the right that RegNotifyChangeKeyValue requires; a key opened without it
        // would be refused.
        QCOMPARE(watched.open(HKEY_CURRENT_USER, kBase, KEY_NOTIFY | KEY_READ), LONG(ERROR_SUCCESS));
        // Manual reset and initially unsignalled, so the event stays set once a change arrives and
        // a wait does not consume it.
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        QVERIFY(event != nullptr);
        // The last argument makes the call asynchronous: it returns at once and the event reports
        // the change. With FALSE it would block here, before the write that is meant to trigger
        // it.
        QCOMPARE(RegNotifyChangeKeyValue(watched.handle(), TRUE, REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME,
                                         event, TRUE),
                 LONG(ERROR_SUCCESS));
        // A zero timeout only looks at the state. It rules out an event that was already set
        // before the write.
        QCOMPARE(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT));
        QCOMPARE(m_key.writeString(QStringLiteral("Changed"), QStringLiteral("now")), LONG(ERROR_SUCCESS));
        QCOMPARE(WaitForSingleObject(event, 5000), DWORD(WAIT_OBJECT_0));
        // Closed before the event because closing a watched key signals its event, which therefore
        // must still be a valid handle.
        watched.close();
        CloseHandle(event);
    }

    // Writes through the 32-bit view and looks for the result from the 64-bit side: it must appear
    // under WOW6432Node and be absent at the plain path. The writes go to HKEY_LOCAL_MACHINE and
    // so need administrator rights on a real system.
    void viewsSelectTheRegistryOfEachBitness()
    {
        KR_SKIP_UNDER_WINE("version 8 does not honour the 32-bit registry view flag");
        const QString sub = QStringLiteral("Software\\KelvoRanthTests\\View");
        RegKey wow;
        QCOMPARE(wow.create(HKEY_LOCAL_MACHINE, sub, KEY_ALL_ACCESS, RegKey::View::Registry32), LONG(ERROR_SUCCESS));
        QCOMPARE(wow.writeString(QStringLiteral("Bits"), QStringLiteral("32")), LONG(ERROR_SUCCESS));
        wow.close();

        RegKey through;
        QCOMPARE(through.open(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\WOW6432Node\\KelvoRanthTests\\View"),
                              KEY_READ, RegKey::View::Registry64),
                 LONG(ERROR_SUCCESS));
        QString bits;
        QCOMPARE(through.readString(QStringLiteral("Bits"), &bits), LONG(ERROR_SUCCESS));
        QCOMPARE(bits, QStringLiteral("32"));
        RegKey native;
        QCOMPARE(native.open(HKEY_LOCAL_MACHINE, sub, KEY_READ, RegKey::View::Registry64), LONG(ERROR_FILE_NOT_FOUND));

        RegKey cleanupKey;
        // cleanupTestCase only covers the current user's keys, so this test removes its own
        // machine key.
        if (cleanupKey.open(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\WOW6432Node"), KEY_ALL_ACCESS,
                            RegKey::View::Registry64) == ERROR_SUCCESS)
            cleanupKey.deleteTree(QStringLiteral("KelvoRanthTests"));
    }

    void errorsComeBackAsWin32Codes()
    {
        KR_REQUIRE_STANDIN();
        // Machine keys refuse writes to a process without administrator rights.
        standin::setElevated(false);
        RegKey machine;
        QCOMPARE(machine.create(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\KelvoRanthTests\\Denied")),
                 LONG(ERROR_ACCESS_DENIED));
        QVERIFY(!machine.isOpen());
        standin::setElevated(true);

        QCOMPARE(m_key.writeString(QStringLiteral("Value"), QStringLiteral("v")), LONG(ERROR_SUCCESS));
        // Makes the named API call fail with a chosen code. The wrapper must pass that code on
        // unchanged and leave the caller's output as it was, although the value itself exists.
        standin::failNext("RegQueryValueExW", ERROR_CANTREAD);
        QString text = QStringLiteral("untouched");
        QCOMPARE(m_key.readString(QStringLiteral("Value"), &text), LONG(ERROR_CANTREAD));
        QCOMPARE(text, QStringLiteral("untouched"));
        // Here the failure comes from the enumeration, after the key was opened successfully. The
        // list must not be cleared or partly filled.
        standin::failNext("RegEnumKeyExW", ERROR_KEY_DELETED);
        QStringList names{QStringLiteral("untouched")};
        QCOMPARE(m_key.subKeyNames(&names), LONG(ERROR_KEY_DELETED));
        QCOMPARE(names, QStringList{QStringLiteral("untouched")});
    }
};

// Supplies a main with a core application and no GUI. The moc include after it is needed because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRegKey)
#include "tst_regkey.moc"
