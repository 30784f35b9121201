#pragma once
// One entry of the operation journal: a change the user made from the desktop program, with
// the data its undo needs when it can be undone.
#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace kelvoranth {

struct OperationRecord {
    QDateTime time;   // local time; invalid until the journal fills it in
    QString category; // "启动项", "服务", "系统优化", "环境变量", …
    QString action;   // "启用", "停止服务", "修改", …
    QString target;   // the object of the action as the user knows it
    bool success = true;
    QString detail; // result message, old and new value, or error text
    QString source = QStringLiteral("GUI");
    bool undoable = false;
    QString undoKind;     // "tweak", "startup", "service" or "env"; empty when not undoable
    QString undoTargetId; // what to undo (see UndoAction)
    QString undoArg;      // how to undo (see UndoAction)
    // The journal's keyed digest over the time and the three undo fields, proving that this
    // program wrote them (the file is writable by any process of the user); empty when the
    // journal had no key.
    QString undoSeal;
    // Undone from the journal page: it keeps no seal, so it is never undone a second time.
    // Files written before this key existed read as not undone.
    bool undone = false;

    // Whether both name the same change: the same time (to the second) and undo data.
    bool sameChange(const OperationRecord &other) const;

    // All thirteen keys, empty texts included; the time to the second, without offset.
    QJsonObject toJson() const;
    // Starts from the defaults; a missing key or one of another JSON type keeps its default.
    static OperationRecord fromJson(const QJsonObject &object);
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::OperationRecord)
