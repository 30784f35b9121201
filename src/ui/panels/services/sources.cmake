# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    servicemodel.cpp
    servicemodel.h
    servicepanel.cpp
    servicepanel.h
    servicepanel_actions.cpp
    servicetexts.cpp
    servicetexts.h)
