#include "inventory/manager.h"

namespace kelvoranth {

Manager::Manager(QObject *parent) : QObject(parent)
{}

Manager::~Manager() = default;

void Manager::initialize()
{}

void Manager::shutdown()
{}

} // namespace kelvoranth

#include "moc_manager.cpp"
