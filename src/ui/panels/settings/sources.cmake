# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    aboutsection.cpp
    aboutsection.h
    settingspanel.cpp
    settingspanel.h)
