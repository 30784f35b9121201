// A GTK module for GTK_MODULES to name: GTK loads it when the gtk3 platform theme starts GTK, and
// calls its gtk_module_init.
#include "probemarker.h"

KR_QT_PROBE_MARKER("gtkmodule")

extern "C" Q_DECL_EXPORT void gtk_module_init(int *, char ***)
{}
