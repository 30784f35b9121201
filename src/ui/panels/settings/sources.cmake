# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    aboutsection.cpp
    aboutsection.h
    aiprofilepanel.cpp
    aiprofilepanel.h
    aiprofiletexts.cpp
    aiprofiletexts.h
    profileeditdialog.cpp
    profileeditdialog.h
    settingspanel.cpp
    settingspanel.h)
