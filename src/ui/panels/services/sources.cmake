# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    servicemodel.cpp
    servicemodel.h
    servicetexts.cpp
    servicetexts.h)
