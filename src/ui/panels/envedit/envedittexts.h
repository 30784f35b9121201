#pragma once
// What the environment-variable page says and journals, as pure functions: cell tool tips,
// the status lines, the name check of the dialog, the '%' rule, the delete question and the
// journal record with its undo data. Names and values come from the registry: outside text.
#include <QString>

#include "appcore/operationrecord.h"
#include "platform/environment.h"

namespace kelvoranth::envpage {

// "用户变量" / "系统变量".
QString scopeTitle(platform::EnvScope scope);
// "用户" / "系统", as the delete question names the scope.
QString scopeWord(platform::EnvScope scope);
// "● 用户变量 · 共 3 个变量" without the dot: the status text after a reload.
QString listedText(platform::EnvScope scope, int count);

// The name cell's tool tip: the REG_EXPAND_SZ note for an expandable variable, else none.
QString nameToolTip(const platform::EnvVar &variable);
// The value cell's tool tip: one ';'-separated part per line, each shown literally.
QString valueToolTip(const QString &value);

// Why a name typed in the dialog cannot be written (already trimmed), or empty when it can.
// '=' is refused: Windows splits an environment entry at its first '=', so "A=B" would give
// variable "A" a new value at the next logon instead of creating "A=B".
QString nameProblem(const QString &name);
// A value holding '%' is always stored expandable; otherwise as the check box says.
bool storedExpandable(const QString &value, bool checked);

// What an edit or a delete of a variable the table showed says when the variable is no longer
// there: nothing is written or journalled.
QString goneText(platform::EnvScope scope, const QString &name);
// The delete question's text, the name shown literally.
QString deleteQuestion(platform::EnvScope scope, const QString &name);
// "新值: …" or "旧值: … → 新值: …".
QString setDetail(const platform::EnvVar *previous, const QString &value);

// The journal record of one set or delete; undo data only when it succeeded.
OperationRecord journalRecord(platform::EnvScope scope, const QString &action, const QString &name, bool ok,
                              const QString &detail, const platform::EnvVar *previous);

} // namespace kelvoranth::envpage
