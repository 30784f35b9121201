# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    processexplorermodel.cpp
    processexplorermodel.h
    processexplorerpanel.cpp
    processexplorerpanel.h
    processexplorerpanel_actions.cpp
    processfilterproxy.cpp
    processfilterproxy.h
    processtexts.cpp
    processtexts.h)
