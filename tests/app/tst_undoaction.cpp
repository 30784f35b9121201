// The journal's undo contract: the three undo fields each writer stores for its change, and
// what the journal page reads back from them, for every kind; damaged fields are refused
// rather than read as some other change.
#include <QTest>

#include "appcore/operationrecord.h"
#include "appcore/undoaction.h"

using namespace kelvoranth;

// Lets an UndoAction travel through a test data column and QFETCH, which hold their values by meta
// type. The macro specialises a Qt template and therefore has to stand at global scope, outside
// the namespace below.
Q_DECLARE_METATYPE(UndoAction)

namespace {

// Turns the kind column into the enum value expected from the parser. Texts it does not know fall
// through to Tweak; parse() calls this only for rows that were accepted, so the unknown kinds in
// the data never get here.
UndoAction::Kind kindOf(const QString &kind)
{
    if (kind == QLatin1String("startup"))
        return UndoAction::Kind::Startup;
    if (kind == QLatin1String("service"))
        return UndoAction::Kind::Service;
    if (kind == QLatin1String("env"))
        return UndoAction::Kind::Env;
    return UndoAction::Kind::Tweak;
}

} // namespace

// Checks the contract from both ends. writersFields() starts from an action, stores it in a record
// and reads it back; parse() starts from the three texts alone, as a journal may hold them; the
// last test covers the two record flags that decide whether an undo is offered at all.
class TestUndoAction : public QObject
{
    Q_OBJECT

private slots:
    // What each writer stores.
    void writersFields_data()
    {
        // The fields describe the way back, not the change that was made: each row is named after
        // the change, and its argument holds the opposite or the earlier state. The texts are
        // compared literally, because journals already written have to stay readable.
        QTest::addColumn<UndoAction>("action");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("targetId");
        QTest::addColumn<QString>("arg");

        // The value before the change. Its percent signs, backslash and quotes are there to test
        // the JSON text of the env argument: the one backslash is stored as two, and each quote
        // gets a backslash in front.
        platform::EnvVar before;
        before.name = QStringLiteral("Path");
        before.value = QStringLiteral("%SystemRoot%;C:\\x \"y\"");
        before.expandable = true;

        // The second parameter of tweak() is the state to return to. A tweak that was switched on
        // is undone with false, stored as "off".
        QTest::newRow("tweak switched on") << UndoAction::tweak(QStringLiteral("hide-ext"), false) << "tweak"
                                           << "hide-ext"
                                           << "off";
        QTest::newRow("tweak switched off") << UndoAction::tweak(QStringLiteral("hide-ext"), true) << "tweak"
                                            << "hide-ext"
                                            << "on";
        // The entry name has a colon of its own. The hive goes in front of the first colon, giving
        // "hklm:Up:date", and reading it back must yield the whole "Up:date".
        QTest::newRow("machine entry enabled")
            << UndoAction::startup(StartupSource::LocalMachine, QStringLiteral("Up:date"), false) << "startup"
            << "hklm:Up:date"
            << "off";
        // The machine's 32-bit view has its own prefix. Stored as plain "hklm", the undo would be
        // aimed at an entry of the same name in the other view.
        QTest::newRow("32-bit machine entry disabled")
            << UndoAction::startup(StartupSource::LocalMachine32, QStringLiteral("Helper"), true) << "startup"
            << "hklm32:Helper"
            << "on";
        QTest::newRow("user entry disabled")
            << UndoAction::startup(StartupSource::CurrentUser, QStringLiteral("Sync"), true) << "startup"
            << "hkcu:Sync"
            << "on";
        QTest::newRow("service started") << UndoAction::service(QStringLiteral("Spooler"), UndoAction::ServiceOp::Stop)
                                         << "service"
                                         << "Spooler"
                                         << "stop";
        QTest::newRow("service stopped") << UndoAction::service(QStringLiteral("Spooler"), UndoAction::ServiceOp::Start)
                                         << "service"
                                         << "Spooler"
                                         << "start";
        // For a start type the argument carries the type from before the change, as the number of
        // the enum value: Manual is stored as "type:4". Renumbering ServiceStartType would change
        // the meaning of journals already written.
        QTest::newRow("start type changed from manual")
            << UndoAction::serviceStartType(QStringLiteral("Spooler"), ServiceStartType::Manual) << "service"
            << "Spooler"
            << "type:4";
        // A null pointer for the earlier variable means that it did not exist, so the undo is to
        // delete it. The argument then has neither a value nor an expandable flag.
        QTest::newRow("variable added") << UndoAction::env(platform::User, QStringLiteral("NEW"), nullptr) << "env"
                                        << "user:NEW"
                                        << "{\"existed\":false}";
        // The expected text fixes the JSON to the last character: compact, with the keys in the
        // order existed, expandable, value. The doubled escapes belong to the C++ literal; the
        // stored text has half of them.
        QTest::newRow("system variable changed")
            << UndoAction::env(platform::System, QStringLiteral("Path"), &before) << "env"
            << "system:Path"
            << "{\"existed\":true,\"expandable\":true,\"value\":\"%SystemRoot%;C:\\\\x \\\"y\\\"\"}";
    }
    // Writes the action into an empty record, compares the three fields, then reads the record
    // back. Comparing the texts made from the parsed action a second time shows that no part was
    // lost on the way.
    void writersFields()
    {
        QFETCH(UndoAction, action);
        QFETCH(QString, kind);
        QFETCH(QString, targetId);
        QFETCH(QString, arg);
        OperationRecord record;
        action.applyTo(record);
        QVERIFY(record.undoable);
        QCOMPARE(record.undoKind, kind);
        QCOMPARE(record.undoTargetId, targetId);
        QCOMPARE(record.undoArg, arg);

        // And the journal page reads back exactly what was meant.
        const UndoAction::Parsed parsed = UndoAction::fromRecord(record);
        // The test does not set `success` itself. fromRecord() refuses failed records, so this
        // also relies on a new record counting as succeeded.
        QVERIFY2(parsed.ok, qPrintable(parsed.error));
        QVERIFY(parsed.error.isEmpty());
        QCOMPARE(parsed.action.kindText(), kind);
        QCOMPARE(parsed.action.targetIdText(), targetId);
        QCOMPARE(parsed.action.argText(), arg);
        // The target is the bare name without the hive or scope: "Up:date" for "hklm:Up:date",
        // "Path" for "system:Path".
        QCOMPARE(parsed.action.target, action.target);
    }

