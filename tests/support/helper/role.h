#pragma once
// Roles of kr-testhelper: `kr-testhelper <role> [args…]`. Each area adds a role_*.cpp.
#include <QStringList>

namespace krtest {

using Role = int (*)(const QStringList &arguments);

struct RoleRegistrar {
    RoleRegistrar(const char *name, Role role);
};

} // namespace krtest

#define KR_TEST_ROLE(name, fn) static ::krtest::RoleRegistrar kr_role_registrar_##fn(name, fn)
