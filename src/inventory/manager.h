#pragma once

#include <QObject>
#include <QString>

namespace kelvoranth {

// Base of the long-lived managers owned by the main window.
class Manager : public QObject
{
    Q_OBJECT
public:
    explicit Manager(QObject *parent = nullptr);
    ~Manager() override;

    virtual void initialize();
    virtual void shutdown();
    virtual QString name() const = 0;
};

} // namespace kelvoranth
