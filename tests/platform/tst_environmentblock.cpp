// The environment block a program started as the desktop's user gets: the user's own block
// (CreateEnvironmentBlock) read, the variables the program adds set, the block written back.
#include <QProcessEnvironment>
#include <QTest>

#include <string>

#include "platform/environmentblock.h"

using namespace kelvoranth;

class TestEnvironmentBlock : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryEntryUpToTheEnd()
    {
        const std::wstring block(L"=C:=C:\\Work\0ALLUSERSPROFILE=C:\\ProgramData\0Path=C:\\a;C:\\b\0\0ignored\0\0", 64);
        QCOMPARE(platform::environmentBlockEntries(block.c_str()),
                 QStringList({QStringLiteral("=C:=C:\\Work"), QStringLiteral("ALLUSERSPROFILE=C:\\ProgramData"),
                              QStringLiteral("Path=C:\\a;C:\\b")}));
        QCOMPARE(platform::environmentBlockEntries(L"\0\0"), QStringList());
        QCOMPARE(platform::environmentBlockEntries(nullptr), QStringList());
    }

    void addsVariables_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("expected");
        const QStringList user = {
            QStringLiteral("=C:=C:\\Work"), QStringLiteral("APPDATA=C:\\Users\\u\\AppData\\Roaming"),
            QStringLiteral("TEMP=C:\\Users\\u\\AppData\\Local\\Temp"), QStringLiteral("USERPROFILE=C:\\Users\\u")};
        QTest::newRow("a new name goes where the order puts it")
            << user << QStringList{QStringLiteral("KELVORANTH_DROP_KEY=abc")}
            << QStringList{user.at(0), user.at(1), QStringLiteral("KELVORANTH_DROP_KEY=abc"), user.at(2), user.at(3)};
        QTest::newRow("the same name in another case is replaced")
            << user << QStringList{QStringLiteral("temp=D:\\T")}
            << QStringList{user.at(0), user.at(1), QStringLiteral("temp=D:\\T"), user.at(3)};
        QTest::newRow("after every entry") << user << QStringList{QStringLiteral("ZZ=1")} << user + QStringList{"ZZ=1"};
        QTest::newRow("into an empty block")
            << QStringList() << QStringList{QStringLiteral("A=1")} << QStringList{QStringLiteral("A=1")};
        QTest::newRow("a value holding '='")
            << QStringList{QStringLiteral("A=1")} << QStringList{QStringLiteral("B=x=y")}
            << QStringList{QStringLiteral("A=1"), QStringLiteral("B=x=y")};
        QTest::newRow("an unsorted block keeps one entry of the name")
            << QStringList{QStringLiteral("B=1"), QStringLiteral("A=2")} << QStringList{QStringLiteral("A=3")}
            << QStringList{QStringLiteral("B=1"), QStringLiteral("A=3")};
    }
    void addsVariables()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, added);
        QFETCH(QStringList, expected);
        QProcessEnvironment additions;
        for (const QString &entry : added)
            additions.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        QCOMPARE(platform::withVariables(entries, additions), expected);
    }

    void writesTheBlockFormat()
    {
        QCOMPARE(platform::environmentBlock({QStringLiteral("A=1"), QStringLiteral("B=2")}),
                 std::wstring(L"A=1\0B=2\0\0", 9));
        QCOMPARE(platform::environmentBlock({}), std::wstring(L"\0\0", 2));
        const std::wstring block = platform::environmentBlock({QStringLiteral("名=值"), QStringLiteral("X=")});
        QCOMPARE(platform::environmentBlockEntries(block.c_str()),
                 QStringList({QStringLiteral("名=值"), QStringLiteral("X=")}));
    }
};

QTEST_APPLESS_MAIN(TestEnvironmentBlock)
#include "tst_environmentblock.moc"
