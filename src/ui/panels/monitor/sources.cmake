# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    monitorpanel.cpp
    monitorpanel.h
    monitortexts.cpp
    monitortexts.h)
