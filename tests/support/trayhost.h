#pragma once
// Tests of the tray icon need a tray host: on Linux the X display of the test
// (KR_TEST_MAIN_ON_X_DISPLAY) with a tray host started on it.
#include <QString>
#include <QSystemTrayIcon>
#include <QTest>

#include "xdisplay.h"

// For initTestCase: skips the test without an X display that hosts a tray (none could be
// started, or its tray host is missing), else waits until the tray host is seen.
#define KR_REQUIRE_TRAY_HOST()                                                                                         \
    do {                                                                                                               \
        const krtest::XDisplay *krDisplay = krtest::XDisplay::current();                                               \
        if (!krDisplay || !krDisplay->unavailable().isEmpty())                                                         \
            QSKIP(qPrintable(QStringLiteral("no X display with a tray host: ") +                                       \
                             (krDisplay ? krDisplay->unavailable() : QString())));                                     \
        QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());                                                         \
    } while (false)