    // Fields as they may be found in a journal file, written by us or damaged.
    void parse_data()
    {
        // The columns after `ok` matter for accepted rows only. Refused rows fill them with an
        // empty text, false and 0, and parse() returns before it looks at them.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("targetId");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("target");
        // Used for two things: the state to return to for tweak and startup rows, and for env rows
        // whether the variable existed before. Service rows leave it false and it is not checked
        // for them.
        QTest::addColumn<bool>("switchOn");
        // One number for three kinds of detail. For a service the tens are the operation and the
        // units the start type: "start" is 0, "stop" is 10, and "type:3" is 23, operation 2 with
        // start type 3.
        QTest::addColumn<int>("detail"); // hive, service operation*10+start type, or env scope

        // The return type has to be spelled out as a reference: the columns must be streamed into
        // the row that newRow() created, and a lambda without it would try to return a copy.
        const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
        // tweak
        row("tweak on") << "tweak"
                        << "numlock"
                        << "on" << true << "numlock" << true << 0;
        row("tweak off") << "tweak"
                         << "numlock"
                         << "off" << true << "numlock" << false << 0;
        // Arguments are compared with their case. "On" is refused and not taken as "off", which a
        // mere comparison with "on" would make of it.
        row("tweak unreadable") << "tweak"
                                << "numlock"
                                << "On" << false << "" << false << 0;
        // An empty argument is refused too. Read as "off" it would turn a damaged record into an
        // undo that switches something.
        row("tweak empty argument") << "tweak"
                                    << "numlock"
                                    << "" << false << "" << false << 0;
        row("tweak without id") << "tweak"
                                << ""
                                << "on" << false << "" << false << 0;
        // startup: split at the first colon; exactly "hklm", "hklm32" (the machine's two views)
        // or "hkcu"
        row("startup machine 32-bit view") << "startup"
                                           << "hklm32:A:B"
                                           << "off" << true << "A:B" << false << int(StartupSource::LocalMachine32);
        // The prefix must match exactly, case included. The writer produces lower case only, so
        // any other spelling did not come from it and is not guessed at.
        row("startup 32-bit view differs in case") << "startup"
                                                   << "HKLM32:Sync"
                                                   << "on" << false << "" << false << 0;
        row("startup machine") << "startup"
                               << "hklm:A:B"
                               << "on" << true << "A:B" << true << int(StartupSource::LocalMachine);
        row("startup user") << "startup"
                            << "hkcu:Sync"
                            << "off" << true << "Sync" << false << int(StartupSource::CurrentUser);
        row("startup machine hive differs in case") << "startup"
                                                    << "HKLM:Sync"
                                                    << "on" << false << "" << false << 0;
        row("startup unknown hive") << "startup"
                                    << "hkxx:Sync"
                                    << "on" << false << "" << false << 0;
        row("startup no colon") << "startup"
                                << "Sync"
                                << "on" << false << "" << false << 0;
        // A hive without a name is refused, as is a name without a hive in the next row: both
        // sides of the colon have to be there.
        row("startup empty name") << "startup"
                                  << "hklm:"
                                  << "on" << false << "" << false << 0;
        row("startup empty hive") << "startup"
                                  << ":Sync"
                                  << "on" << false << "" << false << 0;
        row("startup unreadable") << "startup"
                                  << "hkcu:Sync"
                                  << "yes" << false << "" << false << 0;
        // service
        row("service start") << "service"
                             << "Spooler"
                             << "start" << true << "Spooler" << false << 0;
        row("service stop") << "service"
                            << "Spooler"
                            << "stop" << true << "Spooler" << false << 10;
        // Types 0 and 1, boot and system, are refused although the enum numbers them. Only 2 to 5,
        // automatic, delayed, manual and disabled, can be returned to through an undo.
        row("service type boot") << "service"
                                 << "Spooler"
                                 << "type:0" << false << "" << false << 0;
        row("service type system") << "service"
                                   << "Spooler"
                                   << "type:1" << false << "" << false << 0;
        row("service type automatic") << "service"
                                      << "Spooler"
                                      << "type:2" << true << "Spooler" << false << 22;
        row("service type delayed") << "service"
                                    << "Spooler"
                                    << "type:3" << true << "Spooler" << false << 23;
        row("service type manual") << "service"
                                   << "Spooler"
                                   << "type:4" << true << "Spooler" << false << 24;
        row("service type disabled") << "service"
                                     << "Spooler"
                                     << "type:5" << true << "Spooler" << false << 25;
        row("service type letter") << "service"
                                   << "Spooler"
                                   << "type:a" << false << "" << false << 0;
        row("service type empty") << "service"
                                  << "Spooler"
                                  << "type:" << false << "" << false << 0;
        // The first number past the accepted range. Cast to the enum unchecked, it would give a
        // start type that has no name.
        row("service type unrecognised") << "service"
                                         << "Spooler"
                                         << "type:6" << false << "" << false << 0;
        row("service type negative") << "service"
                                     << "Spooler"
                                     << "type:-1" << false << "" << false << 0;
        // Only the writer's own form of the number is taken. QString::toInt() alone would accept
        // "+4" and read it as manual; the rows around this one refuse a blank before the digit and
        // a letter after it.
        row("service type signed") << "service"
                                   << "Spooler"
                                   << "type:+4" << false << "" << false << 0;
        row("service type spaced") << "service"
                                   << "Spooler"
                                   << "type: 4" << false << "" << false << 0;
        row("service type trailing") << "service"
                                     << "Spooler"
                                     << "type:4x" << false << "" << false << 0;
        // Too large for an int. It has to be refused, not wrapped or cut into some number that
        // might fall between 2 and 5.
        row("service type huge") << "service"
                                 << "Spooler"
                                 << "type:99999999999" << false << "" << false << 0;
        row("service other argument") << "service"
                                      << "Spooler"
                                      << "restart" << false << "" << false << 0;
        row("service case differs") << "service"
                                    << "Spooler"
                                    << "Start" << false << "" << false << 0;
        row("service without name") << "service"
                                    << ""
                                    << "start" << false << "" << false << 0;
        // env
        row("env deleted again") << "env"
                                 << "user:a:b"
                                 << R"({"existed":false})" << true << "a:b" << false << int(platform::User);
        // The expandable flag is missing here and the record is still accepted; parse() then
        // expects it to be false. The value, in contrast, may not be missing, as "env value
        // missing" shows.
        row("env restored") << "env"
                            << "system:Path"
                            << R"({"existed":true,"value":"v"})" << true << "Path" << true << int(platform::System);
        row("env scope differs in case") << "env"
                                         << "System:Path"
                                         << R"({"existed":false})" << false << "" << false << 0;
        row("env other scope") << "env"
                               << "machine:Path"
                               << R"({"existed":false})" << false << "" << false << 0;
        // An equals sign separates name and value in an environment, so a name containing one
        // cannot be set as it stands. A colon is allowed: "user:a:b" splits at the first one and
        // gives "a:b".
        row("env name with equals sign") << "env"
                                         << "user:A=B"
                                         << R"({"existed":true,"value":"v"})" << false << "" << false << 0;
        row("env no colon") << "env"
                            << "userPath"
                            << R"({"existed":false})" << false << "" << false << 0;
        row("env empty name") << "env"
                              << "user:"
                              << R"({"existed":false})" << false << "" << false << 0;
        row("env not json") << "env"
                            << "user:Path"
                            << "garbage" << false << "" << false << 0;
        // `existed` must be a real JSON boolean. A 1 is refused instead of being read as either
        // answer, since the two lead to opposite undos: restoring the variable or deleting it.
        row("env existed not boolean") << "env"
                                       << "user:Path"
                                       << R"({"existed":1})" << false << "" << false << 0;
        // A variable that existed but has no stored value leaves nothing to restore. Going on with
        // an empty value would overwrite the variable with nothing.
        row("env value missing") << "env"
                                 << "user:Path"
                                 << R"({"existed":true})" << false << "" << false << 0;
        // kinds
        row("unknown kind") << "registry"
                            << "x"
                            << "on" << false << "" << false << 0;
        row("kind compared exactly") << "Tweak"
                                     << "numlock"
                                     << "on" << false << "" << false << 0;
        // A record without any undo fields looks like this. It is refused with an error text like
        // any other unreadable one.
        row("empty kind") << ""
                          << ""
                          << "" << false << "" << false << 0;
    }
    // Parses the three texts directly, without a record, so the undoable and success flags play no
    // part here. For an accepted row only the members that belong to its kind are compared.
    void parse()
    {
        QFETCH(QString, kind);
        QFETCH(QString, targetId);
        QFETCH(QString, arg);
        QFETCH(bool, ok);
        QFETCH(QString, target);
        QFETCH(bool, switchOn);
        QFETCH(int, detail);

        const UndoAction::Parsed parsed = UndoAction::parse(kind, targetId, arg);
        QCOMPARE(parsed.ok, ok);
        // A refusal must come with a reason, and an accepted row, further down, with none. The
        // action of a refused result is not looked at.
        if (!ok) {
            QVERIFY(!parsed.error.isEmpty());
            return;
        }
        QVERIFY(parsed.error.isEmpty());
        const UndoAction &action = parsed.action;
        QCOMPARE(action.kind, kindOf(kind));
        QCOMPARE(action.target, target);
        switch (action.kind) {
        case UndoAction::Kind::Tweak:
            QCOMPARE(action.switchOn, switchOn);
            break;
        case UndoAction::Kind::Startup:
            QCOMPARE(action.switchOn, switchOn);
            QCOMPARE(int(action.hive), detail);
            break;
        case UndoAction::Kind::Service:
            // Takes the packed number apart: for "type:4" the column holds 24, so the operation is
            // 24 / 10 = 2 and the start type 24 % 10 = 4. This fixes the numeric order of
            // ServiceOp as start, stop, set start type.
            QCOMPARE(int(action.serviceOp), detail / 10);
            // The start type has a meaning only for this operation. For "start" and "stop" the
            // units digit is just 0 and says nothing about the member.
            if (action.serviceOp == UndoAction::ServiceOp::SetStartType)
                QCOMPARE(int(action.startType), detail % 10);
            break;
        case UndoAction::Kind::Env:
            QCOMPARE(action.envExisted, switchOn);
            QCOMPARE(int(action.envScope), detail);
            // The value and the flag are checked only where there is something to restore. The
            // text is fixed to "v", so another accepted row with an earlier value has to use "v"
            // and leave expandable out or false.
            if (action.envExisted) {
                QCOMPARE(action.envValue, QStringLiteral("v"));
                QVERIFY(!action.envExpandable);
            }
            break;
        }
    }

