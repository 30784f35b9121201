# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    chipstrip.cpp
    chipstrip.h
    dropzone.cpp
    dropzone.h
    processtablemodel.cpp
    processtablemodel.h
    processtableview.cpp
    processtableview.h
    unlockerpanel.cpp
    unlockerpanel.h
    unlockerpanel_actions.cpp
    unlockertexts.cpp
    unlockertexts.h)
