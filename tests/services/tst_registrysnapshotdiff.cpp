// The registry watcher's comparison of two looks at a key: which names are reported as added
// or removed, and in which order the alerts go out.
#include <QTest>

#include "services/registrysnapshotdiff.h"

using namespace kelvoranth;

namespace {

using Changes = QList<RegistryKeyChange>;

QSet<QString> names(std::initializer_list<const char *> list)
{
    QSet<QString> set;
    for (const char *name : list)
        set.insert(QString::fromUtf8(name));
    return set;
}

RegistryKeyChange added(const char *name)
{
    return RegistryKeyChange{true, QString::fromUtf8(name)};
}

RegistryKeyChange removed(const char *name)
{
    return RegistryKeyChange{false, QString::fromUtf8(name)};
}

QStringList described(const Changes &changes)
{
    QStringList lines;
    for (const RegistryKeyChange &change : changes)
        lines.append((change.added ? QStringLiteral("+") : QStringLiteral("-")) + change.name);
    return lines;
}

} // namespace

class TestRegistrySnapshotDiff : public QObject
{
    Q_OBJECT

private slots:
    void diff_data()
    {
        QTest::addColumn<RegistryKeySnapshot>("before");
        QTest::addColumn<RegistryKeySnapshot>("after");
        QTest::addColumn<Changes>("expected");

        const RegistryKeySnapshot run{names({"OneDrive", "Updater"}), names({})};
        QTest::newRow("nothing changed") << run << run << Changes{};
        QTest::newRow("value added") << run << RegistryKeySnapshot{names({"OneDrive", "Updater", "Zeta"}), names({})}
                                     << Changes{added("Zeta")};
        QTest::newRow("value removed") << run << RegistryKeySnapshot{names({"Updater"}), names({})}
                                       << Changes{removed("OneDrive")};
        // A changed value's data keeps its name: not an addition or a removal.
        QTest::newRow("only data changed")
            << run << RegistryKeySnapshot{names({"OneDrive", "Updater"}), names({})} << Changes{};
        QTest::newRow("default value appears")
            << run << RegistryKeySnapshot{names({"", "OneDrive", "Updater"}), names({})} << Changes{added("")};
        // Installs and new services show as sub-keys of the Uninstall and Services keys.
        QTest::newRow("sub-key added") << RegistryKeySnapshot{names({}), names({"App{1}"})}
                                       << RegistryKeySnapshot{names({}), names({"App{1}", "App{2}"})}
                                       << Changes{added("App{2}")};
        // Every group sorted by name; added before removed, values before sub-keys.
        QTest::newRow("all four at once") << RegistryKeySnapshot{names({"b", "keep", "y"}), names({"B", "Keep", "Y"})}
                                          << RegistryKeySnapshot{names({"keep", "x", "a"}), names({"Keep", "X", "A"})}
                                          << Changes{added("a"),   added("x"),   added("A"),   added("X"),
                                                     removed("b"), removed("y"), removed("B"), removed("Y")};
        // The same name as value and sub-key: each is its own entry of the key.
        QTest::newRow("value and sub-key of one name")
            << RegistryKeySnapshot{} << RegistryKeySnapshot{names({"Tool"}), names({"Tool"})}
            << Changes{added("Tool"), added("Tool")};
        // Names differing only in case are two names to the comparison, as the registry
        // enumerates them: a renamed-by-case value shows as removed and added.
        QTest::newRow("case-only rename") << run << RegistryKeySnapshot{names({"onedrive", "Updater"}), names({})}
                                          << Changes{added("onedrive"), removed("OneDrive")};
        QTest::newRow("key emptied") << run << RegistryKeySnapshot{}
                                     << Changes{removed("OneDrive"), removed("Updater")};
    }

    void diff()
    {
        QFETCH(RegistryKeySnapshot, before);
        QFETCH(RegistryKeySnapshot, after);
        QFETCH(Changes, expected);
        QCOMPARE(described(diffRegistrySnapshots(before, after)), described(expected));
    }
};

Q_DECLARE_METATYPE(kelvoranth::RegistryKeySnapshot)
Q_DECLARE_METATYPE(Changes)

QTEST_GUILESS_MAIN(TestRegistrySnapshotDiff)
#include "tst_registrysnapshotdiff.moc"