    // Only a succeeded, undoable record offers an undo.
    void fromRecordNeedsUndoableSuccess_data()
    {
        // The fields of the record are valid in every row, so a refusal can only come from the
        // flags: a failed change has nothing to take back, and one not marked undoable offers no
        // undo even when its fields could be read.
        QTest::addColumn<bool>("undoable");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("ok");
        QTest::newRow("undoable and succeeded") << true << true << true;
        QTest::newRow("failed") << true << false << false;
        QTest::newRow("not undoable") << false << true << false;
    }
    void fromRecordNeedsUndoableSuccess()
    {
        QFETCH(bool, undoable);
        QFETCH(bool, success);
        QFETCH(bool, ok);
        OperationRecord record;
        UndoAction::tweak(QStringLiteral("numlock"), true).applyTo(record);
        // Set after applyTo(), because that marks the record undoable itself and would overwrite
        // the row's value.
        record.undoable = undoable;
        record.success = success;
        const UndoAction::Parsed parsed = UndoAction::fromRecord(record);
        QCOMPARE(parsed.ok, ok);
        // The error text is empty exactly when the result is ok, so a refusal caused by a flag
        // gives a reason just as one caused by damaged fields does.
        QCOMPARE(parsed.error.isEmpty(), ok);
    }
};

QTEST_GUILESS_MAIN(TestUndoAction)
#include "tst_undoaction.moc"
