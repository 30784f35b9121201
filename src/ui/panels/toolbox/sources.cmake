# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    restorepointjob.cpp
    restorepointjob.h
    toolboxpanel.cpp
    toolboxpanel.h
    toolboxtasks.cpp
    toolboxtasks.h)
