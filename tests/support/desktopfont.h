#pragma once
// The desktop program's application font, for widget tests whose pictures people look at.
#include <QApplication>
#include <QFont>

namespace krtest {

inline void useDesktopFont()
{
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(13);
    QApplication::setFont(font);
}

} // namespace krtest
