# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    junkcleanpanel.cpp
    junkcleanpanel.h
    junkcleanpanel_actions.cpp
    junkmodel.cpp
    junkmodel.h
    junktexts.cpp
    junktexts.h)
