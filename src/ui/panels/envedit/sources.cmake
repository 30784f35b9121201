# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    envedittexts.cpp
    envedittexts.h
    environmenteditorpanel.cpp
    environmenteditorpanel.h
    envvarmodel.cpp
    envvarmodel.h)
