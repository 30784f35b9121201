# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    netfilterproxy.cpp
    netfilterproxy.h
    netmonitormodel.cpp
    netmonitormodel.h
    netmonitorpanel.cpp
    netmonitorpanel.h
    netmonitorpanel_actions.cpp
    netmonitortexts.cpp
    netmonitortexts.h)
