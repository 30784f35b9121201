# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    wintweakpanel.cpp
    wintweakpanel.h)
