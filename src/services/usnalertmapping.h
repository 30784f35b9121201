#pragma once

#include <QString>

#include "platform/usnrecord.h"
#include "services/alertevent.h"

namespace kelvoranth {

// How a change-journal record reads as an alert.

// The labels of the record's reason bits in their fixed order, joined with " / "; "其他"
// when none of the labelled bits is set.
QString usnReasonLabels(quint32 reason);
// Executable images (.exe, .dll, .sys) that are created or written: critical in the system
// folders, a warning elsewhere; everything else is information.
AlertSeverity usnAlertSeverity(const QString &fullPath, quint32 reason);
// The folder and the record's name joined with one backslash; the bare name without a folder.
QString usnFullPath(const QString &folder, const QString &name);
// The alert of one record whose parent folder resolved to `folder` (empty when unknown).
AlertEvent usnAlertForRecord(const platform::UsnRecord &record, const QString &folder);

} // namespace kelvoranth
