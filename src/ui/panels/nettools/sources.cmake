# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    nettoolspanel.cpp
    nettoolspanel.h)
