# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    reviewstate.h
    uninstallfilterproxy.cpp
    uninstallfilterproxy.h
    uninstallmodel.cpp
    uninstallmodel.h
    uninstallpanel.cpp
    uninstallpanel.h
    uninstallpanel_actions.cpp
    uninstalltexts.cpp
    uninstalltexts.h)
